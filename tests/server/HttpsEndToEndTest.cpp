// The client against the service program started with --tls-cert/--tls-key: the main
// window signs in over HTTPS and loads the catalogue, the web service client asks for a
// lesson address and the signed file comes over the same connection kind.
//
// Only this test process trusts the test authority (tests/server/tls): it is added to the
// process's default TLS configuration, which every network manager of the client starts
// from. The client's own certificate checks stay as they are, and the first case shows
// that they refuse the service while the authority is not trusted.
#include "AccountRequests.h"
#include "Bootstrap.h"
#include "PageFetch.h"
#include "ShellTestSupport.h"
#include "../support/CourseServiceProcess.h"
#include "TCatalogueModel.h"
#include "TCataloguePanel.h"
#include "ClientSide.h"
#include "TFKelvane.h"
#include "TWebserver.h"

#include <QFile>
#include <QRadioButton>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QtTest>

using namespace tamvik;
using namespace tamvik::shell;

namespace {

const QString kStudent = "student@tamviklabs.example";
const QString kStudentPassword = "Repair-Bench-2026";
const QString kTls = QStringLiteral(TLS_DIR);

QString signInCipher(const QString& password) {
    return QString::fromStdString(clientside::signInCipher(password.toStdString()));
}

QString getdataAwal(const QString& text) { return QString::fromStdString(clientside::baseDecipher(text.toStdString())); }

} // namespace

class CourseServerHttps : public QObject {
    Q_OBJECT

    std::unique_ptr<test::CourseServiceProcess> service;
    QSslConfiguration original;

    QString base() const { return service->base(); }

    void trustTestAuthority(bool trust) {
        QSslConfiguration c = original;
        if (trust) {
            const auto ca = QSslCertificate::fromPath(kTls + "/test-ca.pem");
            QCOMPARE(ca.size(), 1);
            c.addCaCertificates(ca);
        }
        QSslConfiguration::setDefaultConfiguration(c);
    }

private slots:
    void initTestCase() {
        QVERIFY2(QSslSocket::supportsSsl(), "Qt has no TLS backend here");
        original = QSslConfiguration::defaultConfiguration();
        test::CourseServiceProcess::Options o;
        o.extra = QStringList{"--tls-cert", kTls + "/service.pem", "--tls-key", kTls + "/service.key"};
        o.scheme = "https";
        service = std::make_unique<test::CourseServiceProcess>(TAMVIK_SERVER_EXE, o);
        QVERIFY2(service->started(), "the service did not start");
    }

    void cleanupTestCase() {
        QSslConfiguration::setDefaultConfiguration(original);
        service.reset();
    }

    // Without the test authority the client refuses the service's certificate.
    void untrustedCertificateIsRefused() {
        trustTestAuthority(false);
        QNetworkAccessManager http;
        const FetchResult page = fetchPage(http, base() + "/bootstrap/asia", 15000);
        QVERIFY(!page.ok);
        QVERIFY2(page.error.contains("certificate", Qt::CaseInsensitive) ||
                     page.error.contains("SSL", Qt::CaseInsensitive),
                 qPrintable(page.error));

        TWebserver ws;
        ws.setURL(base() + "/api/catalogue");
        ws.SQL() << "SELECT COUNT(*) as total_rows FROM tamviklab";
        QVERIFY_THROWS_EXCEPTION(TWebserverError, ws.Post());
    }

    // The program's sign-in: bootstrap page, sign-in request, catalogue snapshot.
    void windowSignsInOverHttps() {
        trustTestAuthority(true);
        TFKelvane w(test::shellConfig(base() + "/bootstrap/asia", base() + "/bootstrap/global",
                                      base() + "/bootstrap/emergency", base() + "/", service->data.filePath("config"), 15000));
        w.show();
        w.findChild<QRadioButton*>("RBGlobalServer")->setChecked(true);
        QSignalSpy load(&w, &TFKelvane::catalogueLoadRequested);
        test::signIn(w, kStudent, kStudentPassword);
        QVERIFY2(w.workspaceShown(), qPrintable(w.LStatusLogin->text()));
        QVERIFY(w.LStatusLogin->text().contains("Successfully"));
        QVERIFY(w.Tam.TamAwalan.startsWith("https://127.0.0.1:"));
        QVERIFY(load.wait(15000));
        QTRY_VERIFY_WITH_TIMEOUT(!w.PSlide->isBusy() && w.PSlide->model()->rowCount() > 0, 30000);
    }

    // Catalogue query, refused sign-in, lesson address and the signed lesson file.
    void webServiceClientOverHttps() {
        trustTestAuthority(true);
        QNetworkAccessManager http;
        const FetchResult page = fetchPage(http, base() + "/bootstrap/global", 15000);
        QVERIFY2(page.ok, qPrintable(page.error));
        Endpoints e;
        QVERIFY(applyBootstrapPage(QString::fromUtf8(page.body), getdataAwal, e) > 0);
        QCOMPARE(e.TamAwalan, base());
        QCOMPARE(e.TamAlternatif3, base() + "/lessons/pdf/");

        TWebserver ws;
        ws.setURL(e.TamAwalan + e.TamLinkDasar);
        ws.SQL() << "SELECT COUNT(*) as total_rows FROM tamviklab";
        QVERIFY(ws.Post());
        QVERIFY(ws.GetInteger("total_rows") > 0);

        ws.setURL(e.TamAwalan + e.TamLinkLogin);
        ServerReply r = GetResponServer(ws.Postjson(MakeJSON("w", kStudent, signInCipher("not-the-password"), "PC",
                                                             e.TamSql)));
        QVERIFY(!r.accepted());
        QVERIFY(r.SrvLink.contains("wrong e-mail or password"));

        ws.setURL(e.TamAwalan + e.TamLinkContent);
        r = GetResponServer(ws.Postjson(MakeJSON("Power IC data sheet.pdf", kStudent, signInCipher(kStudentPassword),
                                                 "PC", e.TamSql)));
        QVERIFY2(r.SrvLink.contains("/t/"), qPrintable(r.SrvLink));
        // The address as the client opens a PDF directly: placeholder swapped, viewer part dropped.
        QString link = r.SrvLink;
        link.replace("files.tamviklabs.example/error-404/", e.TamAlternatif3);
        link.replace("web/viewer.html?file=../", "");
        QVERIFY2(link.startsWith(base() + "/lessons/pdf/t/"), qPrintable(link));
        const FetchResult pdf = fetchPage(http, link, 15000);
        QVERIFY2(pdf.ok, qPrintable(pdf.error + " " + link));
        QVERIFY(pdf.body.startsWith("%PDF"));
        // The same file without the token is refused.
        static const QRegularExpression token("/t/[^/]+/");
        QVERIFY(!fetchPage(http, QString(link).replace(token, "/"), 15000).ok);
    }
};

QTEST_MAIN(CourseServerHttps)
#include "HttpsEndToEndTest.moc"
