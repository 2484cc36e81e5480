// The service as the client's own web service client (TWebserver) sees it.
#include "TWebserver.h"
#include "TestServer.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

using tamvik::TWebserver;
using tamvik::TWebserverError;
using namespace tamvik::server;

// Each Qt slot talks to its own RunningServer through TWebserver, started in initTestCase and
// stopped in cleanupTestCase.
class CourseServerClient : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<testsupport::RunningServer> server;
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(server->port); }

    // Builds the request record with QJsonObject and TWebserver::JSONText. The password field
    // holds the sign-in cipher of the password, and jovsql is fixed.
    static QString record(const QString& table, const QString& user, const QString& password, const QString& idpc) {
        QJsonObject o;
        o.insert("jovtable", table);
        o.insert("jovusername", user);
        o.insert("jovpassword", QString::fromStdString(clientside::signInCipher(password.toStdString())));
        o.insert("jovidpc", idpc);
        o.insert("jovsql", "tamvik-account-request/1");
        return TWebserver::JSONText(o);
    }

private slots:
    void initTestCase() { server = std::make_unique<testsupport::RunningServer>(); }
    void cleanupTestCase() { server.reset(); }

    // The catalogue holds 20 rows, ordered by the first four columns. The same component is then
    // reused for a count by clearing its SQL text first.
    void catalogueQueryGivesRecords() {
        TWebserver ws;
        ws.setURL(base() + "/api/catalogue");
        ws.SQL() << "SELECT ebook1,ebook2,ebook3,ebook4,ebook5 FROM tamviklab ORDER BY ebook1 ASC, ebook2 ASC, "
                    "ebook3 ASC, ebook4 ASC";
        QVERIFY(ws.Post());
        QCOMPARE(ws.RecordCount(), 20);
        QCOMPARE(ws.GetString("ebook1"), QString("01.Learning Hardware Smartphone"));
        QCOMPARE(ws.GetString("ebook3"), QString("Multimeter basics.tl"));
        // A second request of the same component.
        ws.SQL().clear();
        ws.SQL() << "SELECT COUNT(*) as total_rows FROM tamviklab";
        QVERIFY(ws.Post());
        QCOMPARE(ws.GetInteger("total_rows"), 20);
    }

    void searchWithQuoteAndNoRows() {
        TWebserver ws;
        ws.setURL(base() + "/api/catalogue");
        // The doubled quote keeps the apostrophe inside the SQL literal. A matching search must
        // still succeed and return no records.
        const QString q = "'%it''s nowhere%'";
        ws.SQL() << QString("SELECT ebook1,ebook2,ebook3,ebook4,ebook5 FROM tamviklab where kunci LIKE %1 OR ebook1 "
                            "LIKE %1 OR ebook2 LIKE %1 OR ebook3 LIKE %1 OR ebook4 LIKE %1 ORDER BY ebook1 ASC, "
                            "ebook2 ASC, ebook3 ASC, ebook4 ASC")
                        .arg(q);
        QVERIFY(ws.Post());
        QCOMPARE(ws.RecordCount(), 0);
    }

    void tripleMd5() {
        TWebserver ws;
        ws.setURL(base() + "/api/catalogue");
        // The result is compared with a fixed digest.
        QCOMPARE(ws.TripleMd5("abc"), QString("beeac7b932b2d5e23b905c5e6aa5614d"));
    }

    void refusalsRaiseTheServicesMessage() {
        TWebserver ws;
        ws.setURL(base() + "/api/catalogue");
        ws.SQL() << "DELETE FROM tamviklab";
        // The refusal must arrive as a TWebserverError carrying the service's message. A Post that
        // returns normally fails the test.
        try {
            ws.Post();
            QFAIL("no error");
        } catch (const TWebserverError& e) {
            QVERIFY2(e.message().startsWith("refused: DELETE"), qPrintable(e.message()));
        }
        // The row count is still 20, so the refused DELETE changed nothing.
        QCOMPARE(server->catalogue->rowCount(), 20);
    }

    void signInAndLessonAddress() {
        TWebserver ws;
        ws.setURL(base() + "/api/signin");
        // A fresh server, so the first demo account's sign-in count comes back as "1".
        QString reply = ws.Postjson(record("w", kDemoAccounts[0].email, kDemoAccounts[0].password, "PC"));
        auto r = clientside::parseAccountReply(reply.toStdString());
        QVERIFY2(r.link.find("Successfully") != std::string::npos, qPrintable(reply));
        QCOMPARE(QString::fromStdString(r.loginCount), QString("1"));

        ws.setURL(base() + "/api/lesson");
        reply = ws.Postjson(record("Power IC data sheet.pdf", kDemoAccounts[0].email, kDemoAccounts[0].password, "PC"));
        r = clientside::parseAccountReply(reply.toStdString());
        // The address carries a signed token ahead of the viewer and the file.
        QCOMPARE(QString::fromStdString(r.link).replace(QRegularExpression("/t/[^/]+/"), "/t/TOKEN/"),
                 QString("files.tamviklabs.example/error-404/t/TOKEN/web/viewer.html?file=../files/power-ic-datasheet.pdf"));
        QCOMPARE(QString::fromStdString(r.docPassword), QString(kDemoDocumentPassword));

        ws.setURL(base() + "/api/signin");
        // Demo account 1 is refused as expired, with a login count of "0".
        reply = ws.Postjson(record("w", kDemoAccounts[1].email, kDemoAccounts[1].password, "PC"));
        r = clientside::parseAccountReply(reply.toStdString());
        QCOMPARE(QString::fromStdString(r.loginCount), QString("0"));
        QVERIFY(r.link.find("expired") != std::string::npos);
    }

    void tokenRequestAnswersAReadableSentence() {
        TWebserver ws;
        ws.setURL(base() + "/api/token");
        QJsonObject o;
        o.insert("jovtable", "w");
        o.insert("jovusername", kDemoAccounts[0].email);
        o.insert("jovpassword", "123");
        o.insert("jovidpc", "123");
        o.insert("jovsql", "tamvik-account-request/1");
        // The token request answers with plain text starting "Token sent", not with the six-item
        // account reply.
        QVERIFY(ws.Postjson(TWebserver::JSONText(o)).startsWith("Token sent"));
    }
};

QTEST_GUILESS_MAIN(CourseServerClient)
#include "ClientTWebserverTest.moc"
