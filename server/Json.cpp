#include "Json.h"

#include "TextCipher.h"

#include <cstdio>

namespace tamvik::server {

void appendJsonString(std::string& out, std::string_view utf8) {
    bool ascii = true;
    // The fast path needs every byte to be 32..126 and neither quote nor backslash; any UTF-8 lead
    // or continuation byte (128 and up) or control byte sends the text to the escaping path.
    for (unsigned char c : utf8)
        ascii = ascii && c >= 32 && c < 127 && c != '"' && c != '\\';
    if (ascii) { // the common case: nothing to escape
        out.push_back('"');
        out.append(utf8);
        out.push_back('"');
        return;
    }
    const std::u16string units = utf8ToUtf16(utf8);
    // Only a lower bound: each escape takes 2 or 6 characters instead of 1.
    out.reserve(out.size() + units.size() + 2);
    out.push_back('"');
    for (char16_t c : units) {
        switch (c) {
        case u'"': out += "\\\""; break;
        case u'\\': out += "\\\\"; break;
        case u'\n': out += "\\n"; break;
        case u'\r': out += "\\r"; break;
        case u'\t': out += "\\t"; break;
        default:
            if (c < 32 || c > 126) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
                out += buf;
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
    }
    out.push_back('"');
}

std::string jsonString(std::string_view utf8) {
    std::string out;
    appendJsonString(out, utf8);
    return out;
}

bool isPlainAscii(std::string_view text) {
    for (unsigned char c : text)
        if ((c < 32 && c != '\r' && c != '\n' && c != '\t') || c > 126)
            return false;
    return true;
}

namespace {

// Each member returns false on bad input with i left where it stopped; callers then give up on the
// whole parse, so i is never reused after a failure.
struct Reader {
    std::string_view s;
    size_t i = 0;

    void ws() {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n'))
            ++i;
    }
    bool eat(char c) {
        ws();
        if (i < s.size() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    }
    static int hex(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
    bool hex4(unsigned& v) {
        if (i + 4 > s.size())
            return false;
        v = 0;
        for (int k = 0; k < 4; ++k) {
            const int h = hex(s[i + k]);
            if (h < 0)
                return false;
            v = v * 16 + static_cast<unsigned>(h);
        }
        i += 4;
        return true;
    }
    // Unescaped bytes gather in raw and are converted in runs, while escapes append UTF-16 units
    // directly. Only at the closing quote is the whole unit string turned back into UTF-8. Raw
    // control bytes below 32 and a missing closing quote both fail.
    bool string(std::string& out) {
        ws();
        if (i >= s.size() || s[i] != '"')
            return false;
        ++i;
        std::u16string units;
        std::string raw; // UTF-8 bytes not escaped
        auto flushRaw = [&] {
            if (!raw.empty()) {
                units += utf8ToUtf16(raw);
                raw.clear();
            }
        };
        while (i < s.size()) {
            const char c = s[i++];
            if (c == '"') {
                flushRaw();
                out = utf16ToUtf8(units);
                return true;
            }
            if (static_cast<unsigned char>(c) < 32)
                return false;
            if (c != '\\') {
                raw.push_back(c);
                continue;
            }
            flushRaw();
            if (i >= s.size())
                return false;
            const char e = s[i++];
            switch (e) {
            case '"': units.push_back(u'"'); break;
            case '\\': units.push_back(u'\\'); break;
            case '/': units.push_back(u'/'); break;
            case 'b': units.push_back(u'\b'); break;
            case 'f': units.push_back(u'\f'); break;
            case 'n': units.push_back(u'\n'); break;
            case 'r': units.push_back(u'\r'); break;
            case 't': units.push_back(u'\t'); break;
            case 'u': {
                unsigned v = 0;
                if (!hex4(v))
                    return false;
                units.push_back(static_cast<char16_t>(v));
                break;
            }
            default: return false;
            }
        }
        return false;
    }
    // For an object or array, counts bracket depth and returns the whole nested text, e.g. {"b":1}
    // kept verbatim. For a scalar, takes the run up to a delimiter or whitespace and accepts true,
    // false, null, or text made only of number characters: "12.5e3" passes, "abc" fails.
    bool skipValue(std::string& rawOut) {
        ws();
        if (i >= s.size())
            return false;
        const size_t start = i;
        if (s[i] == '{' || s[i] == '[') {
            int depth = 0;
            while (i < s.size()) {
                const char c = s[i];
                // Strings are read with string() so a bracket inside one is not counted; string()
                // already moves i past the closing quote, hence continue without ++i.
                if (c == '"') {
                    std::string ignored;
                    if (!string(ignored))
                        return false;
                    continue;
                }
                ++i;
                if (c == '{' || c == '[')
                    ++depth;
                else if (c == '}' || c == ']') {
                    if (--depth == 0) {
                        rawOut.assign(s.substr(start, i - start));
                        return true;
                    }
                }
            }
            return false;
        }
        while (i < s.size() && s[i] != ',' && s[i] != '}' && s[i] != ']' && s[i] != ' ' &&
               s[i] != '\r' && s[i] != '\n' && s[i] != '\t')
            ++i;
        rawOut.assign(s.substr(start, i - start));
        if (rawOut.empty())
            return false;
        const bool ok = rawOut == "true" || rawOut == "false" || rawOut == "null" ||
                        rawOut.find_first_not_of("+-0123456789.eE") == std::string::npos;
        return ok;
    }
};

} // namespace

// "{}" gives an empty map; a trailing comma fails because a key string must follow every comma.
std::optional<std::map<std::string, std::string>> parseFlatObject(std::string_view text) {
    Reader r{text};
    std::map<std::string, std::string> out;
    if (!r.eat('{'))
        return std::nullopt;
    if (!r.eat('}')) {
        for (;;) {
            std::string key;
            if (!r.string(key) || !r.eat(':'))
                return std::nullopt;
            r.ws();
            std::string value;
            // Strings are decoded while other values keep their JSON text, so "n": 5 and "n": "5"
            // both store "5".
            if (r.i < text.size() && text[r.i] == '"') {
                if (!r.string(value))
                    return std::nullopt;
            } else if (!r.skipValue(value)) {
                return std::nullopt;
            }
            // A repeated key keeps its last value.
            out[key] = std::move(value);
            if (r.eat(','))
                continue;
            if (r.eat('}'))
                break;
            return std::nullopt;
        }
    }
    r.ws();
    // Text after the closing brace other than whitespace rejects the whole input.
    if (r.i != text.size())
        return std::nullopt;
    return out;
}

} // namespace tamvik::server
