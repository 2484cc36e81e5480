#include "Wire.h"

#include "DeploymentKeys.h"
#include "TextCipher.h"

namespace tamvik::server {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One numeral as intToAZ writes it: two digits of (value mod N*N); a value below N gets the
// character '0' in front, whatever the alphabet.
inline void appendNumeral(std::string& out, const std::string& alphabet, long long value) {
    const long long n = static_cast<long long>(alphabet.size());
    long long v = value % (n * n);
    if (v < 0)
        v += n * n;
    out.push_back(v < n ? '0' : alphabet[static_cast<size_t>(v / n)]);
    out.push_back(alphabet[static_cast<size_t>(v % n)]);
}

std::string encipherWith(std::u16string_view alphabet16, long long key, std::string_view utf8, bool keyNumeral) {
    bool asciiAlphabet = true;
    for (char16_t c : alphabet16)
        asciiAlphabet = asciiAlphabet && c < 128;
    if (!asciiAlphabet) { // not used by this service; the general digit routines
        const std::u16string units = utf8ToUtf16(utf8);
        std::u16string out;
        if (keyNumeral)
            out += intToAZ(alphabet16, key);
        for (char16_t c : units)
            out += intToAZ(alphabet16, key + c);
        return utf16ToUtf8(out);
    }
    const std::string alphabet(alphabet16.begin(), alphabet16.end());
    std::string out;
    out.reserve(2 * utf8.size() + 2);
    if (keyNumeral)
        appendNumeral(out, alphabet, key);
    bool ascii = true;
    for (unsigned char c : utf8)
        ascii = ascii && c < 128;
    if (ascii) {
        for (unsigned char c : utf8)
            appendNumeral(out, alphabet, key + c);
    } else {
        for (char16_t c : utf8ToUtf16(utf8))
            appendNumeral(out, alphabet, key + c);
    }
    return out;
}

} // namespace

std::string urlDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::optional<std::string> lastFormField(std::string_view body, std::string_view name) {
    std::optional<std::string> found;
    size_t pos = 0;
    while (pos <= body.size()) {
        size_t end = body.find('&', pos);
        if (end == std::string_view::npos)
            end = body.size();
        const std::string_view pair = body.substr(pos, end - pos);
        const size_t eq = pair.find('=');
        const std::string key = urlDecode(pair.substr(0, eq));
        if (key == name)
            found = eq == std::string_view::npos ? std::string() : urlDecode(pair.substr(eq + 1));
        pos = end + 1;
    }
    return found;
}

std::string transportEncipher(std::string_view utf8) {
    const int key = transportKeyForSecond(currentSecond());
    return encipherWith(TWSHelper::kAlphabet, key, utf8, true);
}

std::string transportDecipher(std::string_view cipher) {
    return utf16ToUtf8(TWSHelper::AZDecrypt(utf8ToUtf16(cipher)));
}

std::string decipherField(std::string_view fieldValue) {
    const size_t bar = fieldValue.find('|');
    return transportDecipher(fieldValue.substr(0, bar));
}

std::string encipherReply(std::string_view utf8) {
    std::string out = transportEncipher(utf8);
    out.push_back('|');
    return out;
}

std::string settingsEncipher(std::string_view utf8, std::u16string_view alphabet, long long key) {
    return encipherWith(alphabet, key, utf8, false);
}

std::string settingsDecipher(std::string_view cipher, std::u16string_view alphabet, long long key) {
    TEncryptCipher c;
    return utf16ToUtf8(c.Decrypt(utf8ToUtf16(cipher), alphabet, key));
}

std::string signInDecipher(std::string_view cipher) {
    return settingsDecipher(cipher, keys::signInAlphabet(), keys::signInKey());
}

std::string signInEncipher(std::string_view utf8) {
    return settingsEncipher(utf8, keys::signInAlphabet(), keys::signInKey());
}

int signInCarryLimit() {
    const int n = static_cast<int>(keys::signInAlphabet().size());
    return n * n - keys::signInKey();
}

std::optional<char32_t> firstCharacterSignInCannotCarry(std::string_view utf8) {
    const std::u16string units = utf8ToUtf16(utf8);
    const int limit = signInCarryLimit();
    for (size_t i = 0; i < units.size(); ++i) {
        const char32_t u = units[i];
        if (static_cast<int>(u) < limit)
            continue;
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000)
            return 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
        return u;
    }
    // Bytes that are not UTF-8 come back as U+FFFD, which lies above the limit.
    return std::nullopt;
}

std::optional<std::string> extractSqlCommand(std::string_view envelope) {
    static constexpr std::string_view kOpen = "\"sqlcommand\":\"";
    static constexpr std::string_view kClose = "\"}";
    const size_t open = envelope.find(kOpen);
    const size_t close = envelope.rfind(kClose);
    if (open == std::string_view::npos || close == std::string_view::npos ||
        close < open + kOpen.size())
        return std::nullopt;
    // Only blanks may stand before the envelope and after it.
    if (envelope.substr(0, open).find_first_not_of(" \t\r\n{") != std::string_view::npos)
        return std::nullopt;
    if (envelope.substr(close + kClose.size()).find_first_not_of(" \t\r\n") != std::string_view::npos)
        return std::nullopt;
    return std::string(envelope.substr(open + kOpen.size(), close - open - kOpen.size()));
}

} // namespace tamvik::server
