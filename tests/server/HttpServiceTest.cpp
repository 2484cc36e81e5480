// The service over real HTTP on a loopback port, spoken to as the client speaks.
#include "ClientSide.h"
#include "Demo.h"
#include "HttpServer.h"
#include "Mailer.h"
#include "Service.h"
#include "TestServer.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <regex>
#include <thread>

using namespace tamvik::server;
namespace cs = clientside;

namespace {
using testsupport::RunningServer;

// Entry 0 is the account that can sign in; the refusal tests show that entry 1 is expired and
// entry 2 is inactive.
const char* kStudent = kDemoAccounts[0].email;
const char* kStudentPassword = kDemoAccounts[0].password;

std::string pathOf(const std::string& url, int port) {
    const std::string prefix = "http://127.0.0.1:" + std::to_string(port);
    return url.rfind(prefix, 0) == 0 ? url.substr(prefix.size()) : url;
}

TEST(CourseServerHttp, SignInThroughTheBootstrapPage) {
    RunningServer s;
    auto c = s.client();
    auto page = c.Get(kBootstrapPaths[1]);
    ASSERT_TRUE(page);
    // The bootstrap page gives the base address, the request paths and the sql value that the
    // sign-in record carries.
    const auto e = cs::parseBootstrap(page->body);
    ASSERT_TRUE(e.applied);
    EXPECT_EQ(e.base, "http://127.0.0.1:" + std::to_string(s.port));

    // The record holds the literal "w", the e-mail, the enciphered password, a machine name and
    // the sql value from the bootstrap page.
    const std::string text = s.post(e.signInPath, cs::field(cs::record("w", kStudent, cs::signInCipher(kStudentPassword),
                                                                       "PC-1", e.sql)));
    const auto r = cs::parseAccountReply(text);
    ASSERT_TRUE(r.parsed) << text;
    EXPECT_NE(r.link.find("Successfully"), std::string::npos);
    // The first sign-in counts 1 and the second counts 2, so each accepted sign-in adds one to the
    // stored count.
    EXPECT_EQ(r.loginCount, "1");
    EXPECT_EQ(r.active, "1");
    EXPECT_EQ(r.token.size(), 32u);
    EXPECT_TRUE(std::regex_match(r.expired, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << r.expired;
    // lastLogin is empty on the first sign-in and holds a date-time from the second one on.
    EXPECT_EQ(r.lastLogin, ""); // first sign-in: no previous one

    const auto again = cs::parseAccountReply(s.post(e.signInPath, s.signInBody(kStudent, kStudentPassword)));
    EXPECT_EQ(again.loginCount, "2");
    EXPECT_TRUE(std::regex_match(again.lastLogin, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
}

TEST(CourseServerHttp, RefusedSignInsGiveCountZeroAndTheReason) {
    RunningServer s;
    const struct {
        const char* email;
        const char* password;
        const char* reason;
    } cases[] = {
        {kDemoAccounts[1].email, kDemoAccounts[1].password, "expired on"},
        {kDemoAccounts[2].email, kDemoAccounts[2].password, "inactive"},
        {kStudent, "not-the-password", "wrong e-mail or password"},
        {"nobody@tamviklabs.example", "whatever-it-is", "wrong e-mail or password"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.email);
        const std::string text = s.post("/api/signin", s.signInBody(c.email, c.password));
        // Even a refusal arrives inside a successful query envelope; the refusal is told only by a
        // count of 0 and the reason text.
        EXPECT_NE(text.find("Execute Query Success"), std::string::npos);
        const auto r = cs::parseAccountReply(text);
        ASSERT_TRUE(r.parsed) << text;
        EXPECT_EQ(r.loginCount, "0");
        EXPECT_NE(r.link.find(c.reason), std::string::npos) << r.link;
        EXPECT_EQ(r.link.find("Successfully"), std::string::npos);
    }
    // Names from the network cannot forge log lines.
    s.post("/api/signin", s.signInBody("evil@example.com\n2026-01-01 00:00:00 FORGED", "x"));
    // The newline in the name must not reach the log as a line break, so no line can start with
    // the forged text.
    EXPECT_EQ(s.joinedLog().find("\n2026-01-01 00:00:00 FORGED"), std::string::npos);
    // An unreadable record is refused in the same grammar.
    const auto r = cs::parseAccountReply(s.post("/api/signin", cs::field("not json")));
    EXPECT_EQ(r.loginCount, "0");
}

TEST(CourseServerHttp, BruteForceLocksOut) {
    RunningServer s;
    // Five wrong passwords in a row are enough to lock the account.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(cs::parseAccountReply(s.post("/api/signin", s.signInBody(kStudent, "guess-" + std::to_string(i))))
                      .loginCount,
                  "0");
    // After the lockout even the right password is refused, and lastLogin holds a date-time
    // matched by the same pattern as a sign-in time.
    const auto r = cs::parseAccountReply(s.post("/api/signin", s.signInBody(kStudent, kStudentPassword)));
    EXPECT_EQ(r.loginCount, "0");
    EXPECT_NE(r.link.find("too many failed sign-ins"), std::string::npos);
    EXPECT_TRUE(std::regex_match(r.lastLogin, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << r.lastLogin;
    // Lesson addresses are refused too.
    const auto l = cs::parseAccountReply(
        s.post("/api/lesson", s.signInBody(kStudent, kStudentPassword, "Workbench tour.mp4")));
    // The lockout also covers lesson requests: the link is empty even with the right password.
    EXPECT_EQ(l.link, "");
}

TEST(CourseServerHttp, CatalogueQueriesUseTheLastDataField) {
    RunningServer s;
    const std::string select =
        "SELECT ebook1,ebook2,ebook3,ebook4,ebook5 FROM tamviklab ORDER BY ebook1 ASC, ebook2 ASC, ebook3 ASC, ebook4 ASC";
    // A client posts the fields of its earlier requests first.
    std::string text = s.post("/api/catalogue", cs::field(cs::sqlEnvelope("DELETE FROM tamviklab")) + "&" +
                                                    cs::field(cs::sqlEnvelope(select)));
    // The reply starts with status oke and holds the rows, so only the SELECT in the last field
    // ran and the DELETE before it did not.
    EXPECT_EQ(text.rfind("{\"status\":\"oke\"", 0), 0u) << text.substr(0, 200);
    // Counting '{' and taking away the outer object's one gives one per row: 20 rows.
    EXPECT_EQ(std::count(text.begin(), text.end(), '{') - 1, 20) << text.substr(0, 200);

    // With the DROP placed last, it is the field that is judged and refused; row count 20 shows
    // that neither statement changed the table.
    text = s.post("/api/catalogue", cs::field(cs::sqlEnvelope(select)) + "&" +
                                        cs::field(cs::sqlEnvelope("DROP TABLE tamviklab")));
    EXPECT_EQ(text.rfind("{\"status\":\"error\",\"message\":\"refused: changing the schema", 0), 0u) << text;
    EXPECT_EQ(s.catalogue->rowCount(), 20);

    text = s.post("/api/catalogue", cs::field(cs::sqlEnvelope("SELECT COUNT(*) as total_rows FROM tamviklab")));
    EXPECT_NE(text.find("[{\"total_rows\":20}]"), std::string::npos) << text;
    // The "/e404" prefix reaches the same catalogue handler; the expected text is compared as a
    // literal.
    text = s.post("/e404/api/catalogue", cs::field(cs::sqlEnvelope("select md5(md5(md5(\"abc\"))) as text")));
    EXPECT_NE(text.find("beeac7b932b2d5e23b905c5e6aa5614d"), std::string::npos) << text;
}

TEST(CourseServerHttp, MalformedSqlRequestsAreRefused) {
    RunningServer s;
    // The cases are: bare SQL without an envelope, JSON without an envelope, no data field, an
    // empty body, and a data field that decodes to a single character.
    const std::pair<std::string, std::string> cases[] = {
        {cs::field("SELECT 1"), "malformed request"},
        {cs::field("{\"sql\":\"SELECT 1\"}"), "malformed request"},
        {"other=1", "no form field named data"},
        {"", "no form field named data"},
        {"data=%7C", "malformed request"},
    };
    for (const auto& [body, reason] : cases) {
        const std::string text = s.post("/api/catalogue", body);
        EXPECT_EQ(text.rfind("{\"status\":\"error\"", 0), 0u) << body << " -> " << text;
        EXPECT_NE(text.find(reason), std::string::npos) << text;
    }
}

TEST(CourseServerHttp, OverLongRequestsGetAClearError) {
    RunningServer s(4096);
    int status = 0;
    // 3000 characters plus the envelope and form encoding go past the 4096-byte limit, which gives
    // 413 and a message that names the limit.
    const std::string text =
        s.post("/api/catalogue", cs::field(cs::sqlEnvelope("SELECT '" + std::string(3000, 'x') + "'")), &status);
    EXPECT_EQ(status, 413);
    EXPECT_NE(text.find("request too long: the service accepts at most 4096 bytes"), std::string::npos) << text;
    // Bodies over cpp-httplib's 8 KiB form limit are read when the service allows them.
    RunningServer big;
    std::string body;
    // Six padded fields of over 800 characters each push the body past 8192 bytes. Under the
    // last-field rule, the plain count at the end is what answers 20.
    for (int i = 0; i < 6; ++i)
        body += cs::field(cs::sqlEnvelope("SELECT COUNT(*) as total_rows FROM tamviklab WHERE kunci <> '" +
                                          std::string(800, 'y') + "'")) + "&";
    body += cs::field(cs::sqlEnvelope("SELECT COUNT(*) as total_rows FROM tamviklab"));
    ASSERT_GT(body.size(), 8192u);
    EXPECT_NE(big.post("/api/catalogue", body).find("[{\"total_rows\":20}]"), std::string::npos);
}

// Applies the client's address rewriting for a kind's base address.
std::string rewrite(std::string link, const std::string& placeholder, const std::string& base, bool directPdf) {
    // The steps run in order: drop "[0]", trim, swap the placeholder for the kind's base address,
    // then for a direct PDF remove the viewer prefix.
    cs::replaceAll(link, "[0]", "");
    link = cs::trim(link);
    cs::replaceAll(link, placeholder, base);
    if (directPdf)
        cs::replaceAll(link, "web/viewer.html?file=../", "");
    return link;
}

TEST(CourseServerHttp, LessonAddressesLeadToTheFiles) {
    RunningServer s;
    auto c = s.client();
    const auto e = cs::parseBootstrap(c.Get(kBootstrapPaths[0])->body);
    const std::string placeholder = s.service->config().placeholder;

    // A protected PDF: the viewer form of the address, "[0]" and the document password.
    auto r = cs::parseAccountReply(
        s.post(e.contentPath, s.signInBody(kStudent, kStudentPassword, "Power IC data sheet.pdf")));
    ASSERT_TRUE(r.parsed);
    // The token is "t/", digits, a dot, digits, a dot and two 22-character URL-safe parts. It is
    // replaced by TOKEN so that the comparisons ignore values that change on each request.
    const std::regex token("t/[0-9]+\\.[0-9]+\\.[A-Za-z0-9_-]{22}\\.[A-Za-z0-9_-]{22}/");
    EXPECT_EQ(std::regex_replace(r.link, token, "t/TOKEN/"),
              placeholder + "t/TOKEN/web/viewer.html?file=../files/power-ic-datasheet.pdf");
    EXPECT_EQ(r.docPassword, kDemoDocumentPassword);
    // The lesson request carries account details but must leave the sign-in count at 0.
    EXPECT_EQ(r.loginCount, "0") << "a lesson request is not a sign-in";
    // In this test, PDFs use hosts[2], videos hosts[0] and web pages hosts[1] as the base address.
    const std::string direct = pathOf(rewrite(r.link, placeholder, e.hosts[2], true), s.port);
    EXPECT_EQ(std::regex_replace(direct, token, "t/TOKEN/"), "/lessons/pdf/t/TOKEN/files/power-ic-datasheet.pdf");
    auto head = c.Head(direct.c_str());
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_GT(std::stoll(head->get_header_value("Content-Length")), 1000);
    const std::string viewer = pathOf(rewrite(r.link, placeholder, e.hosts[2], false), s.port);
    auto viewerPage = c.Get(viewer.c_str());
    ASSERT_TRUE(viewerPage);
    EXPECT_EQ(viewerPage->status, 200);
    EXPECT_NE(viewerPage->body.find("file"), std::string::npos);

    // A 300-page PDF without a password.
    r = cs::parseAccountReply(
        s.post(e.contentPath, s.signInBody(kStudent, kStudentPassword, "Smartphone repair handbook.pdf")));
    EXPECT_EQ(r.docPassword, "");
    auto pdf = c.Get(pathOf(rewrite(r.link, placeholder, e.hosts[2], true), s.port).c_str());
    ASSERT_TRUE(pdf);
    EXPECT_EQ(pdf->body.rfind("%PDF-", 0), 0u);
    EXPECT_NE(pdf->body.find("/Count 320"), std::string::npos);

    // A video, fetched with a range as the player does.
    r = cs::parseAccountReply(s.post(e.contentPath, s.signInBody(kStudent, kStudentPassword, "Workbench tour.mp4")));
    const std::string video = pathOf(rewrite(r.link, placeholder, e.hosts[0], false), s.port);
    EXPECT_EQ(std::regex_replace(video, token, "t/TOKEN/"), "/lessons/video/t/TOKEN/workbench-intro.mp4");
    // The range 2-5 includes both ends, so 4 bytes come back with status 206.
    auto part = c.Get(video.c_str(), {{"Range", "bytes=2-5"}});
    ASSERT_TRUE(part);
    EXPECT_EQ(part->status, 206);
    EXPECT_EQ(part->body.size(), 4u);

    // A file put into its kind's folder under the lesson's name needs no entry of its own.
    std::filesystem::copy_file(s.dir.path() / "lessons/pdf/files/bga-reballing-guide.pdf",
                               s.dir.path() / "lessons/pdf/files/Extra notes #2.pdf");
    // The file's name, with a space and '#', is percent-encoded in the link as
    // "Extra%20notes%20%232.pdf", and the HEAD request finds it.
    r = cs::parseAccountReply(s.post(e.contentPath, s.signInBody(kStudent, kStudentPassword, "Extra notes #2.pdf")));
    EXPECT_EQ(std::regex_replace(r.link, token, "t/TOKEN/"),
              placeholder + "t/TOKEN/web/viewer.html?file=../files/Extra%20notes%20%232.pdf");
    auto extra = c.Head(pathOf(rewrite(r.link, placeholder, e.hosts[2], true), s.port).c_str());
    ASSERT_TRUE(extra);
    EXPECT_EQ(extra->status, 200);

    // A web page.
    r = cs::parseAccountReply(s.post(e.contentPath, s.signInBody(kStudent, kStudentPassword, "Multimeter basics.tl")));
    auto web = c.Get(pathOf(rewrite(r.link, placeholder, e.hosts[1], false), s.port).c_str());
    ASSERT_TRUE(web);
    EXPECT_NE(web->body.find("<h1>Multimeter basics</h1>"), std::string::npos);
}

TEST(CourseServerHttp, LessonAddressesOnlyForValidAccounts) {
    RunningServer s;
    const struct {
        const char* email;
        const char* password;
        const char* lesson;
        const char* reason;
    } cases[] = {
        {kDemoAccounts[1].email, kDemoAccounts[1].password, "Workbench tour.mp4", "expired"},
        {kDemoAccounts[2].email, kDemoAccounts[2].password, "Workbench tour.mp4", "inactive"},
        {kStudent, "wrong-password", "Workbench tour.mp4", "wrong e-mail or password"},
        {kStudent, kStudentPassword, "No such lesson.pdf", "no such lesson"},
        {kStudent, kStudentPassword, "../../accounts.db.pdf", "no such lesson"},
        {kStudent, kStudentPassword, "Chapter without a kind", "no such lesson"},
    };
    // Wrong accounts name their reason. A path that climbs out of the folder and a name without a
    // known kind both give "no such lesson", with an empty link.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.email);
        const std::string text = s.post("/api/lesson", s.signInBody(c.email, c.password, c.lesson));
        const auto r = cs::parseAccountReply(text);
        ASSERT_TRUE(r.parsed) << text;
        EXPECT_EQ(r.link, ""); // the client opens nothing for a short address
        EXPECT_EQ(r.loginCount, "0");
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    }
}

TEST(CourseServerHttp, TokenMailAndPasswordReset) {
    RunningServer s;
    auto tokenBody = [&](const std::string& email) {
        // The two "123" fields fill places of the record that a token request does not use.
        return cs::field(cs::record("w", email, "123", "123", s.service->config().accountTag));
    };
    const std::string unknown = s.post("/api/token", tokenBody("nobody@tamviklabs.example"));
    const std::string known = s.post("/api/token", tokenBody(kStudent));
    EXPECT_EQ(known, unknown) << "the answer must not tell whether an account exists";
    EXPECT_NE(known.find("Token sent"), std::string::npos);

    std::vector<std::string> mails;
    // Exactly one mail in the outbox shows that the request for the unknown address sent none,
    // even though both replies are the same.
    for (const auto& f : std::filesystem::directory_iterator(s.dir.path() / "outbox"))
        mails.push_back(testsupport::readFile(f.path()));
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_NE(mails[0].find(std::string("To: ") + kStudent), std::string::npos);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(mails[0], m, std::regex("TVK-[0-9a-f]{64}-[0-9a-f]{8}")));
    const std::string token = m.str();
    // "TVK-", 64 hex digits, a dash and 8 hex digits make 77 characters, inside the 72 to 85 range
    // checked.
    EXPECT_GE(token.size(), 72u);
    EXPECT_LE(token.size(), 85u);

    auto resetBody = [&](const std::string& pw, const std::string& tok) {
        return cs::field(cs::record("w", kStudent, cs::signInCipher(pw), tok, s.service->config().accountTag));
    };
    // A token resets the password once; a second use is refused.
    EXPECT_NE(s.post("/api/reset", resetBody("brand-new-password", token)).find("Successfully"), std::string::npos);
    EXPECT_NE(s.post("/api/reset", resetBody("another-password", token)).find("token is wrong, used or expired"),
              std::string::npos);
    // After the reset the new password signs in and the old one is refused.
    EXPECT_EQ(cs::parseAccountReply(s.post("/api/signin", s.signInBody(kStudent, "brand-new-password"))).loginCount,
              "1");
    EXPECT_EQ(cs::parseAccountReply(s.post("/api/signin", s.signInBody(kStudent, kStudentPassword))).loginCount, "0");

    // The request log names requests and results, never passwords or tokens.
    const std::string log = s.joinedLog();
    EXPECT_NE(log.find("POST /api/reset 200"), std::string::npos) << log;
    // The enciphered form of the password is checked too, because it is what the request body
    // carries.
    for (const std::string& secret : {token, std::string("brand-new-password"), cs::signInCipher("brand-new-password"),
                                     std::string(kStudentPassword)})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

TEST(CourseServerHttp, NeverAnswersWithBrotli) {
    // Brotli at cpp-httplib's quality takes minutes on a large catalogue; gzip is cheap.
    RunningServer s;
    auto c = s.client();
    // Turning off decompression lets the test see the Content-Encoding header as the server sent
    // it.
    c.set_decompress(false);
    const struct {
        const char* accept;
        const char* encoding;
    } cases[] = {{"br", ""}, {"br, gzip", "gzip"}, {"gzip, deflate, br", "gzip"}, {"identity", ""}};
    for (const auto& k : cases) {
        auto snap = c.Get("/tamvik.sql", {{"Accept-Encoding", k.accept}});
        ASSERT_TRUE(snap) << k.accept;
        EXPECT_EQ(snap->get_header_value("Content-Encoding"), k.encoding) << k.accept;
    }
}

TEST(CourseServerHttp, SnapshotDashboardAndSetupFile) {
    RunningServer s;
    auto c = s.client();
    auto snap = c.Get("/tamvik.sql");
    ASSERT_TRUE(snap);
    const std::string& t = snap->body;
    // The snapshot starts with the first category and uses CRLF line ends, with one tab for each
    // level of nesting.
    EXPECT_EQ(t.rfind("01.Learning Hardware Smartphone\r\n\tBasics\r\n\t\tMultimeter basics.tl\r\n", 0), 0u) << t;
    EXPECT_NE(t.find("06.PDF Schematics\r\n\tGeneric\r\n\t\tCharging circuit schematic.pdf\r\n\tSamsung\r\n\t\tGalaxy A "
                     "series\r\n\t\t\tMainboard schematic A52.pdf\r\n"),
              std::string::npos)
        << t;
    // Putting "\r\n" in front lets the category at offset 0 be found by the same line-start search
    // as the others.
    for (const char* category : {"01.", "02.", "03.", "04.", "05.", "06.", "07.", "08.", "09.EBOOK"})
        EXPECT_NE(("\r\n" + t).find(std::string("\r\n") + category), std::string::npos) << category;

    for (const char* page : {"/", "/kel.php?action=dashboard&idtms=&idmenu="}) {
        auto home = c.Get(page);
        ASSERT_TRUE(home) << page;
        EXPECT_EQ(home->status, 200) << page;
        EXPECT_NE(home->body.find("Tamvik Labs"), std::string::npos) << page;
    }
    const auto e = cs::parseBootstrap(c.Get(kBootstrapPaths[2])->body);
    // The setup file is served with and without the "/e404" prefix, and the HEAD Content-Length
    // matches the size of the GET body.
    for (const std::string& base : {std::string(), std::string("/e404")}) {
        auto head = c.Head((base + e.updatePath).c_str());
        ASSERT_TRUE(head);
        EXPECT_EQ(head->status, 200);
        auto get = c.Get((base + e.updatePath).c_str());
        EXPECT_EQ(std::to_string(get->body.size()), head->get_header_value("Content-Length"));
    }
    EXPECT_EQ(c.Get("/nothing-here")->status, 404);
}

// Concurrent clients on one event loop and on several (connections spread over the
// loops, answers resumed from the workers on whichever loop holds the connection).
class CourseServerLoops : public testing::TestWithParam<unsigned> {};

TEST_P(CourseServerLoops, ConcurrentQueriesAndSignIns) {
    RunningServer s(1u << 20, [](HttpOptions& o) { o.eventLoops = GetParam(); });
    // The client's cipher draws from one process-wide generator: build the bodies up front.
    const std::string signInBody = s.signInBody(kStudent, kStudentPassword);
    const std::string queryBody =
        cs::field(cs::sqlEnvelope("SELECT ebook3 FROM tamviklab WHERE kunci LIKE '%schematic%'"));
    std::atomic<int> good{0}, bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 15; ++i) {
                std::string text;
                bool ok = false;
                // For each thread, 15 values of i in a row hit (t + i) % 3 == 0 exactly 5 times.
                // Eight threads make 40 sign-ins and 80 queries: 120 answers, and the login count
                // rises by 40.
                if ((t + i) % 3 == 0) {
                    text = s.post("/api/signin", signInBody);
                    ok = cs::parseAccountReply(text).link == "Login Successfully";
                } else {
                    text = s.post("/api/catalogue", queryBody);
                    ok = text.find("Charging circuit schematic.pdf") != std::string::npos;
                }
                (ok ? good : bad)++;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(good.load(), 120);
    EXPECT_EQ(s.accounts->account(kStudent)->loginCount, 40);
}

// The suite runs with 1 and 3 event loops, and its cases are named "1Loops" and "3Loops".
INSTANTIATE_TEST_SUITE_P(EventLoops, CourseServerLoops, testing::Values(1u, 3u),
                         [](const testing::TestParamInfo<unsigned>& info) {
                             return std::to_string(info.param) + "Loops";
                         });

TEST(CourseServerHttp, LessonFilesStreamWithRangesAndStayInsideTheirFolder) {
    RunningServer s;
    // 300000 bytes of repeating letters, so every offset in the range checks holds a known byte.
    std::string content(300000, '\0');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>('a' + i % 26);
    testsupport::writeFile(s.dir.path() / "lessons/video/long.mp4", content);
    auto c = s.client();
    const std::string longPath = s.lessonPath("video", "long.mp4");
    auto head = c.Head(longPath.c_str());
    ASSERT_TRUE(head);
    EXPECT_EQ(head->get_header_value("Content-Length"), "300000");
    EXPECT_EQ(head->get_header_value("Content-Type"), "video/mp4");
    auto part = c.Get(longPath.c_str(), {{"Range", "bytes=200000-200009"}});
    ASSERT_TRUE(part);
    EXPECT_EQ(part->status, 206);
    EXPECT_EQ(part->body, content.substr(200000, 10));
    // bytes=-5 asks for the last 5 bytes of the file.
    auto tail = c.Get(longPath.c_str(), {{"Range", "bytes=-5"}});
    EXPECT_EQ(tail->body, content.substr(content.size() - 5));
    auto whole = c.Get(longPath.c_str());
    EXPECT_EQ(whole->body, content);
    // A folder with an index page outside the service's data, reached by an absolute path
    // or a way up: never served.
    testsupport::writeFile(s.dir.path().parent_path() / "outside-index/index.html", "OUTSIDE");
    const std::string outside = (s.dir.path().parent_path() / "outside-index").string();
    // videoHost is longPath without "long.mp4": the tokened folder prefix that the climbing paths
    // start from.
    const std::string videoHost = longPath.substr(0, longPath.size() - std::string("long.mp4").size());
    // The six forms are: an absolute path, the same without its leading slash, climbs from
    // /lessons, from the video folder and from the token folder, and an absolute path appended to
    // the token folder.
    for (const std::string& path :
         {std::string("/lessons/") + outside + "/", "/lessons/" + outside.substr(1) + "/",
          std::string("/lessons/../../outside-index/"), std::string("/lessons/video/../../../outside-index/"),
          videoHost + "../../../outside-index/", videoHost + outside.substr(1) + "/"}) {
        auto r = c.Get(path.c_str());
        ASSERT_TRUE(r) << path;
        EXPECT_EQ(r->body.find("OUTSIDE"), std::string::npos) << path;
    }
    // Many ranges in one request are served as one.
    std::string ranges = "bytes=0-99";
    // 201 ranges, most of them the whole file; the body must be no larger than the file, so the
    // ranges are not each sent in turn.
    for (int i = 0; i < 200; ++i)
        ranges += ",0-";
    auto many = c.Get(longPath.c_str(), {{"Range", ranges}});
    ASSERT_TRUE(many);
    EXPECT_LE(many->body.size(), content.size());
    // Plain, encoded and download-path climbs to accounts.db, the bare lessons root and a missing
    // file must all fail. No body may hold the SQLite file header text.
    for (const std::string& path :
         {std::string("/lessons/../accounts.db"), std::string("/lessons/%2e%2e/accounts.db"),
          std::string("/lessons/video/../../accounts.db"), std::string("/download/..%2faccounts.db"),
          std::string("/lessons/"), std::string("/lessons/nothing.pdf"), videoHost + "../../accounts.db",
          videoHost + "%2e%2e/%2e%2e/accounts.db"}) {
        auto r = c.Get(path.c_str());
        ASSERT_TRUE(r) << path;
        EXPECT_NE(r->status, 200) << path;
        EXPECT_EQ(r->body.find("SQLite format"), std::string::npos) << path;
    }
}

} // namespace
