// Signed lesson-file addresses. The lesson service hands out an address whose path carries
// a token ahead of the file's path below its host:
//
//     <host>/t/<EXPIRES>.<ACCOUNT>.<FILEMAC>.<HOSTMAC>/<path below the host>
//
// FILEMAC signs "EXPIRES/ACCOUNT/KIND/PATH" (KIND is pdf, video or web; PATH as stored,
// not percent-encoded) and opens exactly that file; HOSTMAC signs "EXPIRES/ACCOUNT/KIND/"
// and opens the files of the same host that are not lessons themselves (the PDF viewer's
// scripts, a web page's pictures). Two schemes: HMAC-SHA256 (the service's own, 128 bits
// in base64url) and MD5 of "TEXT SECRET" in base64url, which nginx's secure_link module
// computes, so a separate static host can check the same addresses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tamvik::server {

class LessonLinks {
public:
    enum class Scheme { Hmac, NginxMd5 };

    LessonLinks(std::string secret, Scheme scheme = Scheme::Hmac);

    // The secret in `file`, created (64 hex digits, mode 0600) when missing. Throws
    // std::runtime_error with a one-line reason.
    static std::string loadOrCreateSecret(const std::string& file);

    // The token path segment for one file of a lesson host.
    std::string token(int64_t account, int64_t expires, std::string_view kind, std::string_view path) const;

    struct Check {
        bool ok = false;
        int64_t account = 0;
        int64_t expires = 0;
        std::string reason; // why not, for the log and the refusal
    };
    // Checks the token of a request for PATH (decoded) below the host of KIND at time `now`.
    Check verify(std::string_view token, std::string_view kind, std::string_view path, int64_t now) const;

    // Whether PATH below the host of KIND is lesson content (needs its own signature).
    static bool isLessonContent(std::string_view kind, std::string_view path);

    Scheme scheme() const { return scheme_; }

private:
    std::string mac(std::string_view text) const;
    std::string secret_;
    Scheme scheme_;
};

// base64url without padding of the MD5 of TEXT: nginx's secure_link_md5 value.
std::string md5Base64Url(std::string_view text);

} // namespace tamvik::server
