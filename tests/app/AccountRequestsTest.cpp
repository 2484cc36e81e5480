/*
 * Checks the helpers that build service requests and read service replies by feeding them fixed
 * strings and comparing exact results. MakeJSON must give ASCII-only JSON that Qt can parse back,
 * and GetFormatJam turns a fourteen-digit stamp into a date and time. GetResponServer splits the
 * data text of a reply at "[@]" into the six ServerReply items, and throws ReplyError when fewer
 * are present. The last tests pin certificateText, isResetTokenWellFormed and serverLabel to their
 * exact outputs.
 */
#include "AccountRequests.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

using namespace tamvik::shell;

TEST(MakeJSON, MembersInArgumentOrderAndAsciiOnly) {
    const QString json = MakeJSON("w", "a@b.c", "XyZ\u00e9", "123", "select \"x\"\n");
    EXPECT_EQ(json, "{\"jovtable\":\"w\",\"jovusername\":\"a@b.c\",\"jovpassword\":\"XyZ\\u00E9\","
                    "\"jovidpc\":\"123\",\"jovsql\":\"select \\\"x\\\"\\u000A\"}");
    // Parsing the text back shows that the escapes restore the original characters; toLatin1 loses
    // nothing because the output is ASCII only.
    const QJsonObject o = QJsonDocument::fromJson(json.toLatin1()).object();
    EXPECT_EQ(o.value("jovpassword").toString(), "XyZ\u00e9");
    EXPECT_EQ(o.value("jovsql").toString(), "select \"x\"\n");
}

// Characters fill the slots of "YYYY-MM-DD hh:mm:ss" by position, so "202" keeps all the
// separators as "202-- ::" and digits past the fourteenth are dropped. The empty input and the
// two-character input give empty text.
TEST(GetFormatJam, SplitsFourteenDigits) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"20250414093007", "2025-04-14 09:30:07"},
        {"", ""},
        {"20", ""},
        {"202", "202-- ::"},
        {"20250414", "2025-04-14 ::"},
        {"2025041409300799", "2025-04-14 09:30:07"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetFormatJam(c.in), c.out) << c.in;
}

namespace {
// Wraps a data text in the reply of a successful query: status "oke", message "Execute Query
// Success" and the text as "data".
QString reply(const QString& data) {
    return "{\"status\":\"oke\",\"message\":\"Execute Query Success\",\"data\":\"" + data + "\"}";
}
} // namespace

// Each item is trimmed, and items 1 and 2 pass through the time formatting. There is no "[0]" in
// the first item, so FAPPassword stays empty, and a login count of 7 is both accepted and
// successful.
TEST(GetResponServer, SixItemsOfAnAcceptedSignIn) {
    const ServerReply r = GetResponServer(
        reply(" Login Successfully [@]20250101120000[@] 20261231235959 [@] 7 [@]1[@]tok-123 "));
    EXPECT_EQ(r.SrvLink, "Login Successfully");
    EXPECT_EQ(r.SrvTerakhirLogin, "2025-01-01 12:00:00");
    EXPECT_EQ(r.SrvExpired, "2026-12-31 23:59:59");
    EXPECT_EQ(r.SrvLoginKe, "7");
    EXPECT_EQ(r.SrvAktif, "1");
    EXPECT_EQ(r.SrvToken, "tok-123");
    EXPECT_EQ(r.FAPPassword, "");
    EXPECT_TRUE(r.accepted());
    EXPECT_TRUE(r.successful());
}

// The first item splits at "[0]": the trimmed text before it is SrvLink and the first trimmed
// piece after it is FAPPassword. Any later pieces are ignored, so "p2" is lost.
TEST(GetResponServer, DocumentPasswordAfterTheMarker) {
    const struct {
        const char* item0;
        const char* link;
        const char* password;
    } cases[] = {
        {" https://host/x.pdf [0] abc ", "https://host/x.pdf", "abc"},
        {"msg[0]", "msg", ""},
        {"msg[0]p1[0]p2", "msg", "p1"},
        {"[0]pw", "", "pw"},
    };
    for (const auto& c : cases) {
        const ServerReply r = GetResponServer(reply(QString(c.item0) + "[@]1[@]2[@]3[@]4[@]5"));
        EXPECT_EQ(r.SrvLink, c.link) << c.item0;
        EXPECT_EQ(r.FAPPassword, c.password) << c.item0;
    }
}

// "\r\n" and a lone "\r" each act as one break, so the items read a/b, 1, 2, 3, 4 and 5. "2" is as
// short as "1", so Expired is empty too.
TEST(GetResponServer, EscapesAndLineBreaksOfTheDataText) {
    // Backslashes go, a quote before a closing brace goes, and line breaks split items.
    const ServerReply r = GetResponServer(reply("a\\/b[@]1\r\n2[@]3\r4[@]5"));
    EXPECT_EQ(r.SrvLink, "a/b");
    EXPECT_EQ(r.SrvTerakhirLogin, "");  // "1" is too short for a time
    EXPECT_EQ(r.SrvExpired, "");
    EXPECT_EQ(r.SrvLoginKe, "3");
    EXPECT_EQ(r.SrvAktif, "4");
    EXPECT_EQ(r.SrvToken, "5");
}

// A count of "0" makes accepted() false. The status the caller shows is the link and the formatted
// last login joined by a space, as the end-to-end refused sign-ins check.
TEST(GetResponServer, RefusedSignInHasCountZero) {
    const ServerReply r = GetResponServer(reply("Wrong password[@]20250101120000[@] [@]0[@]0[@]-"));
    EXPECT_FALSE(r.accepted());
    EXPECT_EQ(r.SrvLink + " " + r.SrvTerakhirLogin, "Wrong password 2025-01-01 12:00:00");
}

// Without the success markers nothing is parsed and nothing is thrown. An empty count still reads
// as accepted, unlike "0" above, while successful() is false.
TEST(GetResponServer, RepliesWithoutTheMarkersLeaveEverythingEmpty) {
    for (const QString& text : {QString(), QString("{\"status\":\"error\",\"data\":\"a[@]b[@]c[@]d[@]e[@]f\"}"),
                                QString("Execute Query Success but no payload")}) {
        const ServerReply r = GetResponServer(text);
        EXPECT_TRUE(r.SrvLink.isEmpty() && r.SrvLoginKe.isEmpty() && r.SrvToken.isEmpty()) << text.toStdString();
        EXPECT_TRUE(r.accepted());  // the caller goes on with empty values
        EXPECT_FALSE(r.successful());
    }
}

// Five items, or a reply that only ends with a break, throw ReplyError. A single space keeps the
// sixth item alive, and empty items in the middle still count.
TEST(GetResponServer, FewerThanSixItemsIsAnError) {
    EXPECT_THROW(GetResponServer(reply("a[@]b[@]c[@]d[@]e")), ReplyError);
    EXPECT_THROW(GetResponServer(reply("a[@]b[@]c[@]d[@]e\r\n")), ReplyError);
    EXPECT_THROW(GetResponServer("Execute Query Success, data missing"), ReplyError);
    // A line break ends a line: an empty sixth item at the very end is no line at all.
    EXPECT_THROW(GetResponServer(reply("a[@]b[@]c[@]d[@]e[@]")), ReplyError);
    EXPECT_NO_THROW(GetResponServer(reply("a[@]b[@]c[@]d[@]e[@] ")));
    EXPECT_NO_THROW(GetResponServer(reply("a[@][@]c[@]d[@]e[@]f")));  // empty items inside count
}

// A 32-character token shows only its first 11 characters, and a short token shows in full, after
// the trimmed e-mail and "  |  ". Tokens of 33 and 44 characters give empty text, and anything
// past the 44th character is shown alone.
TEST(CertificateText, TokenLengthChoosesTheForm) {
    const QString t32(32, 'k');
    EXPECT_EQ(certificateText("  a@b.c ", t32), "a@b.c  |  kkkkkkkkkkk");
    EXPECT_EQ(certificateText("a@b.c", "short"), "a@b.c  |  short");
    EXPECT_EQ(certificateText("a@b.c", QString(33, 'k')), "");
    EXPECT_EQ(certificateText("a@b.c", QString(44, 'k')), "");
    EXPECT_EQ(certificateText("a@b.c", QString(44, 'k') + "CERT-1"), "CERT-1");
    EXPECT_EQ(certificateText("   ", ""), "  |  ");
}

// With a trailing "-", total lengths 72 and 85 and exactly 14 pass, while 71, 86 and 13 fail.
// Dashless tokens and the empty token fail.
TEST(ResetToken, AcceptedForms) {
    const struct {
        QString token;
        bool ok;
    } cases[] = {
        {QString(71, 'a') + "-", true}, {QString(70, 'a') + "-", false}, {QString(84, 'a') + "-", true},
        {QString(85, 'a') + "-", false}, {QString(72, 'a'), false},     {QString(13, 'a') + "-", true},
        {QString(12, 'a') + "-", false}, {QString(14, 'a'), false},     {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isResetTokenWellFormed(c.token), c.ok) << c.token.size();
}

// None gives empty text, and the other choices give the bracketed label that the end-to-end test
// finds at the end of the window title.
TEST(ServerLabel, OnePerChoice) {
    EXPECT_EQ(serverLabel(ServerChoice::Asia), "[SERVER ASIA]");
    EXPECT_EQ(serverLabel(ServerChoice::Global), "[SERVER GLOBAL]");
    EXPECT_EQ(serverLabel(ServerChoice::Emergency), "[SERVER EMERGENCY]");
    EXPECT_EQ(serverLabel(ServerChoice::None), "");
}
