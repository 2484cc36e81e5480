// Signed lesson-file addresses: the token arithmetic (against values computed with
// openssl, as an operator's static host computes them) and the file host's checks.
#include "LessonLinks.h"
#include "RawHttp.h"
#include "TestServer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tamvik::server;
using testsupport::RunningServer;

namespace {

const char* kSecret = "0123456789abcdef0123456789abcdef";

TEST(CourseServerLessonLinks, TokensMatchIndependentlyComputedValues) {
    // printf '%s' "1767225600/7/pdf/files/manual.pdf SECRET" | openssl md5 -binary | base64 | tr '+/' '-_' | tr -d =
    EXPECT_EQ(md5Base64Url(std::string("1767225600/7/pdf/files/manual.pdf ") + kSecret), "RBPMdH9-Pcv2f9uL4T6ygQ");
    const LessonLinks nginx(kSecret, LessonLinks::Scheme::NginxMd5);
    EXPECT_EQ(nginx.token(7, 1767225600, "pdf", "files/manual.pdf"),
              "1767225600.7.RBPMdH9-Pcv2f9uL4T6ygQ.BEcRSgxxkXUuzn_vTorr7g");
    // ... | openssl dgst -sha256 -mac HMAC -macopt key:SECRET -binary | head -c16 | base64 | tr '+/' '-_' | tr -d =
    const LessonLinks hmac(kSecret);
    const std::string t = hmac.token(7, 1767225600, "pdf", "files/manual.pdf");
    EXPECT_EQ(t.substr(0, t.rfind('.')), "1767225600.7.f_7ygYhyyiUYe04MDuIong");
}

TEST(CourseServerLessonLinks, VerifyChecksFileHostAndTime) {
    for (auto scheme : {LessonLinks::Scheme::Hmac, LessonLinks::Scheme::NginxMd5}) {
        const LessonLinks links(kSecret, scheme);
        const std::string t = links.token(7, 2000, "pdf", "files/manual.pdf");
        const struct {
            std::string token, kind, path;
            int64_t now;
            bool ok;
        } cases[] = {
            {t, "pdf", "files/manual.pdf", 1999, true},
            {t, "pdf", "files/manual.pdf", 2000, false},           // expired
            {t, "pdf", "files/other.pdf", 1000, false},            // another lesson
            {t, "pdf", "files/MANUAL.pdf", 1000, false},
            {t, "video", "files/manual.pdf", 1000, false},         // another host
            {t, "pdf", "web/viewer.html", 1000, true},             // the viewer: not a lesson
            {t, "pdf", "web/pdfjs/build/pdf.min.js", 1000, true},
            {t, "web", "style.css", 1000, false},                  // the host part is per host
            {"9999.7" + t.substr(4), "pdf", "files/manual.pdf", 1000, false}, // longer life
            {"2000.8" + t.substr(6), "pdf", "files/manual.pdf", 1000, false}, // another account
            {t.substr(0, t.size() - 1), "pdf", "web/viewer.html", 1000, false},
            {"", "pdf", "files/manual.pdf", 1000, false},
            {"2000.7", "pdf", "files/manual.pdf", 1000, false},
            {t + ".x", "pdf", "files/manual.pdf", 1000, false},
        };
        for (const auto& k : cases) {
            SCOPED_TRACE(k.token + " " + k.kind + "/" + k.path);
            EXPECT_EQ(links.verify(k.token, k.kind, k.path, k.now).ok, k.ok);
        }
    }
}

TEST(CourseServerLessonLinks, SecretFileIsPrivateAndKept) {
    testsupport::TempDir dir;
    const std::string file = dir.str("lesson-links.key");
    const std::string first = LessonLinks::loadOrCreateSecret(file);
    EXPECT_EQ(first.size(), 64u);
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(LessonLinks::loadOrCreateSecret(file), first);
}

// What the file host answers for a lesson file asked for in various ways.
TEST(CourseServerLessonLinks, FileHostServesOnlyValidTokens) {
    RunningServer s;
    const std::string path = "workbench-intro.mp4";
    auto student = *s.accounts->account(kDemoAccounts[0].email);
    const std::string good = s.lessonPath("video", path);
    const int64_t now = s.accounts->now();
    const LessonLinks& links = s.service->lessonLinks();
    const std::string expired = "/lessons/video/t/" + links.token(student.number, now - 1, "video", path) + "/" + path;
    const auto expiredAccount = *s.accounts->account(kDemoAccounts[1].email);
    const std::string ofExpiredAccount =
        "/lessons/video/t/" + links.token(expiredAccount.number, now + 3600, "video", path) + "/" + path;
    std::string otherAccount = good;
    otherAccount.replace(otherAccount.find('.') + 1, 1, std::to_string(expiredAccount.number));
    const std::string tamperedPath = good.substr(0, good.rfind('/') + 1) + "other.mp4";
    testsupport::writeFile(s.dir.path() / "lessons/video/other.mp4", "other");
    const struct {
        const char* name;
        std::string path;
        int status;
    } cases[] = {
        {"valid", good, 200},
        {"no token", "/lessons/video/" + path, 403},
        {"expired token", expired, 403},
        {"another account's number", otherAccount, 403},
        {"an expired account's own token", ofExpiredAccount, 403},
        {"tampered path", tamperedPath, 403},
        {"token on another host", "/lessons/web/" + good.substr(std::string("/lessons/video/").size()), 403},
    };
    auto c = s.client();
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto r = c.Get(k.path.c_str());
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, k.status) << r->body;
    }
    // An account switched off later loses its addresses at once.
    s.accounts->setActive(kDemoAccounts[0].email, false);
    EXPECT_EQ(c.Get(good.c_str())->status, 403);
    // The log keeps the tokens' expiry only.
    const std::string log = s.joinedLog();
    EXPECT_EQ(log.find(good), std::string::npos);
    EXPECT_NE(log.find("/lessons/video/t/"), std::string::npos);
}

} // namespace
