// The main window: both faces, sign-in against a stand-in service, remember-me, reset mode.
#include "../support/FakeCourseService.h"

#include "DeploymentKeys.h"
#include "TCertificatePanel.h"
#include "TEncrypt.h"
#include "IWebView.h"
#include "TClickLabel.h"
#include "TFKelvane.h"

#include <QMessageBox>
#include <QTabWidget>

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QScreen>
#include <QWindow>
#include <QTest>
#include <QTimer>

#include "Platform.h"
#include "ShellTestSupport.h"
#include "Style.h"

#include <QApplication>

using namespace tamvik;
using tamvik::test::FakeCourseService;
using tamvik::test::signIn;

// Each test builds its own window; only settingsCount and the temporary folder are shared between
// tests.
class MainWindowTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Numbers the settings files, so a remembered account never carries from one test into
    // another.
    int settingsCount = 0;

    // The three bootstrap addresses hang off one base, one per server choice; tests pass an
    // unreachable loopback address when no service should answer.
    TFKelvane::Config config(const QString& bootstrap) {
        return test::shellConfig(bootstrap, bootstrap + "/global", bootstrap + "/emergency", "http://course.example/",
                                 dir.filePath(QString("config%1").arg(++settingsCount)), 5000);
    }

private slots:
    void signInFaceAtStart() {
        // The sign-in face is a frameless window at its designed size of 410 × 502.
        TFKelvane w(config("http://127.0.0.1:1/none"));
        QCOMPARE(w.size(), QSize(410, 502));
        QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(w.windowTitle(), QString("Tamvik Labs I E-Learning & Hardware Troubleshooting + Schematic"));
        QCOMPARE(w.BtnLogin->text(), QString("Login ... !"));
        QCOMPARE(w.BtnLogin->geometry(), QRect(39, 270, 331, 45));
        QCOMPARE(w.ELUsername->placeholderText(), QString("Email"));
        QCOMPARE(w.ELPassword->echoMode(), QLineEdit::Password);
        w.ELPassword->setText("abc");
        // In Password mode three typed characters show as three asterisks.
        QCOMPARE(w.ELPassword->displayText(), QString("***"));
        w.ELPassword->clear();
        // The Asia server is the default choice.
        QVERIFY(w.RBAsiaServer->isChecked());
        QCOMPARE(w.LVersion->text(), QString("Version 2.2  Build20250414 "));
        QCOMPARE(w.LStatusLogin->text(), QString("Tamvik Labs I E-Learning and Hardware Troubleshooting + Schematic"));
        QVERIFY(w.findChild<QWidget*>("PLogin"));
        QVERIFY(w.findChild<QWidget*>("PaintBox1"));
        // Before sign-in the account panel shows its placeholder text.
        QCOMPARE(w.Panel2->edtText(), QString("Hello world"));
        QVERIFY(!w.CBRemember->isChecked());
        QVERIFY(w.ELUsername->text().isEmpty());
    }

    // Every caption of the sign-in panel shows whole in the free fonts, and the status
    // line wraps a long text into the room above its bottom edge, clear of the controls.
    void signInPanelTextsShowWhole() {
        TFKelvane w(config("http://127.0.0.1:1/none"));
        w.show();
        // Designed sizes, wider only where the caption needs it.
        QCOMPARE(w.CBRemember->pos(), QPoint(39, 240));
        // Designed widths grow only when the caption needs it: 103 px unless the size hint asks
        // for more.
        QCOMPARE(w.CBRemember->width(), qMax(103, w.CBRemember->sizeHint().width()));
        QCOMPARE(w.RBGlobalServer->width(), qMax(113, w.RBGlobalServer->sizeHint().width()));
        // QRect::right() is left + width − 1, so a label at x 277 and 93 px wide ends at 369.
        QCOMPARE(w.LReset->geometry().right(), 277 + 93 - 1);
        // Each caption's size hint must fit its width, which fails if the running font needs more
        // room than the layout gives.
        for (QWidget* c : {(QWidget*)w.CBRemember, (QWidget*)w.LReset, (QWidget*)w.RBAsiaServer,
                           (QWidget*)w.RBGlobalServer, (QWidget*)w.RBEmergencyServer, (QWidget*)w.LNInstallEdge,
                           (QWidget*)w.LNInstallVLC, (QWidget*)w.LNDownloadSetup, (QWidget*)w.BtnLogin})
            QVERIFY2(c->sizeHint().width() <= c->width(),
                     qPrintable(QString("%1 needs %2 px, has %3").arg(c->objectName()).arg(c->sizeHint().width()).arg(c->width())));

        const QString texts[] = {
            "Tamvik Labs I E-Learning and Hardware Troubleshooting + Schematic",
            "Access to server failed",
            "Token sent: if the address has an active account, check your mailbox (valid 30 minutes).",
            "Token request failed: the mail could not be sent, try again later.",
            "Password changed Successfully: sign in with the new password.",
            "Your account has expired. Ask the course office to extend it, then sign in again. 2025-01-01 12:00:00",
            QString("{\"status\":\"error\",\"message\":\"%1\"}").arg(QString(160, 'x')),
        };
        // The status line sits in the bottom strip: it ends at 478 + 15 − 1 = 492, starts at x 8
        // and is 362 px wide.
        const QRect bottom = w.LStatusLogin->geometry();
        QCOMPARE(bottom.bottom(), 478 + 15 - 1);
        QCOMPARE(bottom.left(), 8);
        QCOMPARE(bottom.width(), 362);
        // No other visible direct child of the panel may overlap that strip; the logo is left out
        // of the check.
        for (QWidget* c : w.PLogin->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (c != w.LStatusLogin && c != w.ILOGO && c->isVisible())
                QVERIFY2(!c->geometry().intersects(bottom), qPrintable(c->objectName()));
        // Each message must show whole; the label may shrink its font, but not below 9 px unless
        // the text is over 120 characters, which of these only the JSON reply with 160 x's is.
        for (const QString& text : texts) {
            w.LStatusLogin->setText(text);
            QVERIFY2(w.LStatusLogin->showsWholeText(), qPrintable(text));
            QVERIFY2(w.LStatusLogin->shownFont().pixelSize() >= 9 || text.size() > 120, qPrintable(text));
        }
    }

    // The workspace opens at its designed size where the screen has room, and within the
    // screen's free area where it has not (a small laptop screen, a large scale factor).
    void workspaceFitsTheScreenItOpensOn() {
        // Needs the two offscreen screens the test setup defines; each screen gets its own service
        // and window.
        const QList<QScreen*> screens = QGuiApplication::screens();
        if (screens.size() < 2)
            QSKIP("needs the test's two offscreen screens (tests/app/screens.json)");
        for (QScreen* s : screens) {
            FakeCourseService service;
            service.loginReply = FakeCourseService::signInReply(
                "Login Successfully[@]20250101120000[@]20271231235959[@]7[@]1[@]ABCDEFGHIJKLMNOP");
            TFKelvane w(config(service.bootstrapUrl()));
            w.show();
            // Moved before the sign-in, so the workspace is sized for this screen.
            w.windowHandle()->setScreen(s);
            signIn(w, "student@example.org", "s3cret");
            QVERIFY(w.workspaceShown());
            const QRect area = s->availableGeometry();
            const QString at = QStringLiteral("screen %1x%2: window %3x%4 at %5,%6")
                                   .arg(area.width()).arg(area.height()).arg(w.width()).arg(w.height())
                                   .arg(w.x()).arg(w.y());
            // The window must lie inside the free area in every case.
            QVERIFY2(area.contains(w.geometry()), qPrintable(at));
            // Where the free area is at least 1400 × 900 the designed 1285 × 753 is used;
            // otherwise the window is smaller in both directions, but at most 100 px narrower than
            // the free area.
            if (area.width() >= 1400 && area.height() >= 900)
                QCOMPARE(w.size(), QSize(1285, 753));
            else
                QVERIFY2(w.width() < 1285 && w.height() < 753 && w.width() >= area.width() - 100, qPrintable(at));
        }
    }

    void headerExtrasNeedMoreThan1153Pixels() {
        TFKelvane w(config("http://127.0.0.1:1/none"));
        // BtnStartMenuClick switches to the workspace face without a sign-in.
        w.BtnStartMenuClick();
        const struct {
            int width;
            bool visible;
        } cases[] = {{1153, false}, {1154, true}, {1285, true}, {900, false}};
        for (const auto& c : cases) {
            w.resize(c.width, 753);
            // Lets the resize handling run before the width and visibility are read.
            QCoreApplication::processEvents();
            QCOMPARE(w.width(), c.width);
            for (QWidget* x : {(QWidget*)w.ImgWEB, (QWidget*)w.ImgYoutube, (QWidget*)w.ImgWhatsapp,
                               (QWidget*)w.ImgFacebok, (QWidget*)w.LDigitalSupport, (QWidget*)w.LBuildStartView})
                QCOMPARE(x->isVisibleTo(&w), c.visible);
        }
    }

    void emptyFieldsAndUnreachableService() {
        // No bootstrap page: InVersion 0, the request then fails at an empty address.
        TFKelvane w(config("http://127.0.0.1:1/none"));
        // The empty fields are rejected before any request is made; only the third call reaches
        // the network, and it fails.
        signIn(w, "", "pw");
        QCOMPARE(w.LStatusLogin->text(), QString("Username invalid"));
        signIn(w, "a@b.c", "");
        QCOMPARE(w.LStatusLogin->text(), QString("Password invalid"));
        signIn(w, "a@b.c", "pw");
        QCOMPARE(w.LStatusLogin->text(), QString("Access to server failed"));
        // InVersion stays 0 because no bootstrap page was read.
        QCOMPARE(InVersion, 0);
        QVERIFY(!w.workspaceShown());
    }

    void acceptedSignInReachesTheWorkspace() {
        FakeCourseService service;
        // The reply fields are split at "[@]": the message, a time stamp, the expiry, the login
        // count, a flag and the token; the checks below show where each lands on screen.
        service.loginReply = FakeCourseService::signInReply(
            "Login Successfully[@]20250101120000[@]20271231235959[@]7[@]1[@]ABCDEFGHIJKLMNOP");
        TFKelvane w(config(service.bootstrapUrl()));
        w.show();
        QSignalSpy load(&w, &TFKelvane::catalogueLoadRequested);
        // The spaces around the username are trimmed for display but sent as typed.
        signIn(w, " student@example.org ", "s3cret");
        QCOMPARE(w.LStatusLogin->text(), QString("Login Successfully"));
        QVERIFY(w.workspaceShown());
        QCOMPARE(w.size(), QSize(1285, 753));
        QVERIFY(!(w.windowFlags() & Qt::FramelessWindowHint));
        QVERIFY(!w.PLogin->isVisible());
        QVERIFY(w.PKelvane->isVisible());
        // The account line shows the username and the first 11 characters of the token:
        // "ABCDEFGHIJKLMNOP" becomes "ABCDEFGHIJK".
        QCOMPARE(w.Panel2->edtText(), QString("student@example.org  |  ABCDEFGHIJK"));
        QCOMPARE(w.Panel2->LCOAEmail->text(), QString("student@example.org"));
        QCOMPARE(w.Panel2->LCOALogin->text(), QString("Login : 7"));
        // The expiry 20271231235959 is shown as "2027-12-31 23:59:59".
        QCOMPARE(w.Panel2->LCOAExpired->text(), QString("Expired : 2027-12-31 23:59:59"));
        // The title gives the system's name, the course address and the chosen server.
        QCOMPARE(w.windowTitle(), QSysInfo::prettyProductName() + "  |  http://course.example/  |  [SERVER ASIA]");
        // The catalogue load is requested within 2 s of the workspace appearing.
        QVERIFY(load.wait(2000));
        QCOMPARE(w.Tam.TamLinkLogin, QString("/login"));
        QCOMPARE(w.Tam.TamAlternatif3, QString("http://p.host"));

        // The record went out with the password enciphered, never in clear.
        const QStringList records = service.records("/login");
        QCOMPARE(records.size(), 1);
        // The record goes out as JSON in this field order, and the username keeps its spaces.
        QVERIFY(records[0].startsWith("{\"jovtable\":\"w\",\"jovusername\":\" student@example.org \",\"jovpassword\":\""));
        QVERIFY(!records[0].contains("s3cret"));
        // SetdataLogin must give the same output for the same password for this comparison to
        // hold.
        QVERIFY(records[0].contains("\"jovpassword\":\"" + w.SetdataLogin("s3cret") + "\""));
        QVERIFY(records[0].endsWith("\"jovsql\":\"account\"}"));
    }

    void refusedSignInShowsTheReason() {
        FakeCourseService service;
        service.loginReply =
            FakeCourseService::signInReply("Wrong password[@]20250101120000[@] [@]0[@]0[@]-");
        TFKelvane w(config(service.bootstrapUrl()));
        signIn(w, "a@b.c", "bad");
        // On a refusal the message is followed by the time stamp, formatted like the expiry.
        QCOMPARE(w.LStatusLogin->text(), QString("Wrong password 2025-01-01 12:00:00"));
        QVERIFY(!w.workspaceShown());
    }

    void replyWithoutSuccessStaysOnTheSignInPanel() {
        FakeCourseService service;
        // A plain status reply, not built by signInReply, carries none of the fields: the status
        // line stays empty, and the account labels keep only their captions.
        service.loginReply = "{\"status\":\"oke\",\"message\":\"maintenance\"}";
        TFKelvane w(config(service.bootstrapUrl()));
        signIn(w, "a@b.c", "pw");
        QCOMPARE(w.LStatusLogin->text(), QString(""));
        QCOMPARE(w.Panel2->LCOALogin->text(), QString("Login : "));
        QCOMPARE(w.Panel2->LCOAExpired->text(), QString("Expired : "));
        QVERIFY(!w.workspaceShown());
    }

    void malformedReplyFailsTheSignIn() {
        FakeCourseService service;
        // Three items instead of six count as a failed access, not as a refusal.
        service.loginReply = FakeCourseService::signInReply("only[@]three[@]items");
        TFKelvane w(config(service.bootstrapUrl()));
        signIn(w, "a@b.c", "pw");
        QCOMPARE(w.LStatusLogin->text(), QString("Access to server failed"));
    }

    void newerPublishedBuildAnnouncesTheSetup() {
        FakeCourseService service;
        // A published build newer than the program's own stops the sign-in: the setup is announced
        // once, and no login record is sent.
        service.build = "20260101";
        TFKelvane w(config(service.bootstrapUrl()));
        QSignalSpy update(&w, &TFKelvane::updateDownloadRequested);
        signIn(w, "a@b.c", "pw");
        QCOMPARE(w.LStatusLogin->text(), QString("New Version Setup Build 20260101"));
        QCOMPARE(update.count(), 1);
        QVERIFY(service.records("/login").isEmpty());
    }

    void rememberMeRoundTrip() {
        FakeCourseService service;
        service.loginReply = FakeCourseService::signInReply("Login Successfully[@]1[@]2[@]3[@]1[@]tok");
        TFKelvane::Config c = config(service.bootstrapUrl());
        {
            TFKelvane w(c);
            w.CBRemember->setChecked(true);
            // A password with an umlaut and a space checks that the stored form survives the round
            // trip.
            signIn(w, "a@b.c", "p\u00e4ss word");
        }
        {
            // Opens the same settings file without a window, to read the stored values as they
            // are.
            TEncrypt raw(c.settingsFile, nullptr);
            QCOMPARE(raw.LoadString("Remember"), QString("1"));
            QCOMPARE(raw.LoadString("Username"), QString("a@b.c"));
            // The password is stored enciphered, never in clear.
            QVERIFY(!raw.LoadString("Password").contains("p\u00e4ss"));
            TFKelvane w(c);
            QVERIFY(w.CBRemember->isChecked());
            QCOMPARE(w.ELUsername->text(), QString("a@b.c"));
            QCOMPARE(w.ELPassword->text(), QString("p\u00e4ss word"));
            // Unchecked at the next sign-in: the flag goes, the account stays in the file.
            w.CBRemember->setChecked(false);
            // A sign-in with the box cleared rewrites the flag; the username stays in the file but
            // is no longer loaded.
            w.BtnLoginClick();
        }
        TEncrypt raw(c.settingsFile, nullptr);
        QCOMPARE(raw.LoadString("Remember"), QString("0"));
        QCOMPARE(raw.LoadString("Username"), QString("a@b.c"));
        TFKelvane w(c);
        QVERIFY(!w.CBRemember->isChecked());
        // With the flag at "0" the next window starts with empty fields.
        QVERIFY(w.ELUsername->text().isEmpty());
    }

    // A settings file that cannot be written is no failed sign-in: the sign-in goes on and
    // the student is told what was not saved and why.
    void unwritableSettingsAreToldAndTheSignInGoesOn_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("workspace");
        // Only the first row's message makes the workspace appear; the second keeps the sign-in
        // face.
        QTest::newRow("accepted") << "Login Successfully[@]1[@]2[@]3[@]1[@]tok" << true;
        QTest::newRow("accepted, no success word") << "Welcome[@]1[@]2[@]3[@]1[@]tok" << false;
    }
    void unwritableSettingsAreToldAndTheSignInGoesOn() {
        QFETCH(QString, reply);
        QFETCH(bool, workspace);
        FakeCourseService service;
        service.loginReply = FakeCourseService::signInReply(reply);
        TFKelvane::Config c = config(service.bootstrapUrl());
        // A folder at the settings file's path makes every write to it fail.
        QDir().mkpath(c.settingsFile);  // a folder where the file should be
        TFKelvane w(c);
        w.show();
        w.CBRemember->setChecked(true);
        signIn(w, "a@b.c", "pw");
        const QString status = w.LStatusLogin->text();
        // The save failure must not be reported as a server failure.
        QVERIFY2(!status.contains("Access to server failed"), qPrintable(status));
        QVERIFY2(status.contains("\"Remember me\" was not saved") && status.contains(c.settingsFile),
                 qPrintable(status));
        QCOMPARE(w.workspaceShown(), workspace);
        // The warning box appears only together with the workspace; on the sign-in face the status
        // line alone tells the student.
        auto* box = w.findChild<QMessageBox*>("SettingsWarning");
        QCOMPARE(box != nullptr, workspace);
        if (box)
            QVERIFY2(box->informativeText().contains(c.settingsFile), qPrintable(box->informativeText()));
    }

    void resetModeAndTokenCheck() {
        FakeCourseService service;
        TFKelvane w(config(service.bootstrapUrl()));
        w.show();
        w.ELUsername->setText("x");
        // Label13Click enters the reset mode, and the username typed before is cleared.
        w.Label13Click();
        QVERIFY(!w.BtnLogin->isVisible());
        QVERIFY(w.BtnReset->isVisible() && w.ELToken->isVisible() && w.BtnGetToken->isVisible());
        // The reset button takes the sign-in button's place; the token button lines up with the
        // token field's right edge and top.
        QCOMPARE(w.BtnReset->pos(), w.BtnLogin->pos());
        QCOMPARE(w.BtnGetToken->geometry().right(), w.ELToken->geometry().right());
        QCOMPARE(w.BtnGetToken->y(), w.ELToken->y());
        QCOMPARE(w.LInfo->text(), QString("Forgot Password"));
        QCOMPARE(w.ELPassword->placeholderText(), QString("New Password"));
        QCOMPARE(w.ELPassword->echoMode(), QLineEdit::Normal);
        QVERIFY(w.ELUsername->text().isEmpty());
        // Get Token needs a username first.
        QVERIFY(!w.BtnGetToken->isEnabled());
        w.ELUsername->setText("a@b.c");
        QVERIFY(w.BtnGetToken->isEnabled());

        w.BtnGetTokenClick();
        QCOMPARE(w.LStatusLogin->text(), QString("Token sent"));
        const QStringList token = service.records("/token");
        QCOMPARE(token.size(), 1);
        // The token request carries the fixed value "123" in both fields.
        QVERIFY(token[0].contains("\"jovpassword\":\"123\",\"jovidpc\":\"123\""));

        QVERIFY(!w.BtnReset->isEnabled());
        // These inputs pin when Reset is enabled: 40 a's, a dash and 40 b's, or "abcdefghij-xyz",
        // enable it; "short-token" does not.
        w.ELToken->setText(QString(40, 'a') + "-" + QString(40, 'b'));
        QVERIFY(w.BtnReset->isEnabled());
        w.ELToken->setText("short-token");
        QVERIFY(!w.BtnReset->isEnabled());
        w.ELToken->setText("abcdefghij-xyz");
        QVERIFY(w.BtnReset->isEnabled());
        w.ELPassword->setText("new-pass");
        // Enter in the password field must send no login while the reset mode is on.
        QTest::keyClick(w.ELPassword, Qt::Key_Return);  // Enter is no sign-in here
        QVERIFY(service.records("/login").isEmpty());
        w.BtnResetClick();
        QCOMPARE(w.LStatusLogin->text(), QString("Password changed"));
        const QStringList reset = service.records("/reset");
        QCOMPARE(reset.size(), 1);
        // The token goes in jovidpc, and the new password, enciphered as at sign-in, in
        // jovpassword.
        QVERIFY(reset[0].contains("\"jovidpc\":\"abcdefghij-xyz\""));
        QVERIFY(reset[0].contains("\"jovpassword\":\"" + w.SetdataLogin("new-pass") + "\""));

        // Show is ticked, so leaving the mode must hide the password again and clear the box.
        w.CBShow->click();  // "Show" ticked while in the reset mode
        w.Label12Click();
        QVERIFY(w.BtnLogin->isVisible());
        QVERIFY(!w.ELToken->isVisible() && !w.BtnReset->isVisible());
        QCOMPARE(w.LInfo->text(), QString("Sign In"));
        QCOMPARE(w.ELPassword->echoMode(), QLineEdit::Password);
        w.ELPassword->setText("abc");
        QCOMPARE(w.ELPassword->displayText(), QString("***"));
        QVERIFY(!w.CBShow->isChecked());
    }

    // Leaving the reset mode brings the account back only as the start does: with
    // "Remember" stored as set, and the box ticked.
    void leavingTheResetModeFollowsTheStoredFlag_data() {
        // Only "1" stored together with a ticked box brings the account back; "0", an unticked box
        // or any other stored word such as "yes" leaves the fields empty.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("ticked");
        QTest::addColumn<bool>("loaded");
        QTest::newRow("stored 1, ticked") << "1" << true << true;
        QTest::newRow("stored 0, ticked") << "0" << true << false;
        QTest::newRow("stored 1, unticked") << "1" << false << false;
        QTest::newRow("stored yes, ticked") << "yes" << true << false;
    }
    void leavingTheResetModeFollowsTheStoredFlag() {
        QFETCH(QString, stored);
        QFETCH(bool, ticked);
        QFETCH(bool, loaded);
        TFKelvane::Config c = config("http://127.0.0.1:1/none");
        TFKelvane w(c);
        // Written after the window was built, so its start has already read an empty file; only
        // leaving the reset mode can load these values.
        w.Encrypt1->SaveString("Username", "kept@b.c");
        w.Encrypt1->SaveString("Password", w.SetdataLogin("kept-pw"));
        w.Encrypt1->SaveString("Remember", stored);
        w.Label13Click();
        w.CBRemember->setChecked(ticked);
        w.Label12Click();
        QCOMPARE(w.ELUsername->text(), loaded ? QString("kept@b.c") : QString());
        QCOMPARE(w.ELPassword->text(), loaded ? QString("kept-pw") : QString());
    }

    void secondClickDuringASignInIsIgnored() {
        FakeCourseService service;
        service.loginReply = FakeCourseService::signInReply("Wrong password[@]1[@]2[@]0[@]0[@]-");
        TFKelvane w(config(service.bootstrapUrl()));
        w.ELUsername->setText("a@b.c");
        w.ELPassword->setText("pw");
        // A second click arrives while the first waits for its reply.
        QTimer::singleShot(100, &w, [&] {
            QVERIFY(w.busy());
            w.BtnLogin->click();
        });
        // Returns only after the refused reply has been handled, so busy() has cleared.
        w.BtnLogin->click();
        QVERIFY(!w.busy());
        // A single record shows the second click was dropped.
        QCOMPARE(service.records("/login").size(), 1);
    }

    void supportPicturesOpenTheirPageInTheHomeTab() {
        // A web view that records what it was asked to show. The views go before the
        // window that hosts them, as in the program.
        struct FakeView : IWebView {
            // Stands in for the view's window, so the test can see where the main window places
            // it.
            QWidget widget;
            QStringList shown;
            QWidget* window() override { return &widget; }
            void showAddress(const QString& url) override { shown << url; }
        };
        TFKelvane w(config("http://127.0.0.1:1/none"));
        FakeView edge, chrome;
        w.setWebViews(&edge, &chrome);
        w.BtnStartMenuClick();
        // Exactly one address was shown, by whichever view EBrowser selects, when the face
        // changed.
        QCOMPARE(chrome.shown.size() + edge.shown.size(), 1);  // the dashboard at the change of face
        // Picks the view that EBrowser selects, so the test holds for either setting.
        IWebView& used = w.EBrowser == "EDGE" ? static_cast<IWebView&>(edge) : chrome;
        const QStringList& shown = w.EBrowser == "EDGE" ? edge.shown : chrome.shown;
        QCOMPARE(shown.last(), QString("http://course.example/kel.php?action=dashboard&idtms=&idmenu="));
        QCOMPARE(used.window()->parentWidget(), w.TSHome);
        const struct {
            void (TFKelvane::*click)();
            const char* caption;
            const char* url;
        } cases[] = {
            {&TFKelvane::ImgWhatsappClick, "          Whatsapp", "http://support.example/wa"},
            {&TFKelvane::ImgFacebokClick, "          Facebook", "http://support.example/fb"},
            {&TFKelvane::ImgYoutubeClick, "          Youtube", "http://support.example/yt"},
            {&TFKelvane::ImgWEBClick, "          Website", "http://course.example/kel.php?action=dashboard&idtms=&idmenu="},
        };
        for (const auto& c : cases) {
            // Starts from the VIDEO tab, so the switch back to HOME can be seen.
            w.PCStartView->setCurrentWidget(w.TSVideo);
            (w.*c.click)();
            // The HOME tab's caption becomes the picture's name, padded with leading spaces; the
            // website picture goes back to the dashboard address.
            QCOMPARE(w.PCStartView->tabText(w.PCStartView->indexOf(w.TSHome)), QString(c.caption));
            QCOMPARE(w.EURLDasar, QString(c.url));
            QCOMPARE(shown.last(), QString(c.url));
            QCOMPARE(w.PCStartView->currentWidget(), w.TSHome);
        }
    }

    // The install links say which package provides the missing part and open it in the
    // software installer where the desktop has one.
    void installVlcTellsWhatIsMissing_data() {
        QTest::addColumn<bool>("starts");
        QTest::addColumn<bool>("installer");
        QTest::newRow("missing, installer") << false << true;
        QTest::newRow("missing, no installer") << false << false;
        QTest::newRow("present") << true << true;
    }
    void installVlcTellsWhatIsMissing() {
        QFETCH(bool, starts);
        QFETCH(bool, installer);
        TFKelvane::Config c = config("http://127.0.0.1:1/none");
        // The probe replaces the player check; the installer hook records each address and reports
        // whether an installer opened.
        c.videoPlayerProbe = [starts] { return starts; };
        QList<QUrl> opened;
        c.openInstaller = [&](const QUrl& u) {
            opened << u;
            return installer;
        };
        TFKelvane w(c);
        w.show();
        w.LNInstallVLCClick();
        auto* box = w.findChild<QMessageBox*>("InstallHelp");
        QVERIFY(box);
        QTRY_VERIFY(box->isVisible());
        // The box may be modal, but must not block the whole application.
        QVERIFY(!box->isModal() || box->windowModality() != Qt::ApplicationModal);
        const QString all = box->text() + "\n" + box->informativeText();
        if (starts) {
            QVERIFY(opened.isEmpty());
            QVERIFY2(all.contains("installed"), qPrintable(all));
        } else {
            // When the player is missing, the installer is asked once for the vlc package.
            QCOMPARE(opened, QList<QUrl>{QUrl("apt:vlc")});
            QVERIFY2(all.contains("libvlc5") && all.contains("vlc-plugin-base"), qPrintable(all));
            // The message mentions the installer opening only when the hook reported that it did.
            QCOMPARE(all.contains("software installer opens"), installer);
        }
        box->close();
    }

    void missingVideoPlayerEndsTheProgram() {
        TFKelvane::Config c = config("http://127.0.0.1:1/none");
        // With the check on, the constructor itself shows a modal message, so the closer timer
        // must be running before the window is built.
        c.checkVideoPlayer = true;
        c.videoPlayerProbe = [] { return false; };
        QString message, details;
        // Answer the message box as a user would.
        QTimer closer;
        // Every 20 ms the timer looks for a modal box, keeps its texts and accepts it as a user
        // would.
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                message = box->text();
                details = box->informativeText();
                box->accept();
            }
        });
        QList<QUrl> opened;
        c.openInstaller = [&](const QUrl& u) {
            opened << u;
            return false;
        };
        closer.start(20);
        TFKelvane w(c);
        closer.stop();
        QCOMPARE(message, QString("Please Install VLC"));
        QVERIFY2(details.contains("vlc-plugin-base"), qPrintable(details));
        // The installer is asked for the vlc package even though it reports failure.
        QCOMPARE(opened, QList<QUrl>{QUrl("apt:vlc")});
        // The window is marked for exit once the message is accepted.
        QVERIFY(w.exiting());
        // The program shows its window after creating the others: the panel never appears.
        w.show();
        // show() after the failed check leaves the window hidden.
        QVERIFY(!w.isVisible());

        c.videoPlayerProbe = [] { return true; };
        // With the player present, the same configuration builds a window that keeps running.
        TFKelvane fine(c);
        QCoreApplication::processEvents();
        QVERIFY(!fine.exiting());
    }

    void shownWindowDeletesLeftoverDownloads() {
        // Covered in depth by the platform tests; here only that showing triggers it.
        TFKelvane w(config("http://127.0.0.1:1/none"));
        // Two files go into the shared cache folder: only the numbered log must go when the window
        // shows, and the other must stay.
        const QString folder = platform::cacheFolder();
        QFile f(folder + "/4242424242.log");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QFile other(folder + "/other.log");
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.close();
        w.show();
        QVERIFY(!QFile::exists(folder + "/4242424242.log"));
        QVERIFY(QFile::exists(folder + "/other.log"));
        // The kept file is removed, so the cache is left as it was found.
        QFile::remove(folder + "/other.log");
    }

    void screenshots() {
        // Set TAMVIK_SCREENSHOT_DIR to look at both faces.
        const QString out = qEnvironmentVariable("TAMVIK_SCREENSHOT_DIR");
        // Skipped, not failed, unless the variable names an output folder.
        if (out.isEmpty())
            QSKIP("TAMVIK_SCREENSHOT_DIR not set");
        applyStyle(*qApp, "Sky");
        FakeCourseService service;
        service.loginReply = FakeCourseService::signInReply(
            "Login Successfully[@]20250101120000[@]20271231235959[@]7[@]1[@]ABCDEFGHIJKLMNOP");
        TFKelvane w(config(service.bootstrapUrl()));
        w.show();
        // The waits give the window time to paint before each grab.
        QTest::qWait(200);
        w.grab().save(out + "/signin.png");
        signIn(w, "student@example.org", "s3cret");
        QTest::qWait(300);
        w.grab().save(out + "/workspace.png");
    }
};

// QTEST_MAIN builds the QApplication and runs every private slot in turn.
QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
