// The client's sign-in against the real reference service, started on a free port.
#include "TCatalogueModel.h"
#include "TElement.h"
#include "TCataloguePanel.h"
#include "TCertificatePanel.h"
#include "TEncrypt.h"
#include "ShellTestSupport.h"
#include "../support/CourseServiceProcess.h"
#include "Style.h"
#include "TFKelvane.h"

#include <QApplication>
#include <QCheckBox>
#include <QTreeView>
#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace tamvik;
using tamvik::test::signIn;

namespace {

// The demo account the reference service holds; the refused cases below use other demo accounts.
const QString kStudent = "student@tamviklabs.example";
const QString kStudentPassword = "Repair-Bench-2026";

// One running reference service with its demo data.
class CourseService : public test::CourseServiceProcess {
public:
    // Extra arguments go to the service's command line, such as "--build" in the update test.
    explicit CourseService(const QStringList& extra = {}) : CourseServiceProcess(COURSE_SERVER, options(extra)) {}

    // The newest reset token mailed to the demo outbox.
    QString mailedToken() const {
        QStringList mails;
        // Each reset mail is an .eml file in the outbox folder of the service's site.
        QDirIterator it(siteFolder() + "/outbox", {"*.eml"}, QDir::Files);
        while (it.hasNext())
            mails << it.next();
        // After sorting the paths, the last one is read as the newest mail.
        mails.sort();
        if (mails.isEmpty())
            return QString();
        QFile f(mails.last());
        f.open(QIODevice::ReadOnly);
        const QString text = QString::fromUtf8(f.readAll());
        // A candidate is a whole line of letters, digits, "_" and "-" that holds at least one "-".
        // MultilineOption lets ^ and $ match at every line.
        static const QRegularExpression token("^([A-Za-z0-9_-]*-[A-Za-z0-9_-]*)\\s*$",
                                              QRegularExpression::MultilineOption);
        QString found;
        auto m = token.globalMatch(text);
        while (m.hasNext()) {
            const QString candidate = m.next().captured(1);
            // Fourteen characters is the shortest form isResetTokenWellFormed accepts. The last
            // qualifying line in the mail wins.
            if (candidate.size() >= 14)
                found = candidate;
        }
        return found;
    }

private:
    static Options options(const QStringList& extra) {
        Options o;
        o.extra = extra;
        return o;
    }
};

} // namespace

class EndToEndTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // Each window gets its own settings file, so a remembered sign-in in one test cannot fill the
    // fields in another.
    int n = 0;

    TFKelvane::Config config(const QString& base) {
        // All three bootstrap addresses and the base address point at the same running service.
        return test::shellConfig(base + "/bootstrap/asia", base + "/bootstrap/global", base + "/bootstrap/emergency",
                                 base + "/", dir.filePath(QString("config%1").arg(++n)), 15000);
    }

private slots:
    // Each server choice fetches its own bootstrap page. The emergency page also carries an
    // alternative base address ending in "/e404", which the last check in the loop expects.
    void acceptedSignInOnEveryServerChoice() {
        CourseService service;
        QVERIFY(!service.port.isEmpty());
        const struct {
            const char* radio;
            const char* label;
        } choices[] = {{"RBAsiaServer", "[SERVER ASIA]"}, {"RBGlobalServer", "[SERVER GLOBAL]"},
                       {"RBEmergencyServer", "[SERVER EMERGENCY]"}};
        for (const auto& c : choices) {
            TFKelvane w(config(service.base()));
            w.show();
            w.findChild<QRadioButton*>(c.radio)->setChecked(true);
            // The spy is attached before signing in so that the catalogue load request cannot be
            // missed.
            QSignalSpy load(&w, &TFKelvane::catalogueLoadRequested);
            signIn(w, kStudent, kStudentPassword);
            // On failure, the status label text is shown as the reason.
            QVERIFY2(w.workspaceShown(), qPrintable(w.LStatusLogin->text()));
            QVERIFY(w.LStatusLogin->text().contains("Successfully"));
            QCOMPARE(w.size(), QSize(1285, 753));
            QCOMPARE(w.Panel2->LCOAEmail->text(), kStudent);
            QVERIFY(w.Panel2->LCOALogin->text().startsWith("Login : "));
            // "Login : 0" is the count a refused sign-in reports.
            QVERIFY(w.Panel2->LCOALogin->text() != "Login : 0");
            QVERIFY(QRegularExpression("^Expired : \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")
                        .match(w.Panel2->LCOAExpired->text())
                        .hasMatch());
            QVERIFY(!w.Panel2->edtText().isEmpty());
            QVERIFY(w.Panel2->edtText() != "Hello world");
            // The title joins the system name, the base address with a trailing slash and the
            // server label with "  |  ".
            QCOMPARE(w.windowTitle(),
                     QSysInfo::prettyProductName() + "  |  " + service.base() + "/  |  " + c.label);
            QVERIFY(load.wait(3000));
            // The catalogue arrives from the service's snapshot.
            QTRY_VERIFY_WITH_TIMEOUT(!w.PSlide->isBusy() && w.PSlide->model()->rowCount() > 0, 15000);
            if (QString(c.radio) == "RBEmergencyServer")
                QVERIFY(w.Tam.TamAwalan.endsWith("/e404"));  // the alternative base address
        }
    }

    // PaintBox1Click shows the catalogue panel again, hides GGetServer and reloads the model; the
    // modelReset spy counts that reload.
    void certificateCodeReloadsTheCatalogue() {
        CourseService service;
        TFKelvane w(config(service.base()));
        w.show();
        signIn(w, kStudent, kStudentPassword);
        QTRY_VERIFY_WITH_TIMEOUT(!w.PSlide->isBusy() && w.PSlide->model()->rowCount() > 0, 15000);
        // Hiding the panel first means its visibility afterwards proves that the click reopened
        // it.
        w.PSlide->hide();
        QSignalSpy reloaded(w.PSlide->model(), &QAbstractItemModel::modelReset);
        w.PaintBox1Click();
        QVERIFY(w.PSlide->isVisible());
        QVERIFY(!w.GGetServer->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!w.PSlide->isBusy() && reloaded.count() >= 1, 15000);
        QVERIFY(w.PSlide->model()->rowCount() > 0);
    }

    // Skipped unless the variable names a folder; it saves the sign-in screen and the workspace
    // with the tree fully expanded.
    void screenshots() {
        // Set TAMVIK_SCREENSHOT_DIR to look at the workspace with the demo catalogue.
        const QString out = qEnvironmentVariable("TAMVIK_SCREENSHOT_DIR");
        if (out.isEmpty())
            QSKIP("TAMVIK_SCREENSHOT_DIR not set");
        applyStyle(*qApp, "Sky");
        CourseService service;
        TFKelvane w(config(service.base()));
        w.show();
        // The short waits let the window paint before each grab.
        QTest::qWait(200);
        w.grab().save(out + "/e2e-signin.png");
        signIn(w, kStudent, kStudentPassword);
        QTRY_VERIFY_WITH_TIMEOUT(!w.PSlide->isBusy() && w.PSlide->model()->rowCount() > 0, 15000);
        w.PSlide->TVVantor()->expandAll();
        QTest::qWait(300);
        w.grab().save(out + "/e2e-workspace.png");
    }

    void catalogueRefreshAndSearchAgainstTheService() {
        CourseService service;
        TFKelvane w(config(service.base()));
        w.show();
        QStringList errors;
        // Panel errors are collected in this list, so each step can check that none occurred.
        w.PSlide->setErrorReporter([&](const QString& m) { errors << m; });
        signIn(w, kStudent, kStudentPassword);
        QTRY_VERIFY_WITH_TIMEOUT(!w.PSlide->isBusy() && w.PSlide->model()->rowCount() > 0, 15000);

        // Refresh Data builds the tree from the table: the nine categories.
        QVERIFY(w.PSlide->BtnRefreshDataClick());
        QVERIFY(errors.isEmpty());
        QVERIFY(w.PSlide->root());
        QCOMPARE(w.PSlide->root()->Count(), 9);
        QCOMPARE(w.PSlide->model()->rowCount(), 9);

        // Fills the search box and runs the search directly, returning whether it succeeded.
        const auto search = [&](const QString& text) {
            w.PSlide->SearchContent()->setText(text);
            return w.PSlide->SearchContentInvokeSearch();
        };
        // Hits from two categories, fully expanded.
        QVERIFY(search("schematic"));
        QVERIFY(errors.isEmpty());
        QVERIFY(w.PSlide->searchRoot());
        // "schematic" matches lessons in at least two categories, and the first top-level row must
        // come out expanded.
        QVERIFY(w.PSlide->searchRoot()->Count() >= 2);
        const QModelIndex first = w.PSlide->model()->index(0, 0);
        QVERIFY(w.PSlide->TVVantor()->isExpanded(first));
        // A quote in the text is doubled, not an SQL error; no hits is an empty tree.
        QVERIFY(search("it's no such lesson"));
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(" | ")));
        QCOMPARE(w.PSlide->model()->rowCount(), 0);
        // Under four characters the snapshot comes back.
        search("abc");
        QTRY_VERIFY_WITH_TIMEOUT(!w.PSlide->isBusy() && w.PSlide->model()->rowCount() == 9, 15000);
        QVERIFY(errors.isEmpty());
    }

    void refusedSignInsShowTheReason() {
        CourseService service;
        const struct {
            // Each reason is a fragment of the refusal text, matched case-sensitively, so "xpired"
            // matches with either initial case left out.
            QString user, password, reason;
        } cases[] = {
            {kStudent, "wrong-password", "password"},
            {"expired@tamviklabs.example", "Expired-Bench-2026", "xpired"},
            {"inactive@tamviklabs.example", "Inactive-Bench-2026", "nactive"},
            {"nobody@tamviklabs.example", "whatever-1234", "wrong e-mail or password"},
        };
        for (const auto& c : cases) {
            TFKelvane w(config(service.base()));
            signIn(w, c.user, c.password);
            QVERIFY(!w.workspaceShown());
            // Every refusal carries a count of "0", and the label shows the link and last login
            // joined by a space.
            QCOMPARE(w.Srv.SrvLoginKe, QString("0"));
            QCOMPARE(w.LStatusLogin->text(), w.Srv.SrvLink + " " + w.Srv.SrvTerakhirLogin);
            QVERIFY2(w.LStatusLogin->text().contains(c.reason), qPrintable(w.LStatusLogin->text()));
        }
    }

    void unreachableServiceFails() {
        QString base;
        {
            // The service stops at the end of this block, so the saved address reaches no running
            // service.
            CourseService service;
            base = service.base();
        }
        TFKelvane w(config(base));
        signIn(w, kStudent, kStudentPassword);
        QCOMPARE(w.LStatusLogin->text(), QString("Access to server failed"));
    }

    // A published build newer than the client ends sign-in with the setup message and one update
    // request. SrvLink stays null, and the workspace never opens.
    void newerPublishedBuildAnnouncesTheSetup() {
        CourseService service({"--build", "20991231"});
        TFKelvane w(config(service.base()));
        QSignalSpy update(&w, &TFKelvane::updateDownloadRequested);
        signIn(w, kStudent, kStudentPassword);
        QCOMPARE(w.LStatusLogin->text(), QString("New Version Setup Build 20991231"));
        QCOMPARE(update.count(), 1);
        QVERIFY(!w.workspaceShown());
        QCOMPARE(w.Srv.SrvLink, QString());
    }

    void rememberMeRoundTripThroughConfig() {
        CourseService service;
        TFKelvane::Config c = config(service.base());
        {
            // This first window signs in with Remember checked and is destroyed at the end of the
            // block, before the settings file is read.
            TFKelvane w(c);
            w.CBRemember->setChecked(true);
            signIn(w, kStudent, kStudentPassword);
            QVERIFY(w.workspaceShown());
        }
        // Read through a TEncrypt on the same file, the Password entry must not contain the plain
        // password.
        TEncrypt raw(c.settingsFile, nullptr);
        QVERIFY(!raw.LoadString("Password").contains(kStudentPassword));
        // A second window on the same config must restore the check box, user name and password,
        // and sign in again with them.
        TFKelvane w(c);
        QVERIFY(w.CBRemember->isChecked());
        QCOMPARE(w.ELUsername->text(), kStudent);
        QCOMPARE(w.ELPassword->text(), kStudentPassword);
        w.BtnLoginClick();
        QVERIFY(w.workspaceShown());
    }

    // Label13Click opens the reset form, and BtnGetTokenClick has the service mail a token to the
    // outbox. The token is then read from that mail and entered.
    void passwordResetWithTheMailedToken() {
        CourseService service;
        TFKelvane w(config(service.base()));
        w.show();
        w.Label13Click();
        w.ELUsername->setText(kStudent);
        w.BtnGetTokenClick();
        QVERIFY2(w.LStatusLogin->text().contains("Token sent"), qPrintable(w.LStatusLogin->text()));
        const QString token = service.mailedToken();
        QVERIFY2(!token.isEmpty(), "no token in the outbox");
        w.ELToken->setText(token);
        // The reset button is enabled once the token field holds the mailed token.
        QVERIFY(w.BtnReset->isEnabled());
        w.ELPassword->setText("A-new-Bench-2027");
        w.BtnResetClick();
        QVERIFY2(w.LStatusLogin->text().contains("Successfully"), qPrintable(w.LStatusLogin->text()));
        // The token works once.
        w.BtnResetClick();
        QVERIFY(!w.LStatusLogin->text().contains("Successfully"));

        // Label12Click returns to the sign-in form, where the new password must open the
        // workspace.
        w.Label12Click();
        signIn(w, kStudent, "A-new-Bench-2027");
        QVERIFY2(w.workspaceShown(), qPrintable(w.LStatusLogin->text()));
    }
};

QTEST_MAIN(EndToEndTest)
#include "EndToEndTest.moc"
