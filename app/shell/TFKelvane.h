// The main window: the sign-in panel at start, the course workspace after sign-in, and
// the hub through which the other windows reach shared state.
#pragma once

#include "AccountRequests.h"
#include "Bootstrap.h"
#include "InstallHelp.h"
#include "TStatusLabel.h"
#include "TPageControl.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <array>
#include <functional>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QNetworkAccessManager;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSplitter;
class QTabWidget;
class QTimer;
class QUrl;

namespace tamvik {

class ILessonViewers;
class IWebView;
class TCertificatePanel;
class TEncrypt;
class TWebserver;
namespace ui {
class TClickLabel;
}
namespace catalogue {
class TCataloguePanel;
struct TDocHit;
}


// The latest published build number; 5 at program start.
extern int InVersion;

class TFKelvane : public QWidget {
    Q_OBJECT
public:
    // Deployment configuration, in plain text. defaultConfig() deciphers the addresses
    // built into the program; tests put their own.
    struct Config {
        std::array<QString, 3> bootstrap;  // Asia, Global, Emergency
        QString courseSite;                 // ends in "/"
        QString supportWhatsapp, supportFacebook, supportYoutube;
        QString settingsFile;      // empty: "config" in the current directory
        bool checkVideoPlayer = true;
        std::function<bool()> videoPlayerProbe;  // empty: libVLC starts
        bool forcedExit = true;    // BtnExitClick ends every copy of the program
        // Opens a package's "apt:" address in the desktop's software installer; returns
        // false when the desktop has none. Empty: the desktop's handler of such addresses.
        std::function<bool(const QUrl&)> openInstaller;
        int requestTimeoutMs = 30000;
        // PDF lessons: "1" opens them in the web PDF viewer page, anything else in the
        // program's own PDF viewer.
        QString pdfjs = QStringLiteral("1");
    };
    static Config defaultConfig();

    explicit TFKelvane(const Config& config = defaultConfig(), QWidget* parent = nullptr);
    ~TFKelvane() override;

    // Named procedures (hidden buttons and handlers).
    void BtnAturLoginClick();
    void BtnStartMenuClick();
    void BtnAturClick();
    void BtnUpdateClick();
    void BtnLoginClick();
    void BtnExitClick();
    void BtnGetTokenClick();
    void BtnResetClick();
    void Label13Click();
    void Label12Click();
    void CBShowClick();
    void ELUsernameChange();
    void ELTokenChange();
    void Image1Click();
    void ImgWhatsappClick();
    void ImgFacebokClick();
    void ImgWEBClick();
    void ImgYoutubeClick();
    void LNInstallEdgeClick();
    void LNInstallVLCClick();
    void LNDownloadSetupClick();
    void TGLTimer();
    void TFIXTimer();
    void BukaWeb();
    // The certificate code: open the catalogue and reload it from the published snapshot.
    void PaintBox1Click();

    // Ciphers.
    QString GetdataAwal(const QString& text);
    QString SetdataLogin(const QString& text);
    QString GetdataLogin(const QString& text);
    QString GetDataVantor(const QString& url);

    // The web view windows that can show the HOME tab.
    void setWebViews(IWebView* edge, IWebView* chrome);
    // The viewers that lessons open in (not owned).
    void setLessonViewers(ILessonViewers* viewers) { FViewers = viewers; }

    // Lesson opening. A double click opens lessons (levels 2 to 5, a kind in the name);
    // BtnGetLinkClick asks the service for the lesson's address and opens its viewers. A
    // second opening while one waits for the service is ignored; a failed one says why
    // in LOpenStatus.
    void TVVantorDblClick(const QString& text, int level);
    void BtnGetLinkClick(const QString& lessonName);
    bool opening() const { return FOpening; }
    // A page found by the search "in documents": opens its lesson as a double click on the
    // catalogue leaf of that name does, at that page with the searched text selected. A
    // lesson already open in a tab goes to the page in that tab.
    void openDocumentHit(const catalogue::TDocHit& hit, const QString& searchText);
    // Every lesson tab's close handler; it has nothing to do.
    void CloseTabeProc(workspace::TCloseTabSheet* sender);
    // Whether a sign-in (or token request or reset) is running.
    bool busy() const { return FBusy; }
    bool workspaceShown() const { return FWorkspace; }
    bool exiting() const { return FExiting; }
    const Config& config() const { return FConfig; }
    // A window that is ending the program is not shown again.
    void setVisible(bool visible) override;

    // Sign-in panel.
    QFrame* PLogin = nullptr;
    QLabel* ILOGO = nullptr;
    ui::TClickLabel* Image9 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* LVersion = nullptr;
    ui::TClickLabel* IMExit = nullptr;
    QLineEdit* ELUsername = nullptr;
    QLineEdit* ELPassword = nullptr;
    QCheckBox* CBShow = nullptr;
    QCheckBox* CBRemember = nullptr;
    ui::TClickLabel* LReset = nullptr;
    QPushButton* BtnLogin = nullptr;
    QRadioButton* RBAsiaServer = nullptr;
    QRadioButton* RBGlobalServer = nullptr;
    QRadioButton* RBEmergencyServer = nullptr;
    ui::TClickLabel* LNInstallEdge = nullptr;
    ui::TClickLabel* LNInstallVLC = nullptr;
    ui::TClickLabel* LNDownloadSetup = nullptr;
    ui::TStatusLabel* LStatusLogin = nullptr;
    QProgressBar* GGetServer = nullptr;
    // Password-reset mode.
    QLineEdit* ELToken = nullptr;
    QPushButton* BtnGetToken = nullptr;
    QPushButton* BtnReset = nullptr;
    QLabel* LInfo = nullptr;
    ui::TClickLabel* Label13 = nullptr;
    ui::TClickLabel* Label12 = nullptr;

    // Workspace.
    QFrame* PKelvane = nullptr;
    ui::TClickLabel* Image6 = nullptr;
    ui::TClickLabel* ImgWhatsapp = nullptr;
    ui::TClickLabel* ImgFacebok = nullptr;
    ui::TClickLabel* ImgWEB = nullptr;
    ui::TClickLabel* ImgYoutube = nullptr;
    QLabel* LDigitalSupport = nullptr;
    QLabel* LBuildStartView = nullptr;
    TCertificatePanel* Panel2 = nullptr;
    catalogue::TCataloguePanel* PSlide = nullptr;
    QSplitter* Splitter1 = nullptr;
    QWidget* PStartView = nullptr;
    workspace::TPageControl* PCStartView = nullptr;
    // One line about the last lesson that did not open; clears itself after a while.
    QLabel* LOpenStatus = nullptr;
    QWidget* TSHome = nullptr;
    QWidget* TSVideo = nullptr;
    QWidget* PMenuSLide = nullptr;
    ui::TClickLabel* Image2 = nullptr;

    // Timers.
    QTimer* TGL = nullptr;
    QTimer* TFIX = nullptr;
    QTimer* tmrLoadDatabase = nullptr;

    // Services.
    TEncrypt* Encrypt1 = nullptr;
    TWebserver* ESLogin = nullptr;
    TWebserver* ESEbook = nullptr;
    QNetworkAccessManager* FHTTPVantor = nullptr;

    // Endpoints (from the bootstrap page) and the last sign-in reply.
    shell::Endpoints Tam;
    shell::ServerReply Srv;
    QString TamKeyContent;

    // Hidden shared state.
    int FBrowserCount = 0;
    QString EBrowser;
    QString FPDFJS = QStringLiteral("1");
    QString EURLDasar;
    QString EVersion;
    QString EVersion2 = QStringLiteral("Version 2.2");
    QString Edataresponserver;
    bool IncognitoChk = true;
    bool NewContextChk = true;
    QStringList Mjs = {QStringLiteral("document.addEventListener('contextmenu', "), QStringLiteral("function(event) {"),
                       QStringLiteral("        event.preventDefault();"), QStringLiteral("    });")};
    QString E1WheelDelta = QStringLiteral("119"), E1WheelDeltaZoom = QStringLiteral("17"),
            E1WheelDeltax = QStringLiteral("14"), E1WheelDeltay = QStringLiteral("17");
    QString E99WheelDelta = QStringLiteral("21"), E99WheelDeltaZoom = QStringLiteral("119"),
            E99WheelDeltax = QStringLiteral("41"), E99WheelDeltay = QStringLiteral("9");
    QString EZooms = QStringLiteral("25");
    QString EClosePDF;

signals:
    // The published build is newer: download and start the new setup.
    void updateDownloadRequested();
    // The sign-in was accepted and the workspace is shown: load the catalogue.
    void catalogueLoadRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildSignInPanel();
    void buildWorkspace();
    void FormCreate();
    void loadRememberedAccount();
    void letMessagesRun();
    void wait(int ms);
    void centreOnScreen();
    void openSupportPage(const QString& caption, const QString& url);
    void openWithShell(const QString& target);
    bool videoPlayerStarts() const;
    QString webEngineHelper() const;
    // Opens the package in the software installer where the desktop has one.
    bool openInstaller(const QUrl& address);
    // Tells what a missing part needs, without blocking the panel.
    void showInstallHelp(const shell::InstallHelp& help);
    // Token request and password reset: refresh the endpoints, post the record to the path
    // and show the reply in the status line.
    void postAccountRequest(QString shell::Endpoints::*path, const std::function<QString()>& record);
    QString deviceId() const;
    // Opens a lesson tab with the caption and colour; windowName receives the name of the
    // viewer window that goes on it.
    workspace::TCloseTabSheet* openLessonTab(const QString& caption, const QColor& color, QString& windowName);
    void openLessonViewers(const QString& lessonName);
    void showOpeningFailure(const QString& message);
    shell::ServerChoice serverChoice() const;

    Config FConfig;
    QString AVNCharDasar;
    int AVNKeyDasar = 0;
    QString FCharLogin;
    int FKeyLogin = 0;
    bool FBusy = false;
    bool FWorkspace = false;
    bool FResetMode = false;
    bool FExiting = false;
    QPoint FDragOffset;
    bool FDragging = false;
    IWebView* FEdge = nullptr;
    IWebView* FChrome = nullptr;
    ILessonViewers* FViewers = nullptr;
    bool FOpening = false;
    QString FOpeningName;
    // The page the lesson being opened is to show (a document search hit); page 0: none.
    struct PageToShow {
        QString lesson;
        int page = 0;
        QString search;        // as typed
        QStringList texts;     // to select on the page, best first
    } FPageToShow;
    // The lesson tab that shows lessonName in a viewer that can go to a page, or nullptr.
    QWidget* openLessonTabOf(const QString& lessonName) const;
    QTimer* FOpenStatusTimer = nullptr;
};

extern TFKelvane* FKelvane;

} // namespace tamvik
