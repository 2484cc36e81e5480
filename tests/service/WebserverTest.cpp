// The web service client against a real HTTP server on a loopback port.
#include "../support/RecordingServer.h"

#include "QtText.h"
#include "TWebserver.h"
#include "TextCipher.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocale>
#include <QUrlQuery>

using namespace tamvik;
using tamvik::test::RecordingServer;

namespace {

// Builds replies and expected request bodies with the client's own AZE, so no test hard-codes
// cipher text; the result is in the std::string form the server replies with.
std::string cipher(const QString& plain) { return TWebserver::AZE(plain).toStdString(); }

// Every form field "data" of a request body, decoded.
std::vector<QString> dataFields(const std::string& body) {
    std::vector<QString> fields;
    // QUrlQuery parses the form body, and FullyDecoded undoes the percent-encoding, so "%7C" comes
    // back as the bar.
    const QUrlQuery query(QString::fromStdString(body));
    for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded))
        if (name == "data")
            fields.push_back(value);
    return fields;
}

// Each test gets a fresh RecordingServer on its own free port and a TWebserver aimed at that
// server's /sql address.
class Webserver : public ::testing::Test {
protected:
    void SetUp() override {
        setSecondSource([] { return 1; });  // key 8
        // url() with no argument ends in the /sql path.
        client.setURL(QString::fromStdString(server.url()));
    }
    // Puts back the default source so that later suites do not see the replaced one.
    void TearDown() override { resetSecondSource(); }

    // Sends one SQL request and expects it to fail with the given message.
    void expectPostFailure(const QString& expected) {
        // One fixed command is enough here, because only the error message is compared.
        client.SQL() = QStringList{"select 1"};
        try {
            client.Post();
            // Reached only when Post returned instead of throwing.
            ADD_FAILURE() << "no error";
        } catch (const TWebserverError& e) {
            EXPECT_EQ(e.message(), expected);
        }
    }

    // Declared before client, so the server is built first and torn down after the client.
    RecordingServer server;
    TWebserver client;
};

} // namespace

TEST_F(Webserver, PostSendsOneFormFieldWithTheEncipheredCommand) {
    // A reply is cipher text followed by a bar; ThreeRecordsAndTheCursor shows that text after the
    // bar is ignored.
    server.reply(cipher(R"({"status":"oke","message":"","data":""})") + "|");
    client.SQL() = QStringList{"SELECT 1"};
    ASSERT_TRUE(client.Post());

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].contentType, "application/x-www-form-urlencoded");
    // The exact bytes: cipher text (alphanumeric) and the bar, percent-encoded.
    const QString plain = "{\"sqlcommand\":\"SELECT 1 \"}\r\n";
    // Only the bar needs percent-encoding, which is why the cipher text appears unchanged right
    // after "data=".
    EXPECT_EQ(requests[0].body, "data=" + cipher(plain) + "%7C");
    // EncodedSQL holds the same cipher text without the bar.
    EXPECT_EQ(client.EncodedSQL().toStdString(), cipher(plain));
    const auto fields = dataFields(requests[0].body);
    ASSERT_EQ(fields.size(), 1u);
    // chopped(1) drops the trailing bar before deciphering, which gives back the plain command.
    EXPECT_EQ(TWebserver::AZD(fields[0].chopped(1)), plain);
}

TEST_F(Webserver, LineBreaksAndQuotedEqualsAreFlattened) {
    const struct {
        QStringList lines;
        QString command;
    } cases[] = {
        {{"SELECT a", "FROM t"}, "SELECT a FROM t "},
        {{"a\r\nb\rc\nd"}, "a b c d "},
        {{R"(where x"="y)"}, R"(where x":"y )"},
        {{R"(select "q\" from t)"}, R"(select "q\" from t )"},  // sent as typed, not escaped
        {{}, ""},
    };
    // Each line gets one trailing space; CR, LF and CRLF each become one space; an equals sign
    // between quotes becomes a colon; quotes and backslashes pass through as typed; an empty list
    // gives an empty command.
    for (const auto& c : cases) {
        client.SQL() = c.lines;
        // The joined input is printed on a mismatch, so the failing case can be told apart.
        EXPECT_EQ(client.flattenedSQL(), c.command) << c.lines.join("|").toStdString();
    }
}

TEST_F(Webserver, EachRequestPostsOnlyItsOwnField) {
    server.reply(cipher(R"({"status":"oke","message":"","data":""})") + "|");
    client.SQL() = QStringList{"select 1"};
    client.Post();
    // A Postjson between two Posts checks that no earlier field is carried into a later request
    // body.
    client.Postjson(R"({"jovtable":"w","jovpassword":"secret"})");
    client.SQL() = QStringList{"select 2"};
    client.Post();
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    for (const auto& r : requests)
        EXPECT_EQ(dataFields(r.body).size(), 1u) << r.body;
    // The third body holds only the second command, not the first.
    EXPECT_EQ(TWebserver::AZD(dataFields(requests[2].body)[0].chopped(1)), "{\"sqlcommand\":\"select 2 \"}\r\n");
}

TEST_F(Webserver, ThreeRecordsAndTheCursor) {
    // Everything after the first bar is outside the reply and must not break parsing.
    server.reply(cipher(R"({"status":"oke","message":"ok","data":[{"n":"a","v":1},{"n":"b","v":2},{"n":"c","v":3}]})") +
                 "|ignored after the bar");
    client.SQL() = QStringList{"select n, v from t"};
    ASSERT_TRUE(client.Post());
    EXPECT_EQ(client.RecordCount(), 3);
    EXPECT_FALSE(client.isEmpty());
    QStringList names;
    // EoF turns true only once Next moves past the last record; the v field equals each record's
    // 1-based position.
    while (!client.EoF()) {
        names << client.GetString("n");
        EXPECT_EQ(client.GetInteger("v"), names.size());
        client.Next();
    }
    EXPECT_EQ(names, QStringList({"a", "b", "c"}));
    // Next at the end does not wrap around or throw.
    client.Next();  // stays at the end
    EXPECT_TRUE(client.EoF());
    // Reading while past the end throws rather than returning the last record.
    EXPECT_THROW(client.GetString("n"), TWebserverError);
    client.Last();
    EXPECT_EQ(client.GetString("n"), "c");
    client.Prior();
    EXPECT_EQ(client.GetString("n"), "b");
    client.First();
    EXPECT_TRUE(client.BoF());
    // An unknown field name throws even on a valid record.
    EXPECT_THROW(client.GetString("missing"), TWebserverError);
    // JSONString reads a top-level key of the whole reply, not a key of the current record.
    EXPECT_EQ(client.JSONString(client.json(), "message").toStdString(), "ok");
}

TEST_F(Webserver, EmptyDataIsSuccessWithoutRecords) {
    // A previous reply's records must not be readable after an empty one.
    server.reply(cipher(R"({"status":"oke","message":"","data":[{"n":"old"}]})") + "|");
    client.SQL() = QStringList{"select n from t"};
    // This first Post loads one record that the next reply must discard.
    client.Post();
    server.reply(cipher(R"({"status":"oke","message":"none","data":""})") + "|");
    // data given as an empty string rather than an array still counts as success.
    ASSERT_TRUE(client.Post());
    EXPECT_EQ(client.RecordCount(), 0);
    EXPECT_TRUE(client.isEmpty());
    EXPECT_TRUE(client.EoF());
    EXPECT_THROW(client.GetString("n"), TWebserverError);
}

TEST_F(Webserver, FailureRows) {
    const struct {
        const char* name;
        std::string body;
        QString message;
    } cases[] = {
        {"status error", cipher(R"({"status":"error","message":"no such table: x","data":""})") + "|",
         "no such table: x"},
        {"unknown status", cipher(R"({"status":"fine","message":"m","data":""})") + "|", "invalid webservice"},
        {"missing status", cipher(R"({"message":"m","data":""})") + "|", "invalid webservice"},
    };
    // Only "oke" is success; "error" passes the service's message through, while any other value
    // or a missing status becomes "invalid webservice".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.reply(c.body);
        expectPostFailure(c.message);
    }
}

TEST_F(Webserver, UnreadableRepliesFailBeforeTheStatus) {
    const struct {
        const char* name;
        std::string body;
    } cases[] = {
        {"no bar", cipher(R"({"status":"oke","message":"","data":[]})")},
        {"not json", cipher("<html>502 Bad Gateway</html>") + "|"},
        {"data not an array", cipher(R"({"status":"error","message":"m","data":{"a":1}})") + "|"},
        {"plain text", "hello|"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases are a missing bar, text that is not JSON, data that is an object, and a reply
        // that was never enciphered; each must throw.
        server.reply(c.body);
        client.SQL() = QStringList{"select 1"};
        EXPECT_THROW(client.Post(), TWebserverError);
        // A rejected reply leaves no records, even with status "error" and a data object.
        EXPECT_EQ(client.RecordCount(), 0);
    }
}

TEST_F(Webserver, StatusErrorKeepsTheRecordCount) {
    // Unlike an unreadable reply, a status error with an array data keeps its records counted and
    // the deciphered reply available.
    server.reply(cipher(R"({"status":"error","message":"partial","data":[{"a":1},{"a":2}]})") + "|");
    expectPostFailure("partial");
    EXPECT_EQ(client.RecordCount(), 2);
    EXPECT_FALSE(client.DecodedResponse().isEmpty());
}

TEST_F(Webserver, RefusedConnectionFailsWithTheLayersMessage) {
    // closedPort returns a loopback port with no listener, so the connection is refused at once.
    client.setURL(QString("http://127.0.0.1:%1/sql").arg(RecordingServer::closedPort()));
    client.SQL() = QStringList{"select 1"};
    try {
        client.Post();
        FAIL() << "no error";
    } catch (const TWebserverError& e) {
        // The message is a fixed prefix followed by the network layer's own text, so only the
        // prefix and a longer length are checked.
        EXPECT_TRUE(e.message().startsWith("Access to Webservice Failed\r\n")) << e.what();
        EXPECT_GT(e.message().size(), QString("Access to Webservice Failed\r\n").size());
    }
    // Postjson also throws on a network failure, although it returns an empty string for a reply
    // without a bar.
    EXPECT_THROW(client.Postjson("{}"), TWebserverError);
}

TEST_F(Webserver, AHungServiceTimesOutLikeANetworkFailure) {
    // The server waits 1500 ms before answering but the client waits only 200 ms, so the timeout
    // fires first and is reported with the same prefix as a refused connection.
    server.delay(1500);
    server.reply(cipher(R"({"status":"oke","message":"","data":""})") + "|");
    client.setTimeoutMs(200);
    client.SQL() = QStringList{"select 1"};
    try {
        client.Post();
        FAIL() << "no error";
    } catch (const TWebserverError& e) {
        EXPECT_TRUE(e.message().startsWith("Access to Webservice Failed\r\n")) << e.what();
    }
}

TEST_F(Webserver, PostjsonHandsBackTheDecipheredText) {
    const QString reply = R"({"status":"oke","message":"Execute Query Success","data":"a[@]b"})";
    server.reply(cipher(reply) + "|");
    // Surrounding spaces are trimmed and an equals sign between quotes becomes a colon, as in SQL
    // flattening, but no CRLF is appended.
    const QString result = client.Postjson("  {\"jovtable\"=\"w\",\"jovusername\":\"a@b.c\"}  ");
    // Postjson returns the whole deciphered reply unparsed and loads no records from it.
    EXPECT_EQ(result, reply);
    const auto fields = dataFields(server.requests().at(0).body);
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(TWebserver::AZD(fields[0].chopped(1)), "{\"jovtable\":\"w\",\"jovusername\":\"a@b.c\"}");
    EXPECT_EQ(client.RecordCount(), 0);

    server.reply("no bar at all");
    // Without a bar, Postjson returns an empty string instead of throwing.
    EXPECT_EQ(client.Postjson("{}"), "");
}

TEST_F(Webserver, ReplyBytesAreSingleByteCharacters) {
    // A stray non-ASCII byte pair is two characters of cipher text, not one: the pairs
    // after it keep their places.
    server.reply("081h\xC3\xA9" "1i|");
    EXPECT_EQ(client.Postjson("{}"), QString("a") + QChar(0xFFFF - 8) + "b");
}

TEST_F(Webserver, WithoutEncryptionTextTravelsPlain) {
    // With encryption off, the reply is read as plain JSON and the request field carries plain
    // text, still ending in CRLF and the bar.
    client.SetEncrypt(false);
    server.reply(std::string(R"({"status":"oke","message":"","data":[{"text":"abc"}]})") + "|");
    // TripleMd5 sends a triple md5 select on the quoted text and returns the text field of the
    // first record.
    EXPECT_EQ(client.TripleMd5("pw"), "abc");
    EXPECT_EQ(dataFields(server.requests().at(0).body).at(0),
              "{\"sqlcommand\":\"select md5(md5(md5(\"pw\"))) as text \"}\r\n|");
}

TEST_F(Webserver, FloatsAndDatesReadUnderTheUsersLocale) {
    server.reply(cipher(R"({"status":"oke","message":"","data":[{"f":"1234.5","n":1234.5,"x":"abc","d":"2024-03-05","t":"2024-03-05 07:08:09"}]})") +
                 "|");
    client.SQL() = QStringList{"select 1"};
    client.Post();
    // The default locale is saved so it can be restored before the date checks and before later
    // tests.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // GetFloat parses string and number fields the same way under any default locale; non-numeric
    // text gives 0.
    EXPECT_DOUBLE_EQ(client.GetFloat("f"), 1234.5);
    EXPECT_DOUBLE_EQ(client.GetFloat("n"), 1234.5);
    EXPECT_DOUBLE_EQ(client.GetFloat("x"), 0.0);
    // GetDecimal formats with the default locale: under German, 1234.5 with two places becomes
    // "1.234,50".
    EXPECT_EQ(client.GetDecimal("f", 2), "1.234,50");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_DOUBLE_EQ(client.GetFloat("f"), 1234.5);
    EXPECT_EQ(client.GetDecimal("f", 1), "1,234.5");
    QLocale::setDefault(previous);
    // A date in year-month-day text parses; text that is not a date gives an invalid QDate.
    EXPECT_EQ(client.GetDate("d"), QDate(2024, 3, 5));
    EXPECT_FALSE(client.GetDate("x").isValid());
    EXPECT_EQ(client.GetDateTime("t"), QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)));
    // GetInteger of non-numeric text gives 0, just as GetFloat does.
    EXPECT_EQ(client.GetInteger("x"), 0);
}

// Numbers come back as the text they had in the reply, not as a double's rendering.
TEST_F(Webserver, NumbersReadAsTheirReplyText) {
    // Adjacent raw literals form one reply; the second record has spaces around its colon and
    // comma and an array value.
    server.reply(cipher(R"({"status":"oke","message":"","data":[)"
                        R"({"a":1234.50,"b":12345678901234567890,"c":-0.0,"d":1E3,"s":"1234.50","n":null},)"
                        R"({"a" : 7 , "b":[1.10]}]})") +
                 "|");
    client.SQL() = QStringList{"select 1"};
    client.Post();
    const struct {
        const char* field;
        const char* text;
    } first[] = {{"a", "1234.50"}, {"b", "12345678901234567890"}, {"c", "-0.0"}, {"d", "1E3"},
                 {"s", "1234.50"}, {"n", "null"}};
    // Each value keeps its spelling from the reply: trailing zeros, the exponent, the negative
    // zero and null.
    for (const auto& c : first)
        EXPECT_EQ(client.GetString(c.field), c.text) << c.field;
    EXPECT_EQ(client.GetInteger("b"), 0);  // too large for an integer
    const QLocale previous;
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(client.GetDecimal("a", 2), "1,234.50");  // with the thousands separator
    QLocale::setDefault(previous);
    // Next moves to the second record, whose values must come from that record's own text.
    client.Next();
    EXPECT_EQ(client.GetString("a"), "7");
    EXPECT_EQ(client.GetString("b"), "[1.1]");  // inside an array: the value's own text
}

TEST_F(Webserver, OnLogSeesEachDecipheredReply) {
    QStringList logs;
    // The callback gets the client and the deciphered reply text, once per Post.
    client.setOnLog([&](TWebserver*, const QString& log) { logs << log; });
    server.reply(cipher(R"({"status":"oke","message":"","data":""})") + "|");
    client.SQL() = QStringList{"select 1"};
    client.Post();
    // The log holds the plain reply, without cipher text or the bar.
    EXPECT_EQ(logs, QStringList({R"({"status":"oke","message":"","data":""})"}));
}

int main(int argc, char** argv) {
    // Created before any test runs, so every test runs with a Qt application present for its whole
    // length.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
