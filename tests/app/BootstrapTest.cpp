/*
 * Tests applyBootstrapPage, which reads a bootstrap page into Endpoints and returns the build
 * number, or 0 when the page is refused or incomplete. The helpers build pages the way the tests
 * expect a server to: nine items are ciphered with a server alphabet and key, and the whole
 * "|"-joined list is then ciphered with the deployment's base alphabet and key. An optional
 * alternative part travels in a status that starts with "E404". The tests cover a full page, the
 * default key, alternative addresses, early stops and pages that must leave earlier values alone.
 */
#include "Bootstrap.h"

#include "DeploymentKeys.h"
#include "QtText.h"
#include "TextCipher.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace tamvik;
using namespace tamvik::shell;

namespace {

// The page carries this alphabet and key as plain items 10 and 9. The round trip in the first test
// shows that Endpoints ciphers with them afterwards.
const QString kServerAlphabet = "QWERTYUIOPASDFGHJKLZXCVBNMqwertyuiopasdfghjklzxcvbnm0123456789";
constexpr int kServerKey = 1500;

// Each helper uses a fresh cipher because TEncryptCipher keeps the alphabet of its last call.
QString baseEncrypt(const QString& s) {
    TEncryptCipher c;
    return fromU16(c.Encrypt(toU16(s), keys::baseAlphabet(), keys::baseKey()));
}
QString baseDecrypt(const QString& s) {
    TEncryptCipher c;
    return fromU16(c.Decrypt(toU16(s), keys::baseAlphabet(), keys::baseKey()));
}
// The key is a parameter so that a page can be built for the empty-key case, which is read with
// 186.
QString serverEncrypt(const QString& s, int key = kServerKey) {
    TEncryptCipher c;
    return fromU16(c.Encrypt(toU16(s), toU16(kServerAlphabet), key));
}

// The thirteen plain items of a deployment.
QStringList plainItems(const QString& build = "20250501") {
    // Index 0 is the build, 1 the base address, 2 to 7 the paths, 8 an unused slot, 9 the key, 10
    // the alphabet, 11 the SQL and 12 three hosts joined by "[0]".
    return {build,
            "http://127.0.0.1:8787",
            "/api/sql",
            "/files/tamviksetup.bin",
            "/api/login",
            "/api/content",
            "/api/token",
            "/api/reset",
            "unused",
            QString::number(kServerKey),
            kServerAlphabet,
            "select * from accounts where email = ?",
            "http://video.host[0]http://web.host[0]http://pdf.host"};
}

QString page(QStringList items, const QString& alternative = QString(), int key = kServerKey) {
    // Build, unused slot, key and alphabet stay plain, so the key and alphabet can be read before
    // the other items are deciphered.
    for (int i : {1, 2, 3, 4, 5, 6, 7, 11, 12})
        if (i < items.size())
            items[i] = serverEncrypt(items[i], key);
    // A null alternative gives status "oke". Otherwise the status is "E404" followed by the
    // base-ciphered alternative text.
    QString body = "{\"status\":\"";
    if (!alternative.isNull())
        body += "E404" + baseEncrypt(alternative);
    else
        body += "oke";
    return body + "\",\"message\":\"" + baseEncrypt(items.join('|')) + "\"}";
}

} // namespace

TEST(Bootstrap, FullPageFillsEveryEndpoint) {
    Endpoints e;
    // The result is item 0 read as a number.
    EXPECT_EQ(applyBootstrapPage(page(plainItems()), baseDecrypt, e), 20250501);
    EXPECT_EQ(e.TamAwalan, "http://127.0.0.1:8787");
    EXPECT_EQ(e.TamLinkDasar, "/api/sql");
    EXPECT_EQ(e.TamLinkUpdate, "/files/tamviksetup.bin");
    EXPECT_EQ(e.TamLinkLogin, "/api/login");
    EXPECT_EQ(e.TamLinkContent, "/api/content");
    EXPECT_EQ(e.TamGetToken, "/api/token");
    EXPECT_EQ(e.TamResetPass, "/api/reset");
    EXPECT_EQ(e.TamKey, kServerKey);
    EXPECT_EQ(e.TamChar, kServerAlphabet);
    EXPECT_EQ(e.TamSql, "select * from accounts where email = ?");
    EXPECT_EQ(e.TamAlternatif1, "http://video.host");
    EXPECT_EQ(e.TamAlternatif2, "http://web.host");
    EXPECT_EQ(e.TamAlternatif3, "http://pdf.host");
    EXPECT_EQ(GetdataAsli(e, SetdataAsli(e, "round trip")), "round trip");
}

// An empty key item makes the reader use 186, so the page must be server-ciphered with 186 for the
// paths to come out right.
TEST(Bootstrap, EmptyKeyItemMeans186) {
    QStringList items = plainItems();
    items[9] = "";
    Endpoints e;
    EXPECT_EQ(applyBootstrapPage(page(items, QString(), 186), baseDecrypt, e), 20250501);
    EXPECT_EQ(e.TamKey, 186);
    EXPECT_EQ(e.TamLinkLogin, "/api/login");
}

// Pieces split at "[0]" and are trimmed, then map to base, video, web and pdf. A piece replaces
// its endpoint only if it is longer than five characters, so " abcde " and "x" leave the old
// values.
TEST(Bootstrap, AlternativePartReplacesOnlyValuesLongerThanFive) {
    Endpoints e;
    EXPECT_EQ(applyBootstrapPage(page(plainItems(), " abcde [0]http://alt.video[0]x[0]http://alt.pdf "), baseDecrypt, e),
              20250501);
    EXPECT_EQ(e.TamAwalan, "http://127.0.0.1:8787");  // exactly 5 characters: kept
    EXPECT_EQ(e.TamAlternatif1, "http://alt.video");
    EXPECT_EQ(e.TamAlternatif2, "http://web.host");
    EXPECT_EQ(e.TamAlternatif3, "http://alt.pdf");

    Endpoints f;
    // "abcdef" has six characters and replaces the base address; the empty pieces change nothing.
    applyBootstrapPage(page(plainItems(), "abcdef[0][0][0]"), baseDecrypt, f);
    EXPECT_EQ(f.TamAwalan, "abcdef");
}

// Three pieces make the reader return 0 before it reads the main part, so the earlier base address
// survives.
TEST(Bootstrap, AlternativePartWithTooFewPiecesStopsBeforeTheMainPart) {
    Endpoints e;
    e.TamAwalan = "previous";
    EXPECT_EQ(applyBootstrapPage(page(plainItems(), "http://alt.base[0]h1[0]h2"), baseDecrypt, e), 0);
    EXPECT_EQ(e.TamAwalan, "previous");
    // Without "[0]" the alternative part is ignored.
    EXPECT_EQ(applyBootstrapPage(page(plainItems(), "http://alt.base"), baseDecrypt, e), 20250501);
}

// Each of these pages returns 0 and keeps every earlier field. no20 strips "20" from every plain
// item, including the build, so the deciphered main text holds no "20" at all.
TEST(Bootstrap, PagesThatChangeNothing) {
    Endpoints before;
    before.TamAwalan = "kept";
    before.TamKey = 5;
    QStringList no20 = plainItems("1");
    for (QString& s : no20)
        s.replace("20", "");
    const QString pages[] = {
        QString(),                                    // failed fetch
        "<html>404 Not Found</html>",                 // no main part
        page(no20),                                   // deciphered text without "20"
        "{\"status\":\"oke\",\"message\":\"\"}",      // empty main part
    };
    for (const QString& p : pages) {
        Endpoints e = before;
        EXPECT_EQ(applyBootstrapPage(p, baseDecrypt, e), 0) << p.toStdString();
        EXPECT_EQ(e.TamAwalan, "kept");
        EXPECT_EQ(e.TamKey, 5);
    }
}

// Fields are set in item order as they are read, so a page that stops early returns 0 but keeps
// what it already set. With only two hosts, the first host is still assigned.
TEST(Bootstrap, ShortPageKeepsWhatWasAssigned) {
    QStringList items = plainItems();
    items.removeLast();  // 12 items: the hosts are missing
    Endpoints e;
    EXPECT_EQ(applyBootstrapPage(page(items), baseDecrypt, e), 0);
    EXPECT_EQ(e.TamAwalan, "http://127.0.0.1:8787");
    EXPECT_EQ(e.TamSql, "select * from accounts where email = ?");
    EXPECT_EQ(e.TamAlternatif1, "");

    QStringList twoHosts = plainItems();
    twoHosts[12] = "http://video.host[0]http://web.host";
    Endpoints f;
    EXPECT_EQ(applyBootstrapPage(page(twoHosts), baseDecrypt, f), 0);
    EXPECT_EQ(f.TamAlternatif1, "http://video.host");
}

// A build item that is not a number gives 0, but the other items are still applied.
TEST(Bootstrap, NonNumericBuildGivesZero) {
    Endpoints e;
    EXPECT_EQ(applyBootstrapPage(page(plainItems("build-2025")), baseDecrypt, e), 0);
    EXPECT_EQ(e.TamLinkLogin, "/api/login");
}
