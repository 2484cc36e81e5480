// The service's pages and replies read by the client's own shell code: the bootstrap
// page reader, the request record, the sign-in reply grammar and the reset-token check.
#include "AccountRequests.h"
#include "Bootstrap.h"
#include "TWebserver.h"
#include "TestServer.h"

#include <QRegularExpression>
#include <QtTest>

using namespace tamvik::shell;
using tamvik::TWebserver;
using tamvik::server::kDemoAccounts;
using tamvik::server::kDemoDocumentPassword;

// Each Qt slot talks to one RunningServer, started in initTestCase and stopped in cleanupTestCase.
// State carries over between slots: the reset in the second slot changes the first demo account's
// password.
class CourseServerShell : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<testsupport::RunningServer> server;
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(server->port); }

    // Adapts baseDecipher to the QString function that applyBootstrapPage takes.
    static QString getdataAwal(const QString& text) {
        return QString::fromStdString(clientside::baseDecipher(text.toStdString()));
    }
    // Ciphers a password the way the client posts it in jovpassword.
    static QString signIn(const QString& password) {
        return QString::fromStdString(clientside::signInCipher(password.toStdString()));
    }
    // Fetches bootstrap page number choice. If the request fails it returns an empty string, which
    // applyBootstrapPage then receives as the page.
    QString page(int choice) {
        httplib::Client c("127.0.0.1", server->port);
        auto res = c.Get(tamvik::server::kBootstrapPaths[static_cast<size_t>(choice)]);
        return res ? QString::fromStdString(res->body) : QString();
    }

private slots:
    void initTestCase() { server = std::make_unique<testsupport::RunningServer>(); }
    void cleanupTestCase() { server.reset(); }

    void bootstrapPagesGiveTheEndpoints() {
        // Each of the three bootstrap pages must apply with the same returned value and give the
        // same paths. Only page 2 differs, with /e404 appended to the base.
        for (int choice = 0; choice < 3; ++choice) {
            Endpoints e;
            QCOMPARE(applyBootstrapPage(page(choice), getdataAwal, e), 20250414);
            QCOMPARE(e.TamAwalan, base() + (choice == 2 ? "/e404" : ""));
            QCOMPARE(e.TamLinkDasar, QString("/api/catalogue"));
            QCOMPARE(e.TamLinkUpdate, QString("/download/tamviksetup.exe"));
            QCOMPARE(e.TamLinkLogin, QString("/api/signin"));
            QCOMPARE(e.TamLinkContent, QString("/api/lesson"));
            QCOMPARE(e.TamGetToken, QString("/api/token"));
            QCOMPARE(e.TamResetPass, QString("/api/reset"));
            QCOMPARE(e.TamAlternatif3, base() + "/lessons/pdf/");
            QCOMPARE(e.TamSql, QString("tamvik-account-request/1"));
        }
    }

    void signInLessonAndResetThroughTheShellCode() {
        Endpoints e;
        // Uses page 1, whose base is the bare server address.
        applyBootstrapPage(page(1), getdataAwal, e);
        TWebserver ws;
        ws.setURL(e.TamAwalan + e.TamLinkLogin);
        const QString email = kDemoAccounts[0].email;
        const QString password = kDemoAccounts[0].password;
        // The first sign-in on this server, so the reported login count is "1". SrvExpired must
        // have the date-and-time layout.
        ServerReply r = GetResponServer(ws.Postjson(MakeJSON("w", email, signIn(password), "PC", e.TamSql)));
        QVERIFY2(r.successful(), qPrintable(r.SrvLink));
        QVERIFY(r.accepted());
        QCOMPARE(r.SrvLoginKe, QString("1"));
        QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$").match(r.SrvExpired).hasMatch());
        QVERIFY(certificateText(email, r.SrvToken).contains("TVK-"));

        // Every refusal reads as refused, with the reason, not as an unreadable reply.
        for (int i = 1; i <= 2; ++i) {
            // Demo accounts 1 and 2 are refused. The refusal still parses, and SrvLink carries the
            // reason.
            r = GetResponServer(ws.Postjson(
                MakeJSON("w", kDemoAccounts[i].email, signIn(kDemoAccounts[i].password), "PC", e.TamSql)));
            QVERIFY(!r.accepted());
            QVERIFY(!r.SrvLink.isEmpty());
        }
        r = GetResponServer(ws.Postjson(MakeJSON("w", email, signIn("wrong-password"), "PC", e.TamSql)));
        QVERIFY(!r.accepted());
        QVERIFY(r.SrvLink.contains("wrong e-mail or password"));

        ws.setURL(e.TamAwalan + e.TamLinkContent);
        // For a lesson request the jovtable field names the lesson. The reply carries the document
        // password and the viewer address.
        r = GetResponServer(ws.Postjson(MakeJSON("Power IC data sheet.pdf", email, signIn(password), "PC", e.TamSql)));
        QCOMPARE(r.FAPPassword, QString(kDemoDocumentPassword));
        QVERIFY(r.SrvLink.endsWith("web/viewer.html?file=../files/power-ic-datasheet.pdf"));
        r = GetResponServer(ws.Postjson(
            MakeJSON("Workbench tour.mp4", kDemoAccounts[1].email, signIn(kDemoAccounts[1].password), "PC", e.TamSql)));
        // The reply parses, but a link of five characters or fewer means there is nothing to open.
        QVERIFY(r.SrvLink.size() <= 5); // refused: nothing to open

        // Token request and reset: the mailed token passes the client's form check.
        ws.setURL(e.TamAwalan + e.TamGetToken);
        // The token request needs only the e-mail. The "123" values fill the password and idpc
        // fields.
        ws.Postjson(MakeJSON("w", email, "123", "123", e.TamSql));
        QString token;
        // Reads every mail in the server's outbox. The last file with a TVK- token wins.
        for (const auto& f : std::filesystem::directory_iterator(server->dir.path() / "outbox")) {
            const auto m = QRegularExpression("TVK-[0-9a-f-]+").match(QString::fromStdString(testsupport::readFile(f.path())));
            if (m.hasMatch())
                token = m.captured();
        }
        QVERIFY(isResetTokenWellFormed(token));
        ws.setURL(e.TamAwalan + e.TamResetPass);
        // The reset posts the new password ciphered as usual, with the mailed token in the idpc
        // field.
        QVERIFY(ws.Postjson(MakeJSON("w", email, signIn("a-new-password"), token, e.TamSql)).contains("Successfully"));
    }
};

QTEST_GUILESS_MAIN(CourseServerShell)
#include "ClientShellTest.moc"
