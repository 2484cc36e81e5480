// The course web service without sockets: each endpoint is a function from the posted
// form body to the reply body, so the whole protocol can be tested directly.
#pragma once

#include <semaphore>

#include "Accounts.h"
#include "Catalogue.h"
#include "LessonLinks.h"

#include <array>
#include <memory>
#include <string>
#include <string_view>

namespace tamvik::server {

class Mailer;

struct ServiceConfig {
    std::string publicBase = "http://127.0.0.1:8787"; // base address the client reaches
    std::string buildNumber = "20250414";              // published build number
    std::string placeholder = "files.tamviklabs.example/error-404/";
    std::string sqlPath = "/api/catalogue";
    std::string updatePath = "/download/tamviksetup.exe";
    std::string signInPath = "/api/signin";
    std::string contentPath = "/api/lesson";
    std::string tokenPath = "/api/token";
    std::string resetPath = "/api/reset";
    // Sent back by the client in jovsql of every account request. An opaque protocol
    // tag: the service never runs it.
    std::string accountTag = "tamvik-account-request/1";
    // Prefix under which the emergency page's alternative base address serves the API.
    std::string alternativePrefix = "/e404";
    std::string videoHostPath = "/lessons/video/";
    std::string webHostPath = "/lessons/web/";
    std::string pdfHostPath = "/lessons/pdf/";
    // The data folder. A lesson without an entry of its own is looked for under
    // lessons/ by its name: pdf/files/NAME, video/NAME, web/pages/NAME.
    std::string dataDir;
    // How long a lesson address works (never past the account's expiry): long enough to
    // watch a long video with pauses and seeks.
    int64_t lessonLinkSeconds = 6 * 3600;
    // The secret of lesson addresses; empty: DIR/lesson-links.key (created when missing),
    // or a random one without a data folder.
    std::string lessonLinkSecret;
    LessonLinks::Scheme lessonLinkScheme = LessonLinks::Scheme::Hmac;
    // Lesson files without a token too (a player tried against plain files on loopback).
    bool unsignedLessons = false;
};

// What the lesson file host may serve for a request below /lessons/.
struct LessonFileAccess {
    bool allowed = false;
    std::string kind;     // pdf, video, web
    std::string path;     // below the kind's folder
    std::string reason;   // why not
};

// Where a lesson file lies below its kind's host when it has no entry of its own.
std::string defaultLessonPath(const std::string& name);
// The lesson host folder of a lesson name's kind below the data folder ("" for no kind).
std::string lessonKindFolder(const std::string& name);

enum class ServerChoice { Asia, Global, Emergency };
inline constexpr std::array<const char*, 3> kBootstrapPaths = {"/bootstrap/asia", "/bootstrap/global",
                                                               "/bootstrap/emergency"};

struct Reply {
    int status = 200;
    std::string body;
    std::string note; // for the request log: never passwords or tokens
    // > 0: not decided yet (the sign-in delay of a much-guessed account), no body. Ask
    // again after this many milliseconds, passing the time waited since the first such
    // reply.
    int64_t retryAfterMs = 0;
};

class CourseService {
public:
    CourseService(ServiceConfig config, CatalogueDb& catalogue, SqlGuard& guard, AccountStore& accounts,
                  Mailer* mailer);

    Reply sql(std::string_view formBody);
    // Both check a password: they may answer "ask again later" (Reply::retryAfterMs).
    Reply signIn(std::string_view formBody, const std::string& address, int64_t waitedMs = 0);
    Reply lessonAddress(std::string_view formBody, const std::string& address, int64_t waitedMs = 0);
    Reply requestToken(std::string_view formBody, const std::string& address);
    Reply resetPassword(std::string_view formBody, const std::string& address);

    // The plain items of the bootstrap page (before the base cipher), joined by "|".
    std::string bootstrapItems() const;
    // The whole bootstrap page of a server choice.
    std::string bootstrapPage(ServerChoice choice) const;

    std::string snapshot() { return catalogue_.snapshot(); }

    // Checks a request path below the lesson hosts ("pdf/t/TOKEN/files/x.pdf", decoded):
    // the token's signature and time, and that its account is still active and unexpired.
    LessonFileAccess lessonFile(std::string_view pathBelowLessons);
    const LessonLinks& lessonLinks() const { return *links_; }
    // The token path segment of a lesson file for an account (tests, tools).
    std::string lessonToken(const Account& account, std::string_view kind, std::string_view path) const;
    const ServiceConfig& config() const { return config_; }
    // Set once before the listener starts serving.
    void setPublicBase(std::string base) { config_.publicBase = std::move(base); }

    // The six-item account reply: {"status":"oke","message":M,"data":"i0[@]i1[@]...[@]i5"}.
    static std::string accountReply(const std::array<std::string, 6>& items, std::string_view message);

private:
    ServiceConfig config_;
    CatalogueDb& catalogue_;
    SqlGuard& guard_;
    // Queries and their replies run a few at a time: each may hold a large reply several
    // times over (rows, JSON, cipher text), and memory must not grow with the connections.
    std::counting_semaphore<64> sqlSlots_{4};
    AccountStore& accounts_;
    Mailer* mailer_;
    std::unique_ptr<LessonLinks> links_;
};

// An e-mail address for the log: "s***@example.com".
std::string maskEmail(std::string_view email);

// Percent-encodes everything in a path but unreserved characters and "/".
std::string encodePath(std::string_view path);

} // namespace tamvik::server
