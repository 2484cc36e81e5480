// What the course client does on its side of the wire, written out from its documented
// behaviour: building the posted field, reading replies, reading the six-item account
// reply and the bootstrap page. The service's tests use it to talk to the service exactly
// as the client will.
#pragma once

#include "DeploymentKeys.h"
#include "TextCipher.h"

#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace clientside {

// Keeps letters, digits and - _ . ~ as they are; every other byte becomes %XX in upper-case hex.
// For example, '|' becomes %7C and a space becomes %20.
inline std::string urlEncode(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

// Converts UTF-8 to UTF-16 for AZEncrypt and converts the result back to UTF-8.
inline std::string transport(const std::string& utf8) {
    return tamvik::utf16ToUtf8(tamvik::TWSHelper::AZEncrypt(tamvik::utf8ToUtf16(utf8)));
}

// The form field of one request: data=<cipher>| (URL-encoded).
inline std::string field(const std::string& plain) { return "data=" + urlEncode(transport(plain) + "|"); }

// {"sqlcommand":"S"} CR LF with S flattened and one trailing space, nothing escaped.
inline std::string sqlEnvelope(const std::string& sql) { return "{\"sqlcommand\":\"" + sql + " \"}\r\n"; }

// Serialises the request record with code units below 32 and above 127 as \u escapes.
inline std::string jsonText(const std::string& utf8) {
    std::string out = "\"";
    for (char16_t c : tamvik::utf8ToUtf16(utf8)) {
        if (c == u'"' || c == u'\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c < 32 || c > 127) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
            out += buf;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out + "\"";
}

// Ciphers the password with the sign-in alphabet and key from DeploymentKeys.h.
inline std::string signInCipher(const std::string& password) {
    tamvik::TEncryptCipher c;
    return tamvik::utf16ToUtf8(c.Encrypt(tamvik::utf8ToUtf16(password), tamvik::keys::signInAlphabet(),
                                         tamvik::keys::signInKey()));
}

inline std::string record(const std::string& table, const std::string& user, const std::string& pass,
                          const std::string& idpc, const std::string& sql) {
    // The keys always come in this fixed order.
    return "{\"jovtable\":" + jsonText(table) + ",\"jovusername\":" + jsonText(user) +
           ",\"jovpassword\":" + jsonText(pass) + ",\"jovidpc\":" + jsonText(idpc) + ",\"jovsql\":" + jsonText(sql) +
           "}";
}

// The reply text: the body before its first "|", deciphered.
inline std::string readReply(const std::string& body) {
    // A body with no '|' is read as an empty cipher, not as the whole body.
    const size_t bar = body.find('|');
    const std::string cipher = bar == std::string::npos ? std::string() : body.substr(0, bar);
    return tamvik::utf16ToUtf8(tamvik::TWSHelper::AZDecrypt(tamvik::utf8ToUtf16(cipher)));
}

inline std::string trim(const std::string& s) {
    size_t a = 0, b = s.size();
    // Strips every byte at or below the space from both ends, control characters included.
    while (a < b && static_cast<unsigned char>(s[a]) <= ' ')
        ++a;
    while (b > a && static_cast<unsigned char>(s[b - 1]) <= ' ')
        --b;
    return s.substr(a, b - a);
}

inline void replaceAll(std::string& s, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement that contains from is not
    // scanned again.
    for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
        s.replace(p, from.size(), to);
}

// Always returns at least one piece. "a|b|" split on "|" gives "a", "b" and a final empty piece.
inline std::vector<std::string> splitAll(const std::string& s, const std::string& sep) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t p = s.find(sep); p != std::string::npos; p = s.find(sep, start)) {
        out.push_back(s.substr(start, p - start));
        start = p + sep.size();
    }
    out.push_back(s.substr(start));
    return out;
}

// Lays out 14 digits YYYYMMDDhhmmss as "YYYY-MM-DD hh:mm:ss". Input under 3 characters gives an
// empty string, and parts past the end of a short input come out empty.
inline std::string formatJam(const std::string& t) {
    if (t.size() < 3)
        return {};
    auto part = [&](size_t a, size_t n) { return a < t.size() ? t.substr(a, n) : std::string(); };
    return part(0, 4) + "-" + part(4, 2) + "-" + part(6, 2) + " " + part(8, 2) + ":" + part(10, 2) + ":" + part(12, 2);
}

// The six values of an account reply, read with the client's reply grammar.
struct AccountReply {
    bool parsed = false;
    std::string link, docPassword, lastLogin, expired, loginCount, active, token;
};

inline AccountReply parseAccountReply(const std::string& t) {
    AccountReply r;
    // Both markers must appear, or the reply stays unparsed.
    if (t.find("Execute Query Success") == std::string::npos || t.find("data") == std::string::npos)
        return r;
    const size_t p = t.find("data\":\"");
    if (p == std::string::npos)
        return r;
    std::string v = t.substr(p + 7);
    // The escaping backslashes and the closing "} are dropped, and [@] becomes a line break.
    replaceAll(v, "\\", "");
    replaceAll(v, "\"}", "");
    replaceAll(v, "[@]", "\n");
    std::vector<std::string> lines;
    std::string cur;
    // CR, LF and CRLF each end one line.
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\r' || v[i] == '\n') {
            lines.push_back(cur);
            cur.clear();
            if (v[i] == '\r' && i + 1 < v.size() && v[i + 1] == '\n')
                ++i;
        } else {
            cur.push_back(v[i]);
        }
    }
    // A last line without a terminator is kept only if it is not empty.
    if (!cur.empty())
        lines.push_back(cur);
    // Fewer than six lines leaves parsed false and every field empty.
    if (lines.size() < 6)
        return r;
    r.parsed = true;
    std::string item0 = lines[0];
    // Item 0 may hold the link and the document password, separated by [0]. Without [0] the whole
    // item is the link.
    if (item0.find("[0]") != std::string::npos) {
        const auto pieces = splitAll(item0, "[0]");
        r.link = trim(pieces[0]);
        r.docPassword = pieces.size() > 1 ? trim(pieces[1]) : "";
    } else {
        r.link = trim(item0);
    }
    // Items 1 and 2 are 14-digit times, items 3 and 4 are kept as text, and item 5 is the token.
    r.lastLogin = formatJam(trim(lines[1]));
    r.expired = formatJam(trim(lines[2]));
    r.loginCount = trim(lines[3]);
    r.active = trim(lines[4]);
    r.token = trim(lines[5]);
    return r;
}

// The endpoint fields a bootstrap page gives, read as the client reads them.
struct Endpoints {
    bool applied = false;
    long long inVersion = 0;
    std::string base, sqlPath, updatePath, signInPath, contentPath, tokenPath, resetPath, sql;
    long long key = 0;
    std::string alphabet;
    std::array<std::string, 3> hosts;
};

inline std::string baseDecipher(const std::string& text) {
    tamvik::TEncryptCipher c;
    return tamvik::utf16ToUtf8(
        c.Decrypt(tamvik::utf8ToUtf16(text), tamvik::keys::baseAlphabet(), tamvik::keys::baseKey()));
}

// Returns with applied false at the first part that does not fit, keeping whatever was already
// filled in.
inline Endpoints parseBootstrap(std::string page) {
    Endpoints e;
    std::array<std::string, 4> alt;
    bool haveAlt = false;
    // The optional E404 section is read from the raw page before the quotes are stripped. Its text
    // runs up to the next "," and is deciphered with the base key.
    const size_t e404 = page.find("E404");
    if (e404 != std::string::npos) {
        std::string a = page.substr(e404 + 4);
        const size_t cut = a.find("\",\"");
        if (cut != std::string::npos)
            a = a.substr(0, cut);
        a = trim(baseDecipher(trim(a)));
        if (a.find("[0]") != std::string::npos) {
            const auto pieces = splitAll(a, "[0]");
            // An E404 section with [0] but fewer than four pieces makes the whole page fail.
            if (pieces.size() < 4)
                return e;
            for (size_t i = 0; i < 4; ++i)
                alt[i] = trim(pieces[i]);
            haveAlt = true;
        }
    }
    replaceAll(page, "\"}", "");
    replaceAll(page, "\"", "");
    replaceAll(page, "}", "");
    page = trim(page);
    const size_t m = page.find("message:");
    if (m == std::string::npos)
        return e;
    const std::string plain = baseDecipher(page.substr(m + 8));
    // A deciphered message with no "20" in it is rejected.
    if (plain.find("20") == std::string::npos)
        return e;
    const auto items = splitAll(plain, "|");
    // At least 13 items separated by '|' are needed.
    if (items.size() < 13)
        return e;
    try {
        // If item 9 does not parse, a fixed fallback key is used.
        e.key = std::stoll(items[9]);
    } catch (...) {
        e.key = 186;
    }
    e.alphabet = items[10];
    tamvik::TEncryptCipher c;
    // asli deciphers a value with the alphabet and key the page itself gives, so these fields
    // depend on items 9 and 10.
    auto asli = [&](const std::string& s) {
        return tamvik::utf16ToUtf8(c.Decrypt(tamvik::utf8ToUtf16(s), tamvik::utf8ToUtf16(e.alphabet), e.key));
    };
    e.base = asli(items[1]);
    e.sqlPath = asli(items[2]);
    e.updatePath = asli(items[3]);
    e.signInPath = asli(items[4]);
    e.contentPath = asli(items[5]);
    e.tokenPath = asli(items[6]);
    e.resetPath = asli(items[7]);
    e.sql = asli(items[11]);
    // Item 12 lists the hosts separated by [0], and at least three are needed.
    const std::string hosts = asli(items[12]);
    try {
        e.inVersion = std::stoll(items[0]);
    } catch (...) {
        e.inVersion = 0;
    }
    const auto h = splitAll(hosts, "[0]");
    if (h.size() < 3)
        return e;
    for (size_t i = 0; i < 3; ++i)
        e.hosts[i] = trim(h[i]);
    // A value from the E404 section replaces the base or a host only when it is longer than five
    // characters.
    if (haveAlt) {
        if (alt[0].size() > 5)
            e.base = alt[0];
        for (size_t i = 0; i < 3; ++i)
            if (alt[i + 1].size() > 5)
                e.hosts[i] = alt[i + 1];
    }
    e.applied = true;
    return e;
}

} // namespace clientside
