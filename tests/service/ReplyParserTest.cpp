// The web service's replies read from their bytes, without a network.

#include "QtText.h"
#include "ReplyParser.h"
#include "TextCipher.h"

#include <gtest/gtest.h>

using namespace tamvik;

namespace {

// AZEncrypt uses the key of the current second, and its output is ASCII, so Latin-1 carries it
// byte for byte.
QByteArray encipher(const char* text) {
    return fromU16(TWSHelper::AZEncrypt(utf8ToUtf16(text))).toLatin1();
}

} // namespace

TEST(ReplyParser, StatusMessageAndRecordsFromTheBytes) {
    // Cases cover enciphered and plain bodies. A body without a bar is no reply at all, while
    // empty-string data means no list was read and no error occurred.
    const struct {
        const char* name;
        QByteArray body;
        bool enciphered;
        const char* status;
        const char* message;
        int records;  // -1: no record list read
        bool recordError;
    } cases[] = {
        {"records", encipher(R"({"status":"oke","data":[{"a":1},{"a":2}]})") + "|trailer", true, "oke", "", 2, false},
        {"empty data", encipher(R"({"status":"oke","message":"none","data":""})") + "|", true, "oke", "none", -1, false},
        {"error", encipher(R"({"status":"error","message":"Wrong password","data":""})") + "|", true, "error",
         "Wrong password", -1, false},
        {"no bar: no reply", encipher(R"({"status":"oke","data":[]})"), true, "", "", 0, true},
        {"plain", R"({"status":"oke","data":[{"x":"y"}]}|)", false, "oke", "", 1, false},
        {"not json", "garbage|", false, "", "", 0, true},
        {"data not a list", R"({"status":"oke","data":{"a":1}}|)", false, "oke", "", 0, true},
        {"not an object", R"([1,2]|)", false, "", "", 0, true},
    };
    for (const auto& c : cases) {
        const TReply r = parseReply(c.body, c.enciphered);
        EXPECT_EQ(r.content.status, c.status) << c.name;
        EXPECT_EQ(r.content.message, c.message) << c.name;
        // recordsRead is true when a list was parsed and also when reading one failed, as in
        // non-JSON or object-valued data.
        EXPECT_EQ(r.content.recordsRead, c.records >= 0 || c.recordError) << c.name;
        EXPECT_EQ(!r.content.recordError.isEmpty(), c.recordError) << c.name;
        if (c.records >= 0 && !c.recordError) {
            // The record count is checked only where a list was read without error.
            EXPECT_EQ(r.content.records.size(), c.records) << c.name;
        }
    }
}

TEST(ReplyParser, DecodedTextStopsAtTheFirstBar) {
    // The reply ends at the first bar of the raw body, not of the plain text. The bar inside "a|b"
    // is enciphered into alphabet characters, so the decoded text keeps it.
    const TReply r = parseReply(encipher("a|b") + "|more|", true);
    EXPECT_EQ(r.text.decoded, QStringLiteral("a|b"));
    // A plain body is cut at its first bar as well.
    EXPECT_EQ(parseReply("plain|text", false).text.decoded, QStringLiteral("plain"));
    // An empty body decodes to empty text and does not fail.
    EXPECT_TRUE(parseReply("", true).text.decoded.isEmpty());
}
