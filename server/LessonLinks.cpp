/*
 * Builds and checks the signed tokens of lesson-file addresses. A LessonLinks holds a secret and a
 * scheme; mac signs text either with HMAC-SHA256 cut to 16 bytes or as MD5 of the text, a space
 * and the secret, both in unpadded base64url. token signs one head twice, with the path for the
 * file MAC and without it for the host MAC. verify splits a token, rebuilds that head, and lets
 * isLessonContent pick which MAC to compare.
 */
#include "LessonLinks.h"

#include <openssl/md5.h>
#include <sodium.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tamvik::server {

namespace {

// Three bytes make four characters; a leftover byte makes two, two leftover bytes make three, with
// no padding. A 16-byte digest gives 5 groups plus one byte: 22 characters.
std::string base64Url(const unsigned char* p, size_t n) {
    static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    size_t i = 0;
    for (; i + 2 < n; i += 3) {
        const unsigned v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
        out += {table[v >> 18], table[(v >> 12) & 63], table[(v >> 6) & 63], table[v & 63]};
    }
    if (n - i == 1) {
        const unsigned v = p[i] << 16;
        out += {table[v >> 18], table[(v >> 12) & 63]};
    } else if (n - i == 2) {
        const unsigned v = (p[i] << 16) | (p[i + 1] << 8);
        out += {table[v >> 18], table[(v >> 12) & 63], table[(v >> 6) & 63]};
    }
    return out;
}

// sodium_memcmp takes the same time wherever the bytes differ; a length mismatch returns at once.
bool equalConstantTime(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

// At most 18 digits keeps std::stoll below 2^63, so it cannot throw on overflow.
bool digits(std::string_view s) {
    return !s.empty() && s.size() <= 18 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

std::string md5Base64Url(std::string_view text) {
    unsigned char digest[MD5_DIGEST_LENGTH];
    MD5(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    return base64Url(digest, sizeof digest);
}

// sodium_init must succeed before mac and equalConstantTime call into libsodium.
LessonLinks::LessonLinks(std::string secret, Scheme scheme) : secret_(std::move(secret)), scheme_(scheme) {
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium could not be initialised");
    if (secret_.size() < 16)
        throw std::runtime_error("the lesson link secret is too short");
}

// A loaded secret is the first line with trailing whitespace removed and needs 32 characters; a
// created one is 32 random bytes as 64 hex digits.
std::string LessonLinks::loadOrCreateSecret(const std::string& file) {
    std::ifstream in(file);
    if (in) {
        std::string s;
        std::getline(in, s);
        while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
            s.pop_back();
        if (s.size() < 32)
            throw std::runtime_error("lesson link secret " + file + " is shorter than 32 characters");
        return s;
    }
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium could not be initialised");
    unsigned char raw[32];
    randombytes_buf(raw, sizeof raw);
    char hex[65];
    sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
    // O_EXCL makes the open fail instead of overwriting when the file exists but could not be
    // read, or appeared since.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot create lesson link secret " + file + ": " + std::strerror(errno));
    const std::string line = std::string(hex) + "\n";
    const bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
    if (!ok)
        throw std::runtime_error("cannot write lesson link secret " + file);
    // Returned without the newline, matching what a later load yields after trimming.
    return hex;
}

std::string LessonLinks::mac(std::string_view text) const {
    if (scheme_ == Scheme::NginxMd5)
        return md5Base64Url(std::string(text) + " " + secret_);
    unsigned char out[crypto_auth_hmacsha256_BYTES];
    crypto_auth_hmacsha256_state st;
    crypto_auth_hmacsha256_init(&st, reinterpret_cast<const unsigned char*>(secret_.data()), secret_.size());
    crypto_auth_hmacsha256_update(&st, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    crypto_auth_hmacsha256_final(&st, out);
    return base64Url(out, 16);
}

// With expires 1000, account 42, kind pdf and path a/b.pdf, the head is "1000/42/pdf/", the file
// MAC covers "1000/42/pdf/a/b.pdf", and the token is "1000.42.FILEMAC.HOSTMAC".
std::string LessonLinks::token(int64_t account, int64_t expires, std::string_view kind, std::string_view path) const {
    const std::string head = std::to_string(expires) + "/" + std::to_string(account) + "/" + std::string(kind) + "/";
    return std::to_string(expires) + "." + std::to_string(account) + "." + mac(head + std::string(path)) + "." +
           mac(head);
}

// Every path of a video host is content; on a pdf host only names ending in .pdf, compared
// case-insensitively; on other hosts .html, .htm, .tl, .pdf and .mp4. So "Intro.PDF" needs the
// file MAC and "viewer.js" the host MAC.
bool LessonLinks::isLessonContent(std::string_view kind, std::string_view path) {
    if (kind == "video")
        return true;
    const std::string p = lower(path);
    auto endsWith = [&](const char* e) {
        const size_t n = std::strlen(e);
        return p.size() >= n && p.compare(p.size() - n, n, e) == 0;
    };
    if (kind == "pdf")
        return endsWith(".pdf");
    return endsWith(".html") || endsWith(".htm") || endsWith(".tl") || endsWith(".pdf") || endsWith(".mp4");
}

LessonLinks::Check LessonLinks::verify(std::string_view token, std::string_view kind, std::string_view path,
                                       int64_t now) const {
    Check c;
    std::string_view parts[4];
    size_t n = 0;
    size_t start = 0;
    // Finding a fifth part sets n to 5, so a token needs exactly three dots; empty parts are split
    // out but the first two then fail digits().
    for (size_t i = 0; i <= token.size() && n < 5; ++i) {
        if (i == token.size() || token[i] == '.') {
            if (n == 4) {
                n = 5;
                break;
            }
            parts[n++] = token.substr(start, i - start);
            start = i + 1;
        }
    }
    if (n != 4 || !digits(parts[0]) || !digits(parts[1])) {
        c.reason = "malformed lesson token";
        return c;
    }
    c.expires = std::stoll(std::string(parts[0]));
    c.account = std::stoll(std::string(parts[1]));
    // The head reuses the token's digit text, so "007" is checked as signed with "007", not "7".
    const std::string head = std::string(parts[0]) + "/" + std::string(parts[1]) + "/" + std::string(kind) + "/";
    const bool content = isLessonContent(kind, path);
    // Content is checked only against FILEMAC, so a host MAC never opens a lesson file.
    const bool signatureOk = content ? equalConstantTime(mac(head + std::string(path)), std::string(parts[2]))
                                     : equalConstantTime(mac(head), std::string(parts[3]));
    if (!signatureOk) {
        c.reason = content ? "lesson token not valid for this file" : "lesson token not valid for this host";
        return c;
    }
    // A token is good up to the second before expires; account and expires are already filled in
    // on every refusal after the digit check.
    if (c.expires <= now) {
        c.reason = "lesson token expired";
        return c;
    }
    c.ok = true;
    return c;
}

} // namespace tamvik::server
