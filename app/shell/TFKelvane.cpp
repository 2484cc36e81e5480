/*
 * Runs the program's main window in its two faces: a borderless sign-in panel and, after a
 * successful sign-in, the resizable workspace with the header, the catalogue panel and the lesson
 * tabs. Each account request first fetches the chosen server's bootstrap page into Tam, then posts
 * a MakeJSON record through ESLogin and reads the reply into Srv. Opening a lesson reuses the
 * typed credentials and Srv to fill the viewers handed in by setLessonViewers. FBusy and FOpening
 * allow one request of each kind at a time. A QPointer guard is checked after every step that runs
 * the event loop, since the window may be destroyed before that step returns.
 */
#include "TFKelvane.h"

#include "DeploymentConfig.h"
#include "DeploymentKeys.h"
#include "ILessonViewers.h"
#include "IWebView.h"
#include "DocSearch.h"
#include "LessonOpening.h"
#include "PageFetch.h"
#include "Platform.h"
#include "QtText.h"
#include "TCatalogueLoader.h"
#include "TCataloguePanel.h"
#include "TCertificatePanel.h"
#include "TClickLabel.h"
#include "TCloseTabSheet.h"
#include "TStatusLabel.h"
#include "TEncrypt.h"
#include "TPageControl.h"
#include "TWebserver.h"
#include "UiFonts.h"
#include "VideoPlayerProbe.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QProgressBar>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSplitter>
#include <QSysInfo>
#include <QTabBar>
#include <QTabWidget>
#include <QTime>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

namespace tamvik {

// Holds the build number published by the last bootstrap page. BtnUpdateClick sets it to 0 before
// every fetch, so a failed fetch never starts the update path.
int InVersion = 5;
TFKelvane* FKelvane = nullptr;

namespace {

const QString kTitle = QStringLiteral("Tamvik Labs I E-Learning & Hardware Troubleshooting + Schematic");
// Placed before the home tab's caption, both when the tab is created and when a support page
// renames it.
const QString kTenSpaces = QStringLiteral("          ");
// From below the server choices and links down to the status line's designed bottom edge.
const QRect kStatusLine(8, 427, 362, 66);
// Room left for the window manager's frame and title bar when the window is sized to the
// screen's free area.
const QSize kFrameAllowance(16, 40);

// Sets the object name and returns the widget, so creating, naming and assigning fit one
// expression. The LOpenStatus style sheet and the findChild lookups of viewers go by such names.
template <typename T>
T* named(T* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// The designed width, or more where the free font needs it to show the caption whole.
int designedWidth(const QWidget* w, int designed) { return qMax(designed, w->sizeHint().width()); }

// Links are labels with a hand cursor; the "link" property lets a style sheet select them.
ui::TClickLabel* link(QWidget* parent, const char* name, const QString& text) {
    auto* l = named(new ui::TClickLabel(text, parent), name);
    l->setCursor(Qt::PointingHandCursor);
    l->setProperty("link", true);
    return l;
}

// A 32 x 32 support picture: a rounded badge with a short mark.
ui::TClickLabel* badge(QWidget* parent, const char* name, const QString& mark, const QColor& color,
                       const QString& hint) {
    auto* l = named(new ui::TClickLabel(mark, parent), name);
    l->setFixedSize(32, 32);
    l->setAlignment(Qt::AlignCenter);
    l->setToolTip(hint);
    l->setCursor(Qt::PointingHandCursor);
    l->setStyleSheet(QStringLiteral("QLabel { background: %1; color: white; border-radius: 8px; font-weight: bold; font-size: 11px; }")
                         .arg(color.name()));
    return l;
}

// Deciphers one deployment constant with the base alphabet and key, the same pair the
// configuration generator enciphers it with.
QString decipherDeployment(const char16_t* text) {
    TEncryptCipher cipher;
    return fromU16(cipher.Decrypt(text, keys::baseAlphabet(), keys::baseKey()));
}

} // namespace

// Fills every address from the enciphered deployment constants. bootstrap holds the Asia, Global
// and Emergency pages in that order, which is the order BtnUpdateClick indexes them by. pdfjs
// keeps its default unless TAMVIK_PDFJS is defined at build time.
TFKelvane::Config TFKelvane::defaultConfig() {
    Config c;
    c.bootstrap = {decipherDeployment(deployment::kBootstrapAsia), decipherDeployment(deployment::kBootstrapGlobal),
                   decipherDeployment(deployment::kBootstrapEmergency)};
    c.courseSite = decipherDeployment(deployment::kCourseSite);
    c.supportWhatsapp = decipherDeployment(deployment::kSupportWhatsapp);
    c.supportFacebook = decipherDeployment(deployment::kSupportFacebook);
    c.supportYoutube = decipherDeployment(deployment::kSupportYoutube);
#ifdef TAMVIK_PDFJS
    c.pdfjs = QStringLiteral(TAMVIK_PDFJS);
#endif
    return c;
}

// The order of steps matters. The settings store and web servers must exist before the panels are
// built, and they are used by the panels. The workspace is built before the sign-in panel, and
// FormCreate runs last because it fills the built widgets from settings and sets the sign-in size.
TFKelvane::TFKelvane(const Config& config, QWidget* parent) : QWidget(parent), FConfig(config) {
    setObjectName(QStringLiteral("FKelvane"));
    setWindowTitle(kTitle);
    setFont(ui::segoe(12));
#ifdef TAMVIK_BUILD_NUMBER
    EVersion = QStringLiteral(TAMVIK_BUILD_NUMBER);
#else
    EVersion = QStringLiteral("20250414");
#endif

    // An empty settingsFile uses TEncrypt's constructor without a file name.
    Encrypt1 = FConfig.settingsFile.isEmpty() ? new TEncrypt(this) : new TEncrypt(FConfig.settingsFile, this);
    ESLogin = new TWebserver(this);
    ESLogin->setObjectName(QStringLiteral("ESLogin"));
    ESLogin->setTimeoutMs(FConfig.requestTimeoutMs);
    ESEbook = new TWebserver(this);
    ESEbook->setObjectName(QStringLiteral("ESEbook"));
    ESEbook->setTimeoutMs(FConfig.requestTimeoutMs);

    // TGL rewrites the header's build caption and TFIX calls platform::trimWorkingSet, each once a
    // second for the window's whole life. Both are started at the end of the constructor.
    TGL = named(new QTimer(this), "TGL");
    TGL->setInterval(1000);
    connect(TGL, &QTimer::timeout, this, &TFKelvane::TGLTimer);
    TFIX = named(new QTimer(this), "TFIX");
    TFIX->setInterval(1000);
    connect(TFIX, &QTimer::timeout, this, &TFKelvane::TFIXTimer);
    // Fires once, 186 ms after a successful sign-in starts it. Its timeout emits
    // catalogueLoadRequested and starts the catalogue panel's load, in the order they are
    // connected.
    tmrLoadDatabase = named(new QTimer(this), "tmrLoadDatabase");
    tmrLoadDatabase->setInterval(186);
    tmrLoadDatabase->setSingleShot(true);
    connect(tmrLoadDatabase, &QTimer::timeout, this, &TFKelvane::catalogueLoadRequested);
    connect(tmrLoadDatabase, &QTimer::timeout, this, [this] { PSlide->tmrLoadDatabaseTimer(); });

    buildWorkspace();
    buildSignInPanel();
    FormCreate();
    TGL->start();
    TFIX->start();
}

TFKelvane::~TFKelvane() {
    if (FKelvane == this)
        FKelvane = nullptr;
}

// Places every sign-in widget at fixed coordinates in a 410 x 502 panel. The sign-in and reset
// widgets share places: ELToken sits over CBRemember and LReset at y 240, and BtnGetToken,
// BtnReset and Label12 sit at y 322. Only one set is visible at a time, switched by Label13Click
// and Label12Click.
void TFKelvane::buildSignInPanel() {
    PLogin = named(new QFrame(this), "PLogin");
    PLogin->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    PLogin->setLineWidth(2);
    PLogin->setProperty("face", QStringLiteral("signin"));
    PLogin->setAutoFillBackground(true);

    ILOGO = named(new QLabel(PLogin), "ILOGO");
    ILOGO->setGeometry(4, 4, 401, 490);
    // This window filters the events of ILOGO and Image9, so the borderless panel can be dragged
    // by them.
    ILOGO->installEventFilter(this);

    LVersion = named(new QLabel(PLogin), "LVersion");
    LVersion->setGeometry(8, 8, 194, 13);
    QFont versionFont = ui::tahoma(11);
    versionFont.setBold(true);
    versionFont.setItalic(true);
    LVersion->setFont(versionFont);

    IMExit = named(new ui::TClickLabel(QStringLiteral("\u2715"), PLogin), "IMExit");
    IMExit->setGeometry(367, 7, 33, 33);
    IMExit->setAlignment(Qt::AlignCenter);
    IMExit->setCursor(Qt::PointingHandCursor);
    IMExit->setToolTip(tr("Exit"));
    connect(IMExit, &ui::TClickLabel::clicked, this, &TFKelvane::BtnExitClick);
    connect(IMExit, &ui::TClickLabel::doubleClicked, this, &TFKelvane::BtnExitClick);

    Label2 = named(new QLabel(QStringLiteral("Welcome to Users"), PLogin), "Label2");
    Label2->setGeometry(39, 33, 331, 31);
    Label2->setAlignment(Qt::AlignCenter);
    QFont titleFont = ui::segoe(23);
    titleFont.setBold(true);
    Label2->setFont(titleFont);

    Image9 = named(new ui::TClickLabel(QStringLiteral("TAMVIK LABS"), PLogin), "Image9");
    Image9->setGeometry(114, 68, 181, 77);
    Image9->setAlignment(Qt::AlignCenter);
    Image9->installEventFilter(this);

    LInfo = named(new QLabel(QStringLiteral("Sign In"), PLogin), "LInfo");
    LInfo->setGeometry(39, 141, 331, 18);
    LInfo->setAlignment(Qt::AlignCenter);

    auto field = [this](const char* name, const QString& hint, int top) {
        auto* e = named(new QLineEdit(PLogin), name);
        e->setGeometry(39, top, 331, 33);
        e->setAlignment(Qt::AlignCenter);
        e->setPlaceholderText(hint);
        e->setFrame(false);
        e->setFont(ui::segoe(19));
        return e;
    };
    ELUsername = field("ELUsername", QStringLiteral("Email"), 161);
    ELPassword = field("ELPassword", QStringLiteral("Password"), 201);
    ELPassword->setEchoMode(QLineEdit::Password);
    ELPassword->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));  // "*"
    connect(ELUsername, &QLineEdit::textChanged, this, &TFKelvane::ELUsernameChange);
    connect(ELPassword, &QLineEdit::returnPressed, this, [this] {
        if (!FResetMode)  // in the reset mode Enter is no sign-in
            BtnLoginClick();
    });

    CBShow = named(new QCheckBox(PLogin), "CBShow");
    CBShow->setGeometry(346, 209, 16, 17);
    CBShow->setToolTip(tr("Show password"));
    connect(CBShow, &QCheckBox::clicked, this, &TFKelvane::CBShowClick);

    CBRemember = named(new QCheckBox(QStringLiteral("Remember me"), PLogin), "CBRemember");
    CBRemember->setGeometry(39, 240, designedWidth(CBRemember, 103), 17);

    LReset = link(PLogin, "LReset", QStringLiteral("Forgot password?"));
    // designedWidth widens the link when the font needs more than 93 pixels; the left edge then
    // moves so the right edge stays at x 370.
    const int resetWidth = designedWidth(LReset, 93);
    LReset->setGeometry(370 - resetWidth, 240, resetWidth, 17);
    LReset->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    connect(LReset, &ui::TClickLabel::clicked, this, &TFKelvane::Label13Click);

    // Starts hidden and leads to the same reset mode as LReset.
    Label13 = link(PLogin, "Label13", QStringLiteral("password?"));
    Label13->hide();
    connect(Label13, &ui::TClickLabel::clicked, this, &TFKelvane::Label13Click);

    BtnLogin = named(new QPushButton(QStringLiteral("Login ... !"), PLogin), "BtnLogin");
    BtnLogin->setGeometry(39, 270, 331, 45);
    QFont buttonFont = ui::segoe(16);
    buttonFont.setBold(true);
    BtnLogin->setFont(buttonFont);
    BtnLogin->setDefault(true);
    connect(BtnLogin, &QPushButton::clicked, this, [this] { BtnLoginClick(); });

    ELToken = named(new QLineEdit(PLogin), "ELToken");
    ELToken->setGeometry(39, 240, 331, 25);
    ELToken->setPlaceholderText(QStringLiteral("Token"));
    ELToken->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    ELToken->hide();
    connect(ELToken, &QLineEdit::textChanged, this, &TFKelvane::ELTokenChange);

    BtnGetToken = named(new QPushButton(QStringLiteral("Get Mail Token"), PLogin), "BtnGetToken");
    BtnGetToken->setGeometry(39, 322, 120, 25);
    // Both reset buttons start disabled. ELUsernameChange enables BtnGetToken once the email holds
    // "@", and ELTokenChange enables BtnReset once the token is well formed.
    BtnGetToken->setEnabled(false);
    BtnGetToken->hide();
    connect(BtnGetToken, &QPushButton::clicked, this, [this] { BtnGetTokenClick(); });

    BtnReset = named(new QPushButton(QStringLiteral("Reset"), PLogin), "BtnReset");
    BtnReset->setGeometry(39, 322, 331, 45);
    BtnReset->setFont(buttonFont);
    BtnReset->setEnabled(false);
    BtnReset->hide();
    connect(BtnReset, &QPushButton::clicked, this, [this] { BtnResetClick(); });

    Label12 = link(PLogin, "Label12", QStringLiteral("Back to Sign In"));
    Label12->setGeometry(39, 322, 331, 15);
    Label12->setAlignment(Qt::AlignCenter);
    Label12->hide();
    connect(Label12, &ui::TClickLabel::clicked, this, &TFKelvane::Label12Click);

    RBAsiaServer = named(new QRadioButton(QStringLiteral("Asia Server "), PLogin), "RBAsiaServer");
    RBAsiaServer->setGeometry(22, 363, designedWidth(RBAsiaServer, 113), 17);
    // Asia is checked at start, so BtnUpdateClick has a bootstrap address from the first sign-in
    // on.
    RBAsiaServer->setChecked(true);
    RBGlobalServer = named(new QRadioButton(QStringLiteral("Global Server"), PLogin), "RBGlobalServer");
    RBGlobalServer->setGeometry(22, 384, designedWidth(RBGlobalServer, 113), 17);
    RBEmergencyServer = named(new QRadioButton(QStringLiteral("Emergency Server"), PLogin), "RBEmergencyServer");
    RBEmergencyServer->setGeometry(22, 405, designedWidth(RBEmergencyServer, 113), 17);

    LNInstallEdge = link(PLogin, "LNInstallEdge", QStringLiteral("Install EDGE"));
    LNInstallVLC = link(PLogin, "LNInstallVLC", QStringLiteral("Install VLC"));
    LNDownloadSetup = link(PLogin, "LNDownloadSetup", QStringLiteral("Download Setup"));
    // A right-aligned column ending at x = 388.
    LNInstallEdge->setGeometry(288, 364, 100, 15);
    LNInstallVLC->setGeometry(288, 385, 100, 15);
    LNDownloadSetup->setGeometry(288, 406, 100, 15);
    for (auto* l : {LNInstallEdge, LNInstallVLC, LNDownloadSetup})
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    connect(LNInstallEdge, &ui::TClickLabel::clicked, this, &TFKelvane::LNInstallEdgeClick);
    connect(LNInstallVLC, &ui::TClickLabel::clicked, this, &TFKelvane::LNInstallVLCClick);
    connect(LNDownloadSetup, &ui::TClickLabel::clicked, this, &TFKelvane::LNDownloadSetupClick);

    // The status line keeps its bottom edge and width; it takes the free room above it, so
    // that a long reply wraps and shows whole.
    LStatusLogin = named(new ui::TStatusLabel(
                             QStringLiteral("Tamvik Labs I E-Learning and Hardware Troubleshooting + Schematic"), PLogin),
                         "LStatusLogin");
    LStatusLogin->setGeometry(kStatusLine);
    LStatusLogin->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    LStatusLogin->setFont(ui::segoe(10));

    // Hidden until a successful sign-in. BtnAturLoginClick places it as a 4-pixel strip near the
    // panel's foot, and the catalogue panel receives it as its gauge.
    GGetServer = named(new QProgressBar(PLogin), "GGetServer");
    GGetServer->setTextVisible(false);
    GGetServer->setRange(0, 100);
    GGetServer->hide();
}

// Builds the workspace behind the sign-in panel: a 70-pixel header above a splitter that holds the
// catalogue panel and the tab pages. The header, the catalogue and the splitter handle stay hidden
// until BtnStartMenuClick shows them.
void TFKelvane::buildWorkspace() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    PKelvane = named(new QFrame(this), "PKelvane");
    PKelvane->setFixedHeight(70);
    PKelvane->setProperty("face", QStringLiteral("header"));
    layout->addWidget(PKelvane);

    Panel2 = new TCertificatePanel(PKelvane);
    // Centres the certificate panel vertically in the 70-pixel header.
    Panel2->move(0, (70 - Panel2->height()) / 2);
    connect(Panel2, &TCertificatePanel::PaintBox1Click, this, &TFKelvane::PaintBox1Click);
    connect(Panel2, &TCertificatePanel::Image5Click, this, [this] { PSlide->Image5Click(); });

    Image6 = named(new ui::TClickLabel(QStringLiteral("Tamvik Labs I E-Learning & Hardware Troubleshooting + Schematic"),
                                       PKelvane),
                   "Image6");
    Image6->setToolTip(tr("Save the catalogue shown to \"tamvik.ke\""));
    connect(Image6, &ui::TClickLabel::clicked, this, [this] { PSlide->Image6Click(); });
    Image6->setGeometry(236, 8, 560, 54);
    Image6->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    QFont banner = ui::segoe(16);
    banner.setBold(true);
    Image6->setFont(banner);

    LDigitalSupport = named(new QLabel(QStringLiteral(" Digital Support "), PKelvane), "LDigitalSupport");
    LBuildStartView = named(new QLabel(PKelvane), "LBuildStartView");
    LBuildStartView->setFont(ui::tahoma(11));
    ImgWhatsapp = badge(PKelvane, "ImgWhatsapp", QStringLiteral("W"), QColor(0x25, 0xD3, 0x66), QStringLiteral("Whatsapp Tamvik Labs"));
    ImgFacebok = badge(PKelvane, "ImgFacebok", QStringLiteral("f"), QColor(0x18, 0x77, 0xF2), QStringLiteral("Group Facebook Tamvik Labs"));
    ImgWEB = badge(PKelvane, "ImgWEB", QStringLiteral("www"), QColor(0x33, 0x66, 0x99), QStringLiteral("Website Tamvik Labs"));
    ImgYoutube = badge(PKelvane, "ImgYoutube", QStringLiteral("\u25B6"), QColor(0xE6, 0x21, 0x17), QStringLiteral("Youtube Tamvik Labs"));
    connect(ImgWhatsapp, &ui::TClickLabel::clicked, this, &TFKelvane::ImgWhatsappClick);
    connect(ImgFacebok, &ui::TClickLabel::clicked, this, &TFKelvane::ImgFacebokClick);
    connect(ImgWEB, &ui::TClickLabel::clicked, this, &TFKelvane::ImgWEBClick);
    connect(ImgYoutube, &ui::TClickLabel::clicked, this, &TFKelvane::ImgYoutubeClick);

    Splitter1 = named(new QSplitter(Qt::Horizontal, this), "Splitter1");
    Splitter1->setChildrenCollapsible(false);
    layout->addWidget(Splitter1, 1);

    PSlide = new catalogue::TCataloguePanel(Splitter1);
    PSlide->setObjectName(QStringLiteral("PSlide"));
    PSlide->setMinimumWidth(120);
    PSlide->setWebserver(ESEbook);
    connect(PSlide, &catalogue::TCataloguePanel::nodeDoubleClicked, this, &TFKelvane::TVVantorDblClick);
    connect(PSlide, &catalogue::TCataloguePanel::docHitActivated, this, &TFKelvane::openDocumentHit);
    PStartView = named(new QWidget(Splitter1), "PStartView");
    auto* startLayout = new QVBoxLayout(PStartView);
    startLayout->setContentsMargins(0, 0, 0, 0);
    PCStartView = named(new workspace::TPageControl(PStartView), "PCStartView");
    startLayout->addWidget(PCStartView);
    // Shows an opening failure in the tab strip's right corner. FOpenStatusTimer clears it 12
    // seconds after showOpeningFailure, and BtnGetLinkClick clears it at once when a new opening
    // starts.
    LOpenStatus = named(new QLabel(PCStartView), "LOpenStatus");
    LOpenStatus->setStyleSheet(QStringLiteral("QLabel#LOpenStatus { color: #a40000; font-weight: bold; padding: 0 8px; }"));
    LOpenStatus->hide();
    PCStartView->setCornerWidget(LOpenStatus, Qt::TopRightCorner);
    FOpenStatusTimer = named(new QTimer(this), "FOpenStatusTimer");
    FOpenStatusTimer->setSingleShot(true);
    FOpenStatusTimer->setInterval(12000);
    connect(FOpenStatusTimer, &QTimer::timeout, this, [this] {
        LOpenStatus->clear();
        LOpenStatus->hide();
    });
    // TSHome receives the web view that BukaWeb moves into it; TSVideo is the page the video
    // player plays in. Both use zero-margin layouts, so their content fills the tab.
    TSHome = named(new QWidget, "TSHome");
    new QVBoxLayout(TSHome);
    TSHome->layout()->setContentsMargins(0, 0, 0, 0);
    TSVideo = named(new QWidget, "TSVideo");
    new QVBoxLayout(TSVideo);
    TSVideo->layout()->setContentsMargins(0, 0, 0, 0);
    PCStartView->addTab(TSHome, kTenSpaces + QStringLiteral("HOME"));
    PCStartView->addTab(TSVideo, QStringLiteral("VIDEO"));

    // The catalogue toggle sits at the strip's left end, where tabs scrolled aside never
    // slide under it.
    PMenuSLide = named(new QWidget(PStartView), "PMenuSLide");
    PCStartView->setCornerWidget(PMenuSLide, Qt::TopLeftCorner);
    Image2 = named(new ui::TClickLabel(QStringLiteral("\u2630"), PMenuSLide), "Image2");
    Image2->setFixedSize(24, 24);
    auto* menuLayout = new QHBoxLayout(PMenuSLide);
    menuLayout->setContentsMargins(0, 0, 0, 0);
    menuLayout->addWidget(Image2);
    Image2->setAlignment(Qt::AlignCenter);
    Image2->setCursor(Qt::PointingHandCursor);
    Image2->setToolTip(tr("Show or hide the catalogue"));
    connect(Image2, &ui::TClickLabel::clicked, this, &TFKelvane::Image1Click);

    PKelvane->hide();
    PSlide->hide();
    // Handle 1 lies between the catalogue and the tab pages; it is hidden together with them until
    // the workspace is shown.
    Splitter1->handle(1)->hide();
}

// Reads keys, remembered choices and whether the web engine is present, then puts the window into
// its sign-in face. An exception skips the remaining steps silently; values set before it keep
// their values.
void TFKelvane::FormCreate() {
    try {
        // The base and sign-in cipher alphabets are joined from stored fragments.
        AVNCharDasar = fromU16(keys::baseAlphabet());
        AVNKeyDasar = keys::baseKey();
        FCharLogin = fromU16(keys::signInAlphabet());
        FKeyLogin = keys::signInKey();

        LVersion->setText(EVersion2 + QStringLiteral("  Build") + EVersion + QStringLiteral(" "));
        FHTTPVantor = new QNetworkAccessManager(this);
        FBrowserCount = 0;
        FPDFJS = FConfig.pdfjs;
        // The home view's start address: the course site's dashboard with empty idtms and idmenu.
        // The support pictures later overwrite EURLDasar.
        EURLDasar = FConfig.courseSite + QStringLiteral("kel.php?action=dashboard&idtms=&idmenu=");

        // The catalogue search mode the student left it in.
        PSlide->setDocumentMode(Encrypt1->Loadbool(QStringLiteral("SearchInDocuments")));
        // Each later switch of the search mode is saved at once, so the next run starts in the
        // mode last chosen.
        connect(PSlide, &catalogue::TCataloguePanel::documentModeChanged, this, [this](bool on) {
            try {
                Encrypt1->Savebool(QStringLiteral("SearchInDocuments"), on);
            } catch (const TSettingsError&) {
                // An unwritable settings file only loses the choice for the next run.
            }
        });
        // The account fields are filled only when Remember was saved as set.
        CBRemember->setChecked(Encrypt1->Loadbool(QStringLiteral("Remember")));
        if (CBRemember->isChecked())
            loadRememberedAccount();

        // The Edge choice stands for the persistent web view: it needs the web engine's
        // helper process.
        EBrowser = QFileInfo::exists(webEngineHelper()) ? QStringLiteral("EDGE") : QStringLiteral("CHROME");

        // Gives the window its frameless 410 x 502 sign-in size before anything is shown.
        BtnAturLoginClick();

        // A configuration can skip this check. When libVLC does not start, the message is modal,
        // the installer is offered after it closes, and BtnExitClick sets FExiting. Because of
        // FExiting, setVisible then refuses the later show() in main.
        if (FConfig.checkVideoPlayer && !videoPlayerStarts()) {
            // The program ends here: the sign-in panel is never shown.
            const shell::InstallHelp help = shell::videoPlayerHelp(false);
            QMessageBox box(QMessageBox::Warning, platform::applicationTitle(), QStringLiteral("Please Install VLC"),
                            QMessageBox::Ok, this);
            box.setInformativeText(help.text + QLatin1Char('\n') + help.details);
            box.exec();
            openInstaller(help.installer);
            BtnExitClick();
        }
    } catch (const std::exception&) {
        // The window is still usable with whatever steps completed.
    }
}

// The stored password is in sign-in cipher text; GetdataLogin turns it back into what the field
// shows.
void TFKelvane::loadRememberedAccount() {
    ELUsername->setText(Encrypt1->LoadString(QStringLiteral("Username")));
    ELPassword->setText(GetdataLogin(Encrypt1->LoadString(QStringLiteral("Password"))));
}

// Centring comes last because it reads the final width and height. The progress bar is placed 6
// pixels above the bottom edge.
void TFKelvane::BtnAturLoginClick() {
    setWindowFlag(Qt::FramelessWindowHint, true);
    PLogin->setGeometry(0, 0, 410, 502);
    GGetServer->setGeometry(2, 502 - 6, 406, 4);
    setFixedSize(410, 502);
    PLogin->raise();
    centreOnScreen();
}

// A window without a screen yet uses the primary screen; with no screen at all nothing moves.
// Example: a 410 x 502 window on a free area of 1366 x 728 at the origin lands at (477, 112). A
// window larger than the area is pinned to the area's top-left corner.
void TFKelvane::centreOnScreen() {
    if (QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen()) {
        const QRect area = s->availableGeometry();
        // Centred, but never with the title bar above or left of the free area.
        const QPoint corner = area.center() - QPoint(width() / 2, height() / 2);
        move(qMax(area.left(), corner.x()), qMax(area.top(), corner.y()));
    }
}

// Turns the sign-in window into the workspace. The window is hidden while its frame flag changes
// and while it is resized, and letMessagesRun lets the hide and the resize take effect before the
// next step. Setting FWorkspace turns off the drag handling in eventFilter.
void TFKelvane::BtnStartMenuClick() {
    // The workspace opens on the screen the sign-in panel was on.
    QScreen* const where = screen();
    PLogin->hide();
    hide();
    letMessagesRun();
    setWindowFlag(Qt::FramelessWindowHint, false);
    if (where)
        setScreen(where);
    setMinimumSize(640, 400);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // 1285 x 753 where the screen has room for it; on a small screen (or a large scale
    // factor) the window takes the free area instead of reaching past its edges.
    QSize size(1285, 753);
    if (QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen())
        size = size.boundedTo(s->availableGeometry().size() - kFrameAllowance).expandedTo(minimumSize());
    resize(size);
    centreOnScreen();
    letMessagesRun();
    FWorkspace = true;
    PStartView->show();
    PKelvane->show();
    PCStartView->setCurrentWidget(TSHome);
    PSlide->show();
    Splitter1->handle(1)->show();
    // Gives 276 + 32 = 308 pixels to the catalogue and the rest to the tab pages; this replaces
    // the sizes BtnLoginClick set earlier.
    Splitter1->setSizes({276 + 32, width() - 276 - 32});
    show();
    // Shows the chosen web view in the home tab with EURLDasar.
    BukaWeb();
}

// Runs on each resize. Below 1154 pixels of window width, the support pictures and captions hide
// and the banner spans the header less 8 pixels. From 1154 up, they show at the right edge 36
// pixels apart and the banner ends 370 pixels before that edge. The banner is never narrower than
// 200 pixels.
void TFKelvane::BtnAturClick() {
    const bool wide = width() > 1153;
    for (QWidget* w : {static_cast<QWidget*>(LDigitalSupport), static_cast<QWidget*>(LBuildStartView),
                       static_cast<QWidget*>(ImgWEB), static_cast<QWidget*>(ImgYoutube),
                       static_cast<QWidget*>(ImgWhatsapp), static_cast<QWidget*>(ImgFacebok)})
        w->setVisible(wide);
    // The support pictures sit at the header's top right.
    const int right = PKelvane->width();
    ImgYoutube->move(right - 40, 6);
    ImgWEB->move(right - 76, 6);
    ImgFacebok->move(right - 112, 6);
    ImgWhatsapp->move(right - 148, 6);
    LDigitalSupport->setGeometry(right - 148, 42, 140, 14);
    LDigitalSupport->setAlignment(Qt::AlignRight);
    LBuildStartView->setGeometry(right - 360, 42, 200, 14);
    LBuildStartView->setAlignment(Qt::AlignRight);
    Image6->setGeometry(236, 8, qMax(200, (wide ? right - 370 : right - 8) - 236), 54);
}

// Keeps the header arrangement in step with the window width.
void TFKelvane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    BtnAturClick();
}

// Calls platform::deleteTempDownloads on the cache folder each time the window is shown, including
// the show after the switch to the workspace.
void TFKelvane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    platform::deleteTempDownloads(platform::cacheFolder());
}

// Once the program is exiting, every request to show the window is dropped, so a later show()
// cannot bring it back. Hiding still goes through.
void TFKelvane::setVisible(bool visible) {
    if (visible && FExiting)
        return;
    QWidget::setVisible(visible);
}

// Closing the window always ends the program through BtnExitClick, whichever face is shown.
void TFKelvane::closeEvent(QCloseEvent* event) {
    BtnExitClick();
    event->accept();
}

// FExiting makes the method run once, even when a close event and a button click both reach it.
// With forcedExit set, the process is also ended by its file name through platform::KillTask.
void TFKelvane::BtnExitClick() {
    if (FExiting)
        return;
    FExiting = true;
    hide();
    QCoreApplication::quit();
    // Also when the event loop has not started yet (an exit during creation).
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    if (FConfig.forcedExit)
        platform::KillTask(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
}

void TFKelvane::TGLTimer() {
    LBuildStartView->setText(EVersion2 + QStringLiteral("  Build") + EVersion + QStringLiteral(" "));
}

void TFKelvane::TFIXTimer() { platform::trimWorkingSet(); }

// Prefers the window system's own move. Only where startSystemMove fails does it record the grip
// and move the window on each mouse move. In the sign-in face, the press, move and release on the
// two pictures are consumed; after the switch to the workspace they pass through.
bool TFKelvane::eventFilter(QObject* watched, QEvent* event) {
    // The borderless sign-in panel is dragged by its pictures.
    if ((watched == ILOGO || watched == Image9) && !FWorkspace) {
        if (event->type() == QEvent::MouseButtonPress) {
            auto* e = static_cast<QMouseEvent*>(event);
            if (windowHandle() && windowHandle()->startSystemMove())
                return true;
            FDragging = true;
            // The distance from the frame's corner to the pointer, so the window keeps the same
            // grip while it is dragged.
            FDragOffset = e->globalPosition().toPoint() - frameGeometry().topLeft();
            return true;
        }
        if (event->type() == QEvent::MouseMove && FDragging) {
            move(static_cast<QMouseEvent*>(event)->globalPosition().toPoint() - FDragOffset);
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            FDragging = false;
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Handles pending events for at most 50 ms. Anything can run inside, including the closing of this
// window.
void TFKelvane::letMessagesRun() { QCoreApplication::processEvents(QEventLoop::AllEvents, 50); }

// A nested event loop of ms milliseconds. Unlike sleeping, it keeps the interface responding, and
// the window may be destroyed before it returns.
void TFKelvane::wait(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The base pair deciphers bootstrap pages; the sign-in pair enciphers the password that is sent
// and stored, and deciphers the stored one.
QString TFKelvane::GetdataAwal(const QString& text) { return Encrypt1->Decrypt(text, AVNCharDasar, AVNKeyDasar); }
QString TFKelvane::SetdataLogin(const QString& text) { return Encrypt1->Encrypt(text, FCharLogin, FKeyLogin); }
QString TFKelvane::GetdataLogin(const QString& text) { return Encrypt1->Decrypt(text, FCharLogin, FKeyLogin); }

QString TFKelvane::GetDataVantor(const QString& url) {
    // Like any page fetch here, an error page's body counts as the page.
    const FetchResult r = fetchPage(*FHTTPVantor, url, FConfig.requestTimeoutMs, true);
    // Any failed fetch gives the empty text, which applyBootstrapPage turns into 0 because it
    // holds no "message:".
    return r.ok ? QString::fromUtf8(r.body) : QString();
}

// The first checked button wins; None is returned only when no button is checked.
shell::ServerChoice TFKelvane::serverChoice() const {
    if (RBAsiaServer->isChecked())
        return shell::ServerChoice::Asia;
    if (RBGlobalServer->isChecked())
        return shell::ServerChoice::Global;
    if (RBEmergencyServer->isChecked())
        return shell::ServerChoice::Emergency;
    return shell::ServerChoice::None;
}

void TFKelvane::BtnUpdateClick() {
    QString address;
    switch (serverChoice()) {
    case shell::ServerChoice::Asia:
        address = FConfig.bootstrap[0];
        break;
    case shell::ServerChoice::Global:
        address = FConfig.bootstrap[1];
        break;
    case shell::ServerChoice::Emergency:
        address = FConfig.bootstrap[2];
        break;
    case shell::ServerChoice::None:
        break;
    }
    // InVersion reads 0 while the page is fetched and the event loop runs. Afterwards it holds the
    // published build, or 0 for a page that was rejected or cut short.
    InVersion = 0;
    const QString page = GetDataVantor(address);
    InVersion = shell::applyBootstrapPage(page, [this](const QString& t) { return GetdataAwal(t); }, Tam);
}

QString TFKelvane::deviceId() const {
    // A stable, anonymous id of this machine.
    QByteArray id = QSysInfo::machineUniqueId();
    if (id.isEmpty())
        id = QSysInfo::machineHostName().toUtf8();
    // Returns the first 16 hex characters of the SHA-256 of the machine id, or of the host name
    // when the system offers no id.
    return QString::fromLatin1(QCryptographicHash::hash(id, QCryptographicHash::Sha256).toHex().left(16));
}

// Signs in. It refreshes the endpoints, then stops for a newer published build or an empty field.
// Otherwise it posts the record to the sign-in path, reads Srv, and on acceptance fills the
// certificate and title and saves Remember me. A successful reply also switches to the workspace.
// Every return made while the window still exists resets FBusy, and any exception shows "Access to
// server failed".
void TFKelvane::BtnLoginClick() {
    if (FBusy)
        return;  // a sign-in already runs: the second click is not a second sign-in
    FBusy = true;
    const QPointer<TFKelvane> alive(this);
    try {
        LStatusLogin->setText(QStringLiteral("Starting Login ..."));
        letMessagesRun();
        BtnUpdateClick();
        if (!alive)
            return;

        bool ok = false;
        const int build = EVersion.toInt(&ok);
        // Example: EVersion "120" with a published build of 121 asks for the update download. An
        // EVersion that is not a number counts as 0, so any published build above 0 asks for it.
        if ((ok ? build : 0) < InVersion) {
            LStatusLogin->setText(QStringLiteral("New Version Setup Build ") + QString::number(InVersion));
            letMessagesRun();
            wait(1300);
            if (!alive)
                return;
            emit updateDownloadRequested();
            BtnLogin->setFocus();
            FBusy = false;
            return;
        }
        if (ELUsername->text().isEmpty()) {
            LStatusLogin->setText(QStringLiteral("Username invalid"));
            FBusy = false;
            return;
        }
        if (ELPassword->text().isEmpty()) {
            LStatusLogin->setText(QStringLiteral("Password invalid"));
            FBusy = false;
            return;
        }

        wait(290);
        if (!alive)
            return;
        // The record holds the table "w", the email, the password in sign-in cipher text, this
        // machine's deviceId and the SQL text from the bootstrap page.
        const QString record = shell::MakeJSON(QStringLiteral("w"), ELUsername->text(), SetdataLogin(ELPassword->text()),
                                               deviceId(), Tam.TamSql);
        ESLogin->SQL().clear();
        ESLogin->setURL(Tam.TamAwalan + Tam.TamLinkLogin);
        const QString reply = ESLogin->Postjson(record);
        if (!alive)
            return;
        Edataresponserver = reply;
        letMessagesRun();
        // Srv is cleared first, so a throwing GetResponServer leaves empty values rather than
        // those of an earlier request.
        Srv = shell::ServerReply();
        Srv = shell::GetResponServer(Edataresponserver);
        letMessagesRun();
        if (!alive)
            return;

        // A refusal shows the service's message with the formatted previous sign-in, and leaves
        // the panel ready for another try.
        if (!Srv.accepted()) {
            LStatusLogin->setText(Srv.SrvLink + QStringLiteral(" ") + Srv.SrvTerakhirLogin);
            FBusy = false;
            return;
        }

        LStatusLogin->setText(Srv.SrvLink);
        Panel2->setEdtText(shell::certificateText(ELUsername->text(), Srv.SrvToken));
        const QString label = shell::serverLabel(serverChoice());
        setWindowTitle(QSysInfo::prettyProductName() + QStringLiteral("  |  ") + FConfig.courseSite +
                       QStringLiteral("  |  ") + label);
        Panel2->LCOAEmail->setText(ELUsername->text().trimmed());
        Panel2->LCOALogin->setText(QStringLiteral("Login : ") + Srv.SrvLoginKe.trimmed());
        Panel2->LCOAExpired->setText(QStringLiteral("Expired : ") + Srv.SrvExpired);
        letMessagesRun();
        wait(186);
        if (!alive)
            return;
        // Sets the splitter before the workspace is shown; BtnStartMenuClick sets the final sizes.
        Splitter1->setSizes({276, qMax(1, Splitter1->width() - 276)});
        letMessagesRun();

        // The service has accepted the sign-in: a settings file that cannot be written is
        // told as such, and the sign-in goes on.
        QString settingsFailure;
        try {
            if (CBRemember->isChecked()) {
                Encrypt1->SaveString(QStringLiteral("Username"), ELUsername->text());
                Encrypt1->SaveString(QStringLiteral("Password"), SetdataLogin(ELPassword->text()));
            }
            Encrypt1->Savebool(QStringLiteral("Remember"), CBRemember->isChecked());
        } catch (const TSettingsError& e) {
            settingsFailure = e.message();
            LStatusLogin->setText(Srv.SrvLink + QStringLiteral(" \u2014 \"Remember me\" was not saved: ") +
                                  settingsFailure);
        }

        // Acceptance and success are separate tests. A reply that is accepted without
        // "Successfully" still updates the certificate and Remember me, but the window stays on
        // the sign-in panel.
        if (Srv.successful()) {
            // The catalogue uses the endpoints of this sign-in.
            PSlide->setCatalogueLink(Tam.TamAwalan + Tam.TamLinkDasar);
            PSlide->setSnapshotUrl(catalogue::TCatalogueLoader::snapshotUrl(FConfig.courseSite));
            PSlide->setSignInGauge(GGetServer);
            BtnStartMenuClick();
            GGetServer->setValue(0);
            GGetServer->show();
            letMessagesRun();
            // Started last, so the workspace has 186 ms to appear before the catalogue load
            // starts.
            tmrLoadDatabase->start();
            if (!settingsFailure.isEmpty()) {
                // The status line went with the sign-in panel: say it over the workspace.
                auto* box = new QMessageBox(QMessageBox::Warning, platform::applicationTitle(),
                                            QStringLiteral("You are signed in, but \"Remember me\" was not saved."),
                                            QMessageBox::Ok, this);
                box->setObjectName(QStringLiteral("SettingsWarning"));
                box->setInformativeText(settingsFailure);
                box->setAttribute(Qt::WA_DeleteOnClose);
                box->open();
            }
        }
    } catch (const std::exception&) {
        if (alive)
            LStatusLogin->setText(QStringLiteral("Access to server failed"));
    }
    if (alive)
        FBusy = false;
}

void TFKelvane::CBShowClick() { ELPassword->setEchoMode(CBShow->isChecked() ? QLineEdit::Normal : QLineEdit::Password); }

// Only "@" is checked, so any text holding it enables the token request.
void TFKelvane::ELUsernameChange() { BtnGetToken->setEnabled(ELUsername->text().contains(QLatin1Char('@'))); }

void TFKelvane::ELTokenChange() { BtnReset->setEnabled(shell::isResetTokenWellFormed(ELToken->text())); }

// Switches the panel into reset mode. The password field turns into a visible new-password field,
// and all three fields are cleared, so a remembered password never shows in plain text. BtnReset
// takes the sign-in button's place, and BtnGetToken moves to the right end of the token field.
void TFKelvane::Label13Click() {
    FResetMode = true;
    BtnReset->move(BtnLogin->pos());
    // right() is one less than the left edge plus the width, hence the + 1 that right-aligns the
    // button with ELToken.
    BtnGetToken->move(ELToken->geometry().right() - BtnGetToken->width() + 1, ELToken->y());
    ELPassword->setEchoMode(QLineEdit::Normal);
    ELPassword->setPlaceholderText(QStringLiteral("New Password"));
    BtnLogin->hide();
    ELUsername->clear();
    ELPassword->clear();
    ELToken->clear();
    CBRemember->hide();
    LReset->hide();
    ELToken->show();
    BtnGetToken->show();
    BtnReset->show();
    Label12->show();
    LInfo->setText(QStringLiteral("Forgot Password"));
}

// Ignored outside reset mode, so a stray click cannot reload the stored account over what was
// typed.
void TFKelvane::Label12Click() {
    if (!FResetMode)
        return;
    FResetMode = false;
    // Back to "*", whatever "Show" was; the box follows, so that it does not claim otherwise.
    ELPassword->setEchoMode(QLineEdit::Password);
    CBShow->setChecked(false);
    ELPassword->setPlaceholderText(QStringLiteral("Password"));
    BtnLogin->show();
    LReset->show();
    CBRemember->show();
    ELToken->hide();
    BtnGetToken->hide();
    BtnReset->hide();
    Label12->hide();
    LInfo->setText(QStringLiteral("Sign In"));
    // As at start: only an account stored with "Remember" set comes back.
    if (CBRemember->isChecked() && Encrypt1->Loadbool(QStringLiteral("Remember")))
        loadRememberedAccount();
}

// Sends only the email; "123" fills the password and device places of the record.
void TFKelvane::BtnGetTokenClick() {
    postAccountRequest(&shell::Endpoints::TamGetToken, [this] {
        return shell::MakeJSON(QStringLiteral("w"), ELUsername->text(), QStringLiteral("123"), QStringLiteral("123"),
                               Tam.TamSql);
    });
}

// Sends the new password in sign-in cipher text and the mailed token in the device place of the
// record.
void TFKelvane::BtnResetClick() {
    postAccountRequest(&shell::Endpoints::TamResetPass, [this] {
        return shell::MakeJSON(QStringLiteral("w"), ELUsername->text(), SetdataLogin(ELPassword->text()),
                               ELToken->text(), Tam.TamSql);
    });
}

// Shared by the token and reset requests. path is a member pointer, so the path is read from Tam
// only after BtnUpdateClick has refreshed it. record is a function for the same reason: it is
// built afterwards and sees the fresh TamSql.
void TFKelvane::postAccountRequest(QString shell::Endpoints::*path, const std::function<QString()>& record) {
    if (FBusy)
        return;
    FBusy = true;
    const QPointer<TFKelvane> alive(this);
    try {
        BtnUpdateClick();
        if (!alive)
            return;
        ESLogin->setURL(Tam.TamAwalan + Tam.*path);
        const QString reply = ESLogin->Postjson(record());
        if (!alive)
            return;
        // The service's reply is shown as it comes; failures leave the status line alone.
        Edataresponserver = reply;
        LStatusLogin->setText(Edataresponserver);
    } catch (const std::exception&) {
    }
    if (alive)
        FBusy = false;
}

// Reopens the catalogue from the certificate panel: leaves document search mode, hides the gauge
// and reloads the tree through the catalogue panel.
void TFKelvane::PaintBox1Click() {
    letMessagesRun();
    PSlide->show();
    GGetServer->hide();
    PSlide->setDocumentMode(false);
    PSlide->showReady();
    letMessagesRun();
    PSlide->BtnGetTreeViewSteamClick();
}

// Toggles only the catalogue panel; the splitter handle keeps its state.
void TFKelvane::Image1Click() { PSlide->setVisible(!PSlide->isVisible()); }

// Either view may be null; BukaWeb checks each one before use.
void TFKelvane::setWebViews(IWebView* edge, IWebView* chrome) {
    FEdge = edge;
    FChrome = chrome;
}

// Shows the EDGE or CHROME view, as EBrowser says, in the home tab and hides the other's window.
// The first call moves the view's window into TSHome's layout, and later calls reuse it. It then
// loads EURLDasar, which the support pictures change before they call this.
void TFKelvane::BukaWeb() {
    IWebView* shown = EBrowser == QLatin1String("EDGE") ? FEdge : FChrome;
    IWebView* other = shown == FEdge ? FChrome : FEdge;
    if (other && other->window())
        other->window()->hide();
    if (shown) {
        QWidget* w = shown->window();
        if (w->parentWidget() != TSHome) {
            w->setParent(TSHome);
            TSHome->layout()->addWidget(w);
        }
        w->show();
    }
    PCStartView->setCurrentWidget(TSHome);
    if (shown)
        shown->showAddress(EURLDasar);
}

// The home tab takes the support page's caption; EURLDasar keeps that page until another one
// replaces it.
void TFKelvane::openSupportPage(const QString& caption, const QString& url) {
    PCStartView->setTabText(PCStartView->indexOf(TSHome), kTenSpaces + caption);
    EURLDasar = url;
    letMessagesRun();
    BukaWeb();
}

void TFKelvane::ImgWhatsappClick() { openSupportPage(QStringLiteral("Whatsapp"), FConfig.supportWhatsapp); }
void TFKelvane::ImgFacebokClick() { openSupportPage(QStringLiteral("Facebook"), FConfig.supportFacebook); }
void TFKelvane::ImgWEBClick() {
    openSupportPage(QStringLiteral("Website"), FConfig.courseSite + QStringLiteral("kel.php?action=dashboard&idtms=&idmenu="));
}
void TFKelvane::ImgYoutubeClick() { openSupportPage(QStringLiteral("Youtube"), FConfig.supportYoutube); }

// QUrl::fromUserInput adds a scheme to bare host names before the desktop's handler opens the
// target.
void TFKelvane::openWithShell(const QString& target) {
    const QUrl url = QUrl::fromUserInput(target);
    QDesktopServices::openUrl(url);
}

// The helper is looked for in Qt's library executables folder. Its presence chooses EDGE at start
// and decides what the Install EDGE message says.
QString TFKelvane::webEngineHelper() const {
    return QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + QStringLiteral("/QtWebEngineProcess");
}

// A configured probe replaces the real libVLC test.
bool TFKelvane::videoPlayerStarts() const {
    return FConfig.videoPlayerProbe ? FConfig.videoPlayerProbe() : videoPlayerAvailable();
}

bool TFKelvane::openInstaller(const QUrl& address) {
    if (address.isEmpty())
        return false;
    if (FConfig.openInstaller)
        return FConfig.openInstaller(address);
    // Only where a software installer takes such addresses; else the message says it all.
    QProcess query;
    // xdg-mime names the desktop's handler for the address's scheme. No answer within 3 seconds, a
    // failure, or an empty name means there is none, and the address is not opened.
    query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                             QStringLiteral("x-scheme-handler/") + address.scheme()});
    if (!query.waitForFinished(3000) || query.exitCode() != 0 || query.readAllStandardOutput().trimmed().isEmpty())
        return false;
    return QDesktopServices::openUrl(address);
}

// Adds the installer line only when an installer actually opened. A part that is present gives an
// Information box, a missing one a Warning. The box is non-modal and deletes itself on close.
void TFKelvane::showInstallHelp(const shell::InstallHelp& help) {
    QString details = help.details;
    if (openInstaller(help.installer))
        details += QStringLiteral("\n\nThe software installer opens with the package %1.").arg(help.package);
    auto* box = new QMessageBox(help.package.isEmpty() ? QMessageBox::Information : QMessageBox::Warning, help.title,
                                help.text, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("InstallHelp"));
    box->setInformativeText(details);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();  // the panel stays usable
}

void TFKelvane::LNInstallEdgeClick() {
    const QString helper = webEngineHelper();
    showInstallHelp(shell::webEngineHelp(helper, QFileInfo::exists(helper)));
}

void TFKelvane::LNInstallVLCClick() { showInstallHelp(shell::videoPlayerHelp(videoPlayerStarts())); }
// Opens the course site with its scheme forced to http in the desktop's handler.
void TFKelvane::LNDownloadSetupClick() {
    QUrl site(FConfig.courseSite);
    site.setScheme(QStringLiteral("http"));
    openWithShell(site.toString());
}

// Only nodes that pass opensOnDoubleClick open. An exception from the opening is dropped here.
void TFKelvane::TVVantorDblClick(const QString& text, int level) {
    try {
        if (shell::opensOnDoubleClick(text, level))
            BtnGetLinkClick(text);
    } catch (const std::exception&) {
    }
}

// The close callback that every lesson tab receives; it does nothing here.
void TFKelvane::CloseTabeProc(workspace::TCloseTabSheet*) {}

// Opens a lesson. It posts the lesson name with the typed credentials to the lesson-address path,
// reads Srv, and opens the viewers the name asks for. failure keeps the first problem. A
// TWebserverError starting "Access to Webservice Failed" means Unreachable; other errors and short
// replies mean Unreadable. An address of five characters or fewer means Refused or NoAddress. No
// viewer host, or any other exception, means ViewerFailed. Only that one message is shown.
void TFKelvane::BtnGetLinkClick(const QString& lessonName) {
    if (FOpening)
        return;  // one opening at a time: a double click while one waits is not a second
    FOpening = true;
    FOpenStatusTimer->stop();
    LOpenStatus->clear();
    LOpenStatus->hide();
    const QPointer<TFKelvane> alive(this);
    shell::OpeningFailure failure = shell::OpeningFailure::None;
    QString reason;
    try {
        // TamKeyContent holds the lesson name only while the request runs; it is cleared after the
        // reply and again at the end.
        TamKeyContent = lessonName;
        // openLessonTab puts this full name in the tab's tool tip.
        FOpeningName = lessonName;
        // The lesson name takes the table place of the record; the other places match the sign-in
        // record.
        const QString record = shell::MakeJSON(TamKeyContent, ELUsername->text(), SetdataLogin(ELPassword->text()),
                                               deviceId(), Tam.TamSql);
        ESLogin->SQL().clear();
        ESLogin->setURL(Tam.TamAwalan + Tam.TamLinkContent);
        // The lesson gets the room; the panel button brings the catalogue back.
        PSlide->hide();
        letMessagesRun();
        if (!alive)
            return;

        QString reply;
        try {
            reply = ESLogin->Postjson(record);
        } catch (const TWebserverError& e) {
            failure = e.message().startsWith(QLatin1String("Access to Webservice Failed"))
                          ? shell::OpeningFailure::Unreachable
                          : shell::OpeningFailure::Unreadable;
        }
        if (!alive)
            return;
        if (failure == shell::OpeningFailure::None) {
            Edataresponserver = reply;
            letMessagesRun();
            if (!alive)
                return;
            Srv = shell::ServerReply();
            try {
                Srv = shell::GetResponServer(Edataresponserver);
            } catch (const shell::ReplyError&) {
                failure = shell::OpeningFailure::Unreadable;
            }
            letMessagesRun();
            if (!alive)
                return;
        }
        TamKeyContent.clear();

        // Example: with SrvLink empty and the JSON message "Execute Query Success; expired", the
        // reason is "expired" and the failure is Refused. A message of only "Execute Query
        // Success" gives NoAddress.
        if (failure == shell::OpeningFailure::None && !shell::isLessonAddress(Srv.SrvLink)) {
            reason = shell::refusalReason(Edataresponserver);
            failure = reason.isEmpty() ? shell::OpeningFailure::NoAddress : shell::OpeningFailure::Refused;
        }
        if (failure == shell::OpeningFailure::None) {
            if (!FViewers)
                failure = shell::OpeningFailure::ViewerFailed;
            else
                openLessonViewers(lessonName);
        }
    } catch (const std::exception&) {
        failure = shell::OpeningFailure::ViewerFailed;
    }
    // When the window was destroyed inside a nested event loop, nothing more is touched, FOpening
    // included.
    if (!alive)
        return;
    TamKeyContent.clear();
    FOpening = false;
    if (failure != shell::OpeningFailure::None)
        showOpeningFailure(shell::openingFailureText(lessonName, failure, reason));
}

// FBrowserCount is raised before naming, so one lesson's tab ("TamvikLabs...") and viewer window
// ("VN...") share the same time and serial. windowName returns the viewer's name to the caller.
workspace::TCloseTabSheet* TFKelvane::openLessonTab(const QString& caption, const QColor& color, QString& windowName) {
    ++FBrowserCount;
    const QTime now = QTime::currentTime();
    auto* sheet = PCStartView->openLessonTab(shell::componentName(QStringLiteral("TamvikLabs"), now, FBrowserCount),
                                             caption, color,
                                             [this](workspace::TCloseTabSheet* s) { CloseTabeProc(s); });
    // The full lesson name, which the caption may shorten.
    PCStartView->setTabToolTip(PCStartView->indexOf(sheet), FOpeningName);
    windowName = shell::componentName(QStringLiteral("VN"), now, FBrowserCount);
    return sheet;
}

// Opens one viewer per marker in the name, in the order PDF, video, web page, each from the same
// Srv.SrvLink rewritten for its host. PDF and web pages get new tabs with red and gray captions.
// Video always reuses TSVideo and renames it. FPageToShow counts only when it names this lesson,
// as openDocumentHit sets it.
void TFKelvane::openLessonViewers(const QString& lessonName) {
    const QPointer<TFKelvane> alive(this);
    const QString SCapTab = shell::tabCaption(lessonName);
    const shell::LessonViewers kinds = shell::lessonViewers(lessonName);
    const QString script = Mjs.join(QStringLiteral("\r\n"));
    const QColor red(255, 0, 0), gray(128, 128, 128);
    const bool edge = EBrowser == QLatin1String("EDGE");

    if (kinds.pdf) {
        QString name;
        auto* tab = openLessonTab(SCapTab, red, name);
        const QPointer<QWidget> sheet(tab);
        const PageToShow at = FPageToShow.lesson == lessonName ? FPageToShow : PageToShow();
        // What a later document search hit needs to find this lesson's viewer again.
        tab->setProperty("lessonName", lessonName);
        tab->setProperty("lessonViewer", name);
        // FPDFJS "1" chooses the web PDF viewer in an Edge tab, with the password in the address
        // fragment. Otherwise the built-in viewer gets the PDF file's own address and the password
        // separately. Only the web path stores lessonAddress, which openDocumentHit uses to choose
        // between navigating and showPdfPage.
        if (FPDFJS == QLatin1String("1")) {
            const QString address =
                shell::withDocumentPassword(shell::FilterServerPdfjs(Srv.SrvLink, Tam), Srv.FAPPassword);
            // Stored without a page fragment, so later hits can add their own page to it.
            tab->setProperty("lessonAddress", address);
            FViewers->openEdge({tab, name, SCapTab},
                               at.page > 0 ? shell::withPageFragment(address, at.page, at.search) : address, script);
        } else {
            QWidget* viewer =
                FViewers->openPdf({tab, name, SCapTab}, shell::FilterServerPdf(Srv.SrvLink, Tam), Srv.FAPPassword);
            if (viewer && at.page > 0 && alive)
                FViewers->showPdfPage(viewer, at.page, at.texts);
        }
        if (!alive)
            return;
        // Brings the PDF tab to the front only for a search hit. sheet is a QPointer because the
        // viewer calls may have closed the tab.
        if (sheet && at.page > 0)
            PCStartView->setCurrentWidget(sheet);
    }
    if (kinds.video) {
        FViewers->playVideo(TSVideo, shell::FilterServerVideo(Srv.SrvLink, Tam));
        PCStartView->setTabText(PCStartView->indexOf(TSVideo), SCapTab);
        PCStartView->setCurrentWidget(TSVideo);
    }
    if (kinds.web) {
        QString name;
        auto* tab = openLessonTab(SCapTab, gray, name);
        const QString address = shell::FilterServerHtml(Srv.SrvLink, Tam);
        if (edge) {
            FViewers->openEdge({tab, name, SCapTab}, address, script);
        } else {
            // The Chrome view receives IncognitoChk, NewContextChk, the current FBrowserCount and
            // this window.
            ILessonViewers::ChromeSettings settings;
            settings.IncognitoChk = IncognitoChk;
            settings.NewContextChk = NewContextChk;
            settings.FBrowserCount = FBrowserCount;
            settings.mainWindow = this;
            FViewers->openChrome({tab, name, SCapTab}, address, settings);
        }
        if (!alive)
            return;
        letMessagesRun();
    }
}

// A tab counts only when it carries the lesson's name and still holds a child named after its
// viewer. A tab whose viewer is gone is passed over, so the lesson opens anew.
QWidget* TFKelvane::openLessonTabOf(const QString& lessonName) const {
    for (int i = 0; i < PCStartView->count(); ++i) {
        QWidget* tab = PCStartView->widget(i);
        if (tab && tab->property("lessonName").toString() == lessonName &&
            tab->findChild<QWidget*>(tab->property("lessonViewer").toString()))
            return tab;
    }
    return nullptr;
}

// A hit in a lesson that is already open moves its viewer to the page. The built-in viewer goes
// through showPdfPage; the web viewer navigates to the stored address with a new page fragment.
// Otherwise the page is kept in FPageToShow only for this opening and cleared afterwards, so no
// later opening inherits it. Hits during an opening, hits without a lesson, and pages below 1 are
// ignored.
void TFKelvane::openDocumentHit(const catalogue::TDocHit& hit, const QString& searchText) {
    if (FOpening || hit.lesson.isEmpty() || hit.page < 1)
        return;
    const QString search = catalogue::docSearchTerms(searchText).join(QLatin1Char(' '));
    const QStringList texts = catalogue::hitSelectionTexts(searchText, hit.snippet);
    if (QWidget* tab = openLessonTabOf(hit.lesson)) {
        QWidget* viewer = tab->findChild<QWidget*>(tab->property("lessonViewer").toString());
        const QString address = tab->property("lessonAddress").toString();
        PCStartView->setCurrentWidget(tab);
        if (FViewers && viewer) {
            if (address.isEmpty())
                FViewers->showPdfPage(viewer, hit.page, texts);
            else
                FViewers->navigate(viewer, shell::withPageFragment(address, hit.page, search));
        }
        return;
    }
    FPageToShow = {hit.lesson, hit.page, search, texts};
    BtnGetLinkClick(hit.lesson);
    FPageToShow = PageToShow();
}

// The tool tip repeats the text, so a message cut short by the corner's width can still be read
// whole. Restarting the timer gives each message its full 12 seconds.
void TFKelvane::showOpeningFailure(const QString& message) {
    LOpenStatus->setText(message);
    LOpenStatus->setToolTip(message);
    LOpenStatus->show();
    FOpenStatusTimer->start();
}

} // namespace tamvik
