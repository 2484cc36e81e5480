/*
 * Tests the course server's wire format against the client-side helpers: form fields, the SQL
 * envelope, enciphered replies, ASCII-only JSON, the client's request record and the sign-in
 * cipher. A fixture builds a catalogue, an SQL guard on the same database file, an account store
 * with a cheap hash cost, and a service in one temporary folder before each bootstrap test. Those
 * tests check that the client reads back every endpoint, key and alphabet from each bootstrap
 * page.
 */
#include "ClientSide.h"
#include "DeploymentKeys.h"
#include "Json.h"
#include "ServerCipher.h"
#include "Service.h"
#include "TestSupport.h"
#include "Wire.h"

#include <gtest/gtest.h>

using namespace tamvik::server;

namespace {

TEST(CourseServerWire, LastDataFieldWinsAndIsUrlDecoded) {
    // When a field repeats, the last one wins, and %7C decodes to "|".
    EXPECT_EQ(lastFormField("data=first%7C&data=second%7C", "data"), "second|");
    // '+' decodes to a blank, while %2B stays a literal plus.
    EXPECT_EQ(lastFormField("other=1&data=a+b%2Bc", "data"), "a b+c");
    // A name without '=' gives an empty value, which is different from the nullopt returned for
    // absence.
    EXPECT_EQ(lastFormField("data", "data"), "");
    // Names must match whole: neither "dat" nor "datas" counts as "data".
    EXPECT_FALSE(lastFormField("dat=1&datas=2", "data"));
    EXPECT_FALSE(lastFormField("", "data"));
}

TEST(CourseServerWire, SqlEnvelopeKeepsRawQuotesAndBackslashes) {
    struct Case {
        std::string envelope;
        std::optional<std::string> sql;
    };
    // The SQL is taken raw up to the quote that closes the envelope, keeping inner quotes, braces
    // and backslashes unescaped. Text before the opening brace or after the closing one, a
    // different key, or an unclosed string all give nullopt.
    const Case cases[] = {
        {"{\"sqlcommand\":\"SELECT 1 \"}\r\n", "SELECT 1 "},
        {"{\"sqlcommand\":\"select md5(md5(md5(\"a\"}\\b\"))) as text \"}\r\n",
         "select md5(md5(md5(\"a\"}\\b\"))) as text "},
        {"{\"sqlcommand\":\"\"}", ""},
        {"{\"sql\":\"SELECT 1\"}", std::nullopt},
        {"{\"sqlcommand\":\"SELECT 1", std::nullopt},
        {"junk{\"sqlcommand\":\"SELECT 1\"}", std::nullopt},
        {"{\"sqlcommand\":\"SELECT 1\"}junk", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(extractSqlCommand(c.envelope), c.sql) << c.envelope;
}

TEST(CourseServerWire, RepliesRoundTripThroughTheClientsTransportCipher) {
    const std::string reply = "{\"status\":\"oke\",\"message\":\"x\",\"data\":\"\"}";
    // The transport key depends on the clock's second, so a fixed second source makes each body
    // reproducible. These seconds cover both ends and the middle of a minute.
    for (int second : {0, 1, 37, 59}) {
        tamvik::setSecondSource([second] { return second; });
        const std::string body = encipherReply(reply);
        // Every enciphered body ends with the bar that terminates it.
        EXPECT_EQ(body.back(), '|');
        EXPECT_EQ(clientside::readReply(body), reply);
        // And the other way: what the client posts, the service reads.
        EXPECT_EQ(decipherField(clientside::transport("SELECT \xC3\xA9") + "|"), "SELECT \xC3\xA9");
    }
    // The second source is global, so it is restored here, or later tests would keep second 59.
    tamvik::resetSecondSource();
}

TEST(CourseServerWire, JsonWriterIsPureAscii) {
    EXPECT_EQ(jsonString("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\n\\u0001\"");
    EXPECT_EQ(jsonString("\xC3\xA9\xE0\xB8\x81\xF0\x9F\x98\x80"), "\"\\u00e9\\u0e01\\ud83d\\ude00\"");
    // DEL is escaped as well, so the output holds printable ASCII only.
    EXPECT_EQ(jsonString("\x7F"), "\"\\u007f\"");
}

TEST(CourseServerWire, ReadsTheClientsRequestRecord) {
    const std::string rec = clientside::record("Lesson \xC3\xA9.pdf", "a@b.c", "p\"w\\", "123", "tag");
    const auto m = parseFlatObject(rec);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->at("jovtable"), "Lesson \xC3\xA9.pdf");
    EXPECT_EQ(m->at("jovpassword"), "p\"w\\");
    EXPECT_EQ(m->at("jovsql"), "tag");
    // An unclosed object, trailing text and a top-level array are all rejected.
    EXPECT_FALSE(parseFlatObject("{\"a\":\"b\""));
    EXPECT_FALSE(parseFlatObject("{\"a\":\"b\"} x"));
    EXPECT_FALSE(parseFlatObject("[1]"));
    // Numbers and nested objects or arrays are skipped, even one holding "}" inside a string. An
    // escaped surrogate pair decodes to one four-byte UTF-8 character.
    EXPECT_EQ(parseFlatObject("{\"n\":12,\"o\":{\"x\":[1,\"}\"]},\"s\":\"\\ud83d\\ude00\"}")->at("s"), "\xF0\x9F\x98\x80");
}

TEST(CourseServerWire, SignInCipherMatchesTheClients) {
    for (const std::string pw : {"Repair-Bench-2026", "p\xC3\xA4ss w\"rd", ""})
        EXPECT_EQ(signInDecipher(clientside::signInCipher(pw)), pw);
}

// What the check lets through is exactly what survives the client's sign-in cipher.
TEST(CourseServerWire, PasswordCheckMatchesWhatTheSignInCipherCarries) {
    // 2916 is 54 * 54. A code unit plus the sign-in key must stay below it, so limit is the first
    // unit the cipher cannot carry.
    EXPECT_EQ(signInCarryLimit(), 2916 - tamvik::keys::signInKey());
    const int limit = signInCarryLimit();
    auto text = [](std::u16string units) { return tamvik::utf16ToUtf8(units); };
    // Cases: limit - 1 passes and limit is refused. Katakana and an emoji lie above the limit. A
    // stray 0xFF byte is reported as U+FFFD, the replacement character.
    const struct {
        std::string password;
        std::optional<char32_t> refused;
    } cases[] = {
        {"Repair-Bench-2026", std::nullopt},
        {text(u"p\u00e4ss \u0416\u05d0\u0627"), std::nullopt}, // Latin, Cyrillic, Hebrew, Arabic
        {text(std::u16string(1, char16_t(limit - 1))), std::nullopt},
        {text(u"ab" + std::u16string(1, char16_t(limit))), char32_t(limit)},
        {text(u"\u30d1\u30b9"), U'\u30d1'},                       // Katakana
        {text(u"x\U0001F600"), U'\U0001F600'},                     // an emoji: two code units
        {"bad \xff byte", U'\uFFFD'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        EXPECT_EQ(firstCharacterSignInCannotCarry(c.password), c.refused);
        // The check and the cipher must agree both ways: an accepted password round-trips, and a
        // refused one does not.
        const bool roundTrips = signInDecipher(clientside::signInCipher(c.password)) == c.password;
        EXPECT_EQ(roundTrips, !c.refused.has_value());
    }
}

TEST(CourseServerWire, ServerCipherKeepsAsciiExact) {
    std::string all;
    for (int c = 1; c < 128; ++c)
        all.push_back(static_cast<char>(c));
    // Each of the ASCII units 1 to 127 becomes exactly two characters, none of them the '|'
    // terminator, and decodes back exactly.
    const std::string enc = settingsEncipher(all, cipher::kServerAlphabet, cipher::kServerKey);
    EXPECT_EQ(enc.size(), 2 * all.size());
    EXPECT_EQ(enc.find('|'), std::string::npos);
    EXPECT_EQ(settingsDecipher(enc, cipher::kServerAlphabet, cipher::kServerKey), all);
}

class CourseServerBootstrap : public ::testing::Test {
protected:
    void SetUp() override {
        catalogue = std::make_unique<CatalogueDb>(dir.str("catalogue.db"), true);
        guard = std::make_unique<SqlGuard>(dir.str("catalogue.db"));
        HashCost cost;
        // One pass over 64 KiB keeps password hashing fast enough for tests.
        cost.passes = 1;
        cost.memoryBytes = 64 * 1024;
        accounts = std::make_unique<AccountStore>(dir.str("accounts.db"), cost);
        config.publicBase = "http://127.0.0.1:40123";
        config.buildNumber = "20991231";
        service = std::make_unique<CourseService>(config, *catalogue, *guard, *accounts, nullptr);
    }
    testsupport::TempDir dir;
    ServiceConfig config;
    std::unique_ptr<CatalogueDb> catalogue;
    std::unique_ptr<SqlGuard> guard;
    std::unique_ptr<AccountStore> accounts;
    std::unique_ptr<CourseService> service;
};

TEST_F(CourseServerBootstrap, ClientReadsEveryEndpointOfEachPage) {
    for (auto choice : {ServerChoice::Asia, ServerChoice::Global, ServerChoice::Emergency}) {
        SCOPED_TRACE(static_cast<int>(choice));
        const std::string page = service->bootstrapPage(choice);
        const auto e = clientside::parseBootstrap(page);
        ASSERT_TRUE(e.applied) << page;
        EXPECT_EQ(e.inVersion, 20991231);
        const bool alt = choice == ServerChoice::Emergency;
        // Only the Emergency choice adds /e404 to the base.
        EXPECT_EQ(e.base, alt ? "http://127.0.0.1:40123/e404" : "http://127.0.0.1:40123");
        EXPECT_EQ(e.sqlPath, config.sqlPath);
        EXPECT_EQ(e.updatePath, config.updatePath);
        EXPECT_EQ(e.signInPath, config.signInPath);
        EXPECT_EQ(e.contentPath, config.contentPath);
        EXPECT_EQ(e.tokenPath, config.tokenPath);
        EXPECT_EQ(e.resetPath, config.resetPath);
        EXPECT_EQ(e.sql, config.accountTag);
        EXPECT_EQ(e.key, cipher::kServerKey);
        EXPECT_EQ(e.alphabet, std::string(cipher::kServerAlphabet.begin(), cipher::kServerAlphabet.end()));
        // The three content hosts are the public base plus lessons/video/, lessons/web/ and
        // lessons/pdf/, in that order.
        EXPECT_EQ(e.hosts[0], "http://127.0.0.1:40123/lessons/video/");
        EXPECT_EQ(e.hosts[1], "http://127.0.0.1:40123/lessons/web/");
        EXPECT_EQ(e.hosts[2], "http://127.0.0.1:40123/lessons/pdf/");
        // The text "E404" appears in the page only for the Emergency choice.
        EXPECT_EQ(page.find("E404") != std::string::npos, alt);
    }
}

TEST_F(CourseServerBootstrap, PageShape) {
    const std::string page = service->bootstrapPage(ServerChoice::Global);
    EXPECT_EQ(page.rfind("{\"status\":\"oke\",\"message\":\"", 0), 0u);
    EXPECT_EQ(page.substr(page.size() - 2), "\"}");
    // 27 is the length of the prefix {"status":"oke","message":" and 29 adds the closing "} to it,
    // so this substring is the message value alone.
    const std::string plain = clientside::baseDecipher(page.substr(27, page.size() - 29));
    EXPECT_EQ(plain, service->bootstrapItems());
    // The plain items are 13 bar-separated fields, and the first is the build number.
    EXPECT_EQ(clientside::splitAll(plain, "|").size(), 13u);
    EXPECT_EQ(clientside::splitAll(plain, "|")[0], "20991231");
}

} // namespace
