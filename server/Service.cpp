/*
 * Implements the course service's endpoints as functions that take a posted form body and return
 * an enciphered reply plus a log note. It also builds the bootstrap pages. The account endpoints
 * decipher the form field "data" into a flat record, pass its fields to AccountStore, and wrap the
 * outcome in the six-item account reply. The SQL endpoint passes one command to SqlGuard, with
 * only a few running at once. Lesson addresses carry a LessonLinks token whose expiry is capped by
 * the account's, and lessonFile() checks that token again when the file is fetched.
 */
#include "Service.h"

#include "DeploymentKeys.h"
#include "Json.h"
#include "Mailer.h"
#include "ServerCipher.h"
#include "Wire.h"

#include <sodium.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>

namespace tamvik::server {

namespace {

// Two cipher setups are used. The deployment's server alphabet and key encipher the items inside
// the bootstrap page, and the base alphabet and key from DeploymentKeys encipher the page as a
// whole.
std::string serverCipher(std::string_view text) {
    return settingsEncipher(text, cipher::kServerAlphabet, cipher::kServerKey);
}

std::string baseCipher(std::string_view text) {
    return settingsEncipher(text, keys::baseAlphabet(), keys::baseKey());
}

// The request record of an account request, deciphered and read.
std::optional<std::map<std::string, std::string>> readRecord(std::string_view formBody) {
    // Takes the last "data" field of the body. Trailing control characters and spaces left by
    // deciphering are trimmed before parsing. A missing field gives nullopt; otherwise the result
    // is whatever parseFlatObject returns.
    const auto field = lastFormField(formBody, "data");
    if (!field)
        return std::nullopt;
    std::string text = decipherField(*field);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ')
        text.pop_back();
    return parseFlatObject(text);
}

const char* kTokenReply = "Token sent: if the address has an active account, check your mailbox (valid 30 minutes).";

// A missing member reads as an empty string, so the account store sees an absent field and an
// empty one the same way.
std::string member(const std::map<std::string, std::string>& m, const char* name) {
    auto it = m.find(name);
    return it == m.end() ? std::string() : it->second;
}

// Mirrors the success layout of signIn. The lock end fills the previous-login slot, expiry is
// empty, the login count is "0", the flag that success sets to "1" is "0", and "-" stands in the
// certificate slot.
std::array<std::string, 6> refusal(std::string message, int64_t lockedUntil = 0) {
    // The last item must not be empty: the client splits the items into lines, and a
    // trailing empty line would be lost, leaving five items.
    return {std::move(message), formatTime14(lockedUntil), "", "0", "0", "-"};
}

// Gives names for the log note. Any value not listed falls back to "invalid".
const char* statusName(SignInStatus s) {
    switch (s) {
    case SignInStatus::Ok: return "ok";
    case SignInStatus::UnknownAccount: return "unknown-account";
    case SignInStatus::WrongPassword: return "wrong-password";
    case SignInStatus::Expired: return "expired";
    case SignInStatus::Inactive: return "inactive";
    case SignInStatus::Locked: return "locked";
    case SignInStatus::Delayed: return "delayed";
    default: return "invalid";
    }
}

} // namespace

std::string maskEmail(std::string_view email) {
    const size_t at = email.rfind('@');
    std::string out;
    if (at == std::string_view::npos || at == 0)
        out = email.empty() ? "" : std::string(email.substr(0, 1)) + "***";
    else
        out = std::string(email.substr(0, 1)) + "***" + std::string(email.substr(at));
    return out.substr(0, 80);
}

// Letters, digits, "-", "_", ".", "~" and "/" pass through unchanged. Every other byte, including
// each byte of a UTF-8 sequence, becomes %XX in upper-case hex. For example, "a b/é.pdf" gives
// "a%20b/%C3%A9.pdf".
std::string encodePath(std::string_view path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~' || c == '/') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

std::string lessonKindFolder(const std::string& name) {
    if (name.find(".pdf") != std::string::npos)
        return "lessons/pdf/";
    if (name.find(".mp4") != std::string::npos)
        return "lessons/video/";
    if (name.find(".tl") != std::string::npos)
        return "lessons/web/";
    return {};
}

// Checks the extensions in the same order as lessonKindFolder, so the two functions always agree
// on a name's kind.
std::string defaultLessonPath(const std::string& name) {
    if (name.find(".pdf") != std::string::npos)
        return "files/" + name;
    if (name.find(".mp4") != std::string::npos)
        return name;
    if (name.find(".tl") != std::string::npos)
        return "pages/" + name;
    return {};
}

// The lesson-link secret comes from the config, or else from a key file in the data folder, or
// else from 32 random bytes written as 64 hex characters. A random secret lives only as long as
// this object, so lesson addresses issued before a restart stop verifying.
CourseService::CourseService(ServiceConfig config, CatalogueDb& catalogue, SqlGuard& guard, AccountStore& accounts,
                             Mailer* mailer)
    : config_(std::move(config)), catalogue_(catalogue), guard_(guard), accounts_(accounts), mailer_(mailer) {
    std::string secret = config_.lessonLinkSecret;
    if (secret.empty() && !config_.dataDir.empty())
        secret = LessonLinks::loadOrCreateSecret((std::filesystem::path(config_.dataDir) / "lesson-links.key").string());
    if (secret.empty()) {
        unsigned char raw[32];
        randombytes_buf(raw, sizeof raw);
        char hex[65];
        sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
        secret = hex;
    }
    links_ = std::make_unique<LessonLinks>(secret, config_.lessonLinkScheme);
}

namespace {
// The kind of a lesson by its host folder ("lessons/pdf/" -> "pdf").
std::string kindOfFolder(const std::string& folder) {
    // Strips the "lessons/" prefix and the trailing slash, so "lessons/video/" gives "video".
    std::string k = folder.substr(std::string("lessons/").size());
    if (!k.empty() && k.back() == '/')
        k.pop_back();
    return k;
}
} // namespace

// The token expires at whichever comes first: now plus lessonLinkSeconds, or the account's own
// expiry. With 6 h configured and an account that expires in 2 h, the link lasts 2 h.
std::string CourseService::lessonToken(const Account& account, std::string_view kind, std::string_view path) const {
    const int64_t expires = std::min(accounts_.now() + config_.lessonLinkSeconds, account.expires);
    return links_->token(account.number, expires, kind, path);
}

// Accepts two address forms. With unsignedLessons on, a "KIND/PATH" that has no "/t/" right after
// the kind is allowed for the three kinds without any token. Otherwise the form must be
// "KIND/t/TOKEN/PATH": "pdf/t/abc/files/x.pdf" gives kind "pdf", token "abc" and path
// "files/x.pdf". The token must verify for that kind, path and time.
LessonFileAccess CourseService::lessonFile(std::string_view below) {
    LessonFileAccess a;
    // KIND/t/TOKEN/PATH
    const size_t s1 = below.find('/');
    if (config_.unsignedLessons && s1 != std::string_view::npos && below.substr(s1, 3) != "/t/") {
        a.kind = std::string(below.substr(0, s1));
        a.path = std::string(below.substr(s1 + 1));
        a.allowed = a.kind == "pdf" || a.kind == "video" || a.kind == "web";
        if (!a.allowed)
            a.reason = "no such lesson host";
        return a;
    }
    if (s1 == std::string_view::npos || below.substr(s1, 3) != "/t/") {
        a.reason = "lesson files need an address from the lesson service";
        return a;
    }
    a.kind = std::string(below.substr(0, s1));
    if (a.kind != "pdf" && a.kind != "video" && a.kind != "web") {
        a.reason = "no such lesson host";
        return a;
    }
    const size_t tokenStart = s1 + 3;
    const size_t s2 = below.find('/', tokenStart);
    if (s2 == std::string_view::npos) {
        a.reason = "lesson files need an address from the lesson service";
        return a;
    }
    const std::string_view token = below.substr(tokenStart, s2 - tokenStart);
    a.path = std::string(below.substr(s2 + 1));
    const int64_t now = accounts_.now();
    const LessonLinks::Check c = links_->verify(token, a.kind, a.path, now);
    if (!c.ok) {
        a.reason = c.reason;
        return a;
    }
    const auto acc = accounts_.accountByNumber(c.account);
    // The account is checked again at fetch time, because deactivating an account after a token
    // was issued does not change that token.
    if (!acc || !acc->active || acc->expires <= now) {
        a.reason = "the account of this lesson address is no longer active";
        return a;
    }
    a.allowed = true;
    return a;
}

// Joins the six items with "[@]" and JSON-escapes both the message and the joined data. The status
// is always "oke".
std::string CourseService::accountReply(const std::array<std::string, 6>& items, std::string_view message) {
    std::string data;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i)
            data += "[@]";
        data += items[i];
    }
    std::string out = "{\"status\":\"oke\",\"message\":";
    appendJsonString(out, message);
    out += ",\"data\":";
    appendJsonString(out, data);
    out += "}";
    return out;
}

// Malformed requests are refused before a slot is taken. At most four commands run at once through
// sqlSlots_. The Slot guard gives its slot back on every exit, including when guard_.run() throws.
Reply CourseService::sql(std::string_view formBody) {
    Reply r;
    const auto field = lastFormField(formBody, "data");
    if (!field) {
        r.body = encipherReply(errorReply("malformed request: no form field named data"));
        r.note = "sql refused: no data field";
        return r;
    }
    const auto command = extractSqlCommand(decipherField(*field));
    if (!command) {
        r.body = encipherReply(errorReply("malformed request: expected {\"sqlcommand\":\"...\"}"));
        r.note = "sql refused: malformed envelope";
        return r;
    }
    sqlSlots_.acquire();
    struct Slot {
        std::counting_semaphore<64>& slots;
        ~Slot() { slots.release(); }
    } slot{sqlSlots_};
    const SqlGuard::Result result = guard_.run(*command);
    r.body = encipherReply(result.json);
    r.note = result.ok ? "sql ok rows=" + std::to_string(result.rows) : "sql refused: " + result.message;
    return r;
}

// A Delayed result returns no body, only retryAfterMs; the caller asks again and passes the time
// already waited. Every other outcome, refusal or success, is labelled "Execute Query Success"
// with the actual result carried in the items.
Reply CourseService::signIn(std::string_view formBody, const std::string& address, int64_t waitedMs) {
    Reply r;
    const auto record = readRecord(formBody);
    if (!record) {
        r.body = encipherReply(accountReply(refusal("Sign-in refused: unreadable request"), "Execute Query Success"));
        r.note = "signin refused: unreadable request";
        return r;
    }
    const std::string email = member(*record, "jovusername");
    const std::string password = signInDecipher(member(*record, "jovpassword"));
    const SignInResult s = accounts_.signIn(email, password, address, true, waitedMs);
    if (s.status == SignInStatus::Delayed) {
        r.retryAfterMs = s.retryAfterMs;
        r.note = "signin delayed account=" + maskEmail(email);
        return r;
    }
    if (s.status != SignInStatus::Ok) {
        r.body = encipherReply(accountReply(refusal(s.message, s.lockedUntil), "Execute Query Success"));
    } else {
        r.body = encipherReply(accountReply({s.message, formatTime14(s.previousLogin), formatTime14(s.account.expires),
                                             std::to_string(s.account.loginCount), "1", s.account.certToken},
                                            "Execute Query Success"));
    }
    r.note = "signin " + std::string(statusName(s.status)) + " account=" + maskEmail(email);
    return r;
}

// Checks the password like signIn, but passes false where signIn passes true. It then resolves the
// lesson: first by its entry in the account store, then, when there is a data folder, by a file at
// the default path for the name's kind.
Reply CourseService::lessonAddress(std::string_view formBody, const std::string& address, int64_t waitedMs) {
    Reply r;
    const auto record = readRecord(formBody);
    if (!record) {
        r.body = encipherReply(accountReply(refusal(""), "Execute Query Success; refused: unreadable request"));
        r.note = "lesson refused: unreadable request";
        return r;
    }
    const std::string name = member(*record, "jovtable");
    const std::string email = member(*record, "jovusername");
    const std::string password = signInDecipher(member(*record, "jovpassword"));
    const SignInResult s = accounts_.signIn(email, password, address, false, waitedMs);
    if (s.status == SignInStatus::Delayed) {
        r.retryAfterMs = s.retryAfterMs;
        r.note = "lesson delayed account=" + maskEmail(email);
        return r;
    }
    // A refusal leaves item 0 empty: the client opens nothing for a short address,
    // whereas a reason text there would be opened as if it were one.
    if (s.status != SignInStatus::Ok) {
        r.body = encipherReply(accountReply(refusal("", s.lockedUntil), "Execute Query Success; " + s.message));
        r.note = "lesson " + std::string(statusName(s.status)) + " account=" + maskEmail(email);
        return r;
    }
    auto lesson = accounts_.lesson(name);
    // The fallback accepts only names without "/" or "..", so the file it looks for stays inside
    // the kind's folder. For example, "intro.pdf" is looked for at
    // DATA/lessons/pdf/files/intro.pdf. If found, it becomes a lesson with path "files/intro.pdf"
    // and no document password.
    if (!lesson && !config_.dataDir.empty() && name.find('/') == std::string::npos &&
        name.find("..") == std::string::npos && !defaultLessonPath(name).empty()) {
        const std::filesystem::path file =
            std::filesystem::path(config_.dataDir) / lessonKindFolder(name) / defaultLessonPath(name);
        std::error_code ec;
        if (std::filesystem::is_regular_file(file, ec))
            lesson = Lesson{name, defaultLessonPath(name), ""};
    }
    if (!lesson) {
        r.body = encipherReply(accountReply(refusal(""), "Execute Query Success; refused: no such lesson"));
        r.note = "lesson unknown account=" + maskEmail(email);
        return r;
    }
    // The token goes ahead of the viewer and the file: the client swaps the placeholder
    // for the host, and drops "[0]" and (opening a PDF directly) the viewer part, and the
    // viewer reads "../files/..." relative to its own page: all three keep the token.
    std::string link = config_.placeholder + "t/" +
                       lessonToken(s.account, kindOfFolder(lessonKindFolder(name)), lesson->path) + "/";
    if (name.find(".pdf") != std::string::npos)
        link += "web/viewer.html?file=../";
    link += encodePath(lesson->path);
    // The document password goes after "[0]" and is not percent-encoded.
    if (!lesson->docPassword.empty())
        link += "[0]" + lesson->docPassword;
    // Item 1 here is the account's last login, where signIn puts the previous login.
    r.body = encipherReply(accountReply({link, formatTime14(s.account.lastLogin), formatTime14(s.account.expires),
                                         std::to_string(s.account.loginCount), "1", s.account.certToken},
                                        "Execute Query Success"));
    r.note = "lesson ok account=" + maskEmail(email);
    return r;
}

// The account is looked up by the address as typed. The token is issued and mailed for the stored
// address. A failed send is caught and only added to the note, so the reply never changes.
Reply CourseService::requestToken(std::string_view formBody, const std::string& address) {
    Reply r;
    const auto record = readRecord(formBody);
    if (!record) {
        r.body = encipherReply(kTokenReply);
        r.note = "token refused: unreadable request";
        return r;
    }
    const std::string email = member(*record, "jovusername");
    const auto account = accounts_.account(email);
    // No token is issued for an unknown address, and issueResetToken may also return none.
    const auto token = account ? accounts_.issueResetToken(account->email) : std::nullopt;
    bool mailed = false;
    if (token && mailer_) {
        try {
            // To the address as stored, not as typed.
            mailer_->send(account->email, "Tamvik Labs password reset token",
                          "Hello,\r\n\r\nsomeone asked to reset the password of your Tamvik Labs account.\r\n"
                          "Paste this token into the token field of the sign-in panel, type a new password\r\n"
                          "and press Reset. The token works once and for 30 minutes.\r\n\r\n" +
                              *token + "\r\n\r\nIf it was not you, ignore this mail.\r\n");
            mailed = true;
        } catch (const std::exception& e) {
            r.note = std::string(" mail failed: ") + e.what();
        }
    }
    // One answer for every request: it must not tell whether an account exists (a mail
    // that could not be sent is in the log for the operator).
    r.body = encipherReply(kTokenReply);
    // Example note: "token not mailed account=a***@x.example mail failed: ..." when sending threw,
    // or "token not issued account=..." for an unknown address.
    r.note = "token " + std::string(token ? (mailed ? "mailed" : "not mailed") : "not issued") + " account=" +
             maskEmail(email) + r.note;
    return r;
}

// The new password goes through the same decipher as a sign-in password, and the token is read
// from jovidpc exactly as sent. Each reset status maps to one fixed reply text.
Reply CourseService::resetPassword(std::string_view formBody, const std::string& address) {
    Reply r;
    const auto record = readRecord(formBody);
    if (!record) {
        r.body = encipherReply("Reset refused: unreadable request.");
        r.note = "reset refused: unreadable request";
        return r;
    }
    const std::string email = member(*record, "jovusername");
    const std::string password = signInDecipher(member(*record, "jovpassword"));
    const std::string token = member(*record, "jovidpc");
    const auto status = accounts_.resetPassword(email, token, password, address);
    switch (status) {
    case AccountStore::ResetStatus::Ok:
        r.body = encipherReply("Password changed Successfully: sign in with the new password.");
        r.note = "reset ok account=" + maskEmail(email);
        break;
    case AccountStore::ResetStatus::BadToken:
        r.body = encipherReply("Reset refused: the token is wrong, used or expired.");
        r.note = "reset bad-token account=" + maskEmail(email);
        break;
    case AccountStore::ResetStatus::WeakPassword:
        r.body = encipherReply("Reset refused: the new password needs at least " +
                               std::to_string(AccountStore::kMinPasswordLength) + " characters.");
        r.note = "reset weak-password account=" + maskEmail(email);
        break;
    case AccountStore::ResetStatus::Locked:
        r.body = encipherReply("Reset refused: too many failed attempts, try again in 15 minutes.");
        r.note = "reset locked account=" + maskEmail(email);
        break;
    }
    return r;
}

// Builds thirteen items joined by "|". The build number is plain, the addresses and paths are
// under the server cipher, slot 8 is "-", and then come the server key and alphabet in clear. The
// last item holds the three lesson host addresses joined by "[0]" in video, web, pdf order.
// Narrowing each char16_t to char is exact for ASCII code units.
std::string CourseService::bootstrapItems() const {
    const std::string& base = config_.publicBase;
    const std::string hosts = base + config_.videoHostPath + "[0]" + base + config_.webHostPath + "[0]" + base +
                              config_.pdfHostPath;
    std::string alphabet;
    for (char16_t c : cipher::kServerAlphabet)
        alphabet.push_back(static_cast<char>(c));
    const std::array<std::string, 13> items = {
        config_.buildNumber,
        serverCipher(base),
        serverCipher(config_.sqlPath),
        serverCipher(config_.updatePath),
        serverCipher(config_.signInPath),
        serverCipher(config_.contentPath),
        serverCipher(config_.tokenPath),
        serverCipher(config_.resetPath),
        "-",
        std::to_string(cipher::kServerKey),
        alphabet,
        serverCipher(config_.accountTag),
        serverCipher(hosts),
    };
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i)
            out.push_back('|');
        out += items[i];
    }
    return out;
}

// Asia and Global get identical pages. Only Emergency adds an "alternative" member: "E404"
// followed by the base-ciphered alternative base address and the three host addresses, joined by
// "[0]" in the same order as the main part.
std::string CourseService::bootstrapPage(ServerChoice choice) const {
    std::string page = "{\"status\":\"oke\",";
    if (choice == ServerChoice::Emergency) {
        // The alternative part: a base address and three lesson hosts that replace those
        // of the main part.
        const std::string alt = config_.publicBase + config_.alternativePrefix;
        const std::string& base = config_.publicBase;
        page += "\"alternative\":\"E404" +
                baseCipher(alt + "[0]" + base + config_.videoHostPath + "[0]" + base + config_.webHostPath + "[0]" +
                           base + config_.pdfHostPath) +
                "\",";
    }
    page += "\"message\":\"" + baseCipher(bootstrapItems()) + "\"}";
    return page;
}

} // namespace tamvik::server
