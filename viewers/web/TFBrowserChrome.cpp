/*
 * A frameless window that hosts a Qt WebEngine view, created when the window is first shown, above
 * which sits a hidden address field with a GO button. Closing runs in steps. The first close
 * request is refused and calls CloseBrowser. A posted CEFBROWSER_DESTROY event deletes the view
 * and its parent and sets FCanClose. A queued close is then accepted and deletes the window. The
 * destructor tells the main window through CEFBROWSER_CHILDDESTROYED.
 */
#include "TFBrowserChrome.h"

#include "WebMessages.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace tamvik {

// Cleared by the destructor of the window it points to.
TFBrowserChrome* FBrowserChrome = nullptr;

namespace {

// Refuses every new window, tab and pop-up a page asks for.
class NoPopupPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    // Returning null refuses the request, so links and scripts that ask for a new window open
    // nothing.
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
};

} // namespace

TFBrowserChrome::TFBrowserChrome(const Options& options, QWidget* parent) : QWidget(parent), FOptions(options) {
    setObjectName(QStringLiteral("FBrowserChrome"));
    setWindowFlag(Qt::FramelessWindowHint);
    resize(877, 461);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(29);
    auto* bar = new QHBoxLayout(Panel1);
    bar->setContentsMargins(0, 0, 0, 0);
    EURL = new QLineEdit(options.homeUrl, Panel1);
    EURL->setObjectName(QStringLiteral("EURL"));
    BtnGO = new QPushButton(QStringLiteral("GO"), Panel1);
    BtnGO->setObjectName(QStringLiteral("BtnGO"));
    BtnGO->setFixedWidth(40);
    bar->addWidget(EURL);
    bar->addWidget(BtnGO);
    Panel1->hide();
    layout->addWidget(Panel1);
    connect(BtnGO, &QPushButton::clicked, this, &TFBrowserChrome::BtnGOClick);

    CEFWindowParent1 = new QWidget(this);
    CEFWindowParent1->setObjectName(QStringLiteral("CEFWindowParent1"));
    new QVBoxLayout(CEFWindowParent1);
    CEFWindowParent1->layout()->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(CEFWindowParent1, 1);

    tmr = new QTimer(this);
    tmr->setObjectName(QStringLiteral("tmr"));
    tmr->setInterval(2900);
    connect(tmr, &QTimer::timeout, this, &TFBrowserChrome::tmrTimer);
}

TFBrowserChrome::~TFBrowserChrome() {
    // The page must go before its profile.
    delete Chromium1;
    Chromium1 = nullptr;
    // Only a profile parented to this window is deleted. The shared default profile is left alone.
    if (FProfile && FProfile->parent() == this)
        delete FProfile;
    if (FBrowserChrome == this)
        FBrowserChrome = nullptr;
    // The notice is posted, so the main window handles it after this destructor has finished.
    if (FOptions.mainWindow)
        QCoreApplication::postEvent(FOptions.mainWindow, new QEvent(CEFBROWSER_CHILDDESTROYED));
}

QString TFBrowserChrome::cacheFolderFor(const Options& options) {
    // An incognito window has no folder. For example, rootCache /data with FBrowserCount 3 gives
    // /data/cache3.
    if (options.IncognitoChk)
        return QString();
    return QDir(options.rootCache).filePath(QStringLiteral("cache%1").arg(options.FBrowserCount));
}

void TFBrowserChrome::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // CreateBrowser returns at once after the view exists, so repeated shows create one view.
    CreateBrowser();
}

void TFBrowserChrome::CreateBrowser() {
    // Also returns once CEFBROWSER_DESTROY has deleted the parent, so a closing window gets no new
    // view.
    if (Chromium1 || !CEFWindowParent1)
        return;
    if (FOptions.NewContextChk) {
        const QString cache = cacheFolderFor(FOptions);
        if (cache.isEmpty()) {
            // An empty folder (incognito) gives an off-the-record profile owned by this window.
            FProfile = new QWebEngineProfile(this);  // off the record
        } else {
            // The storage name follows FBrowserCount, so windows with different counts keep
            // separate caches and storage. Cookies stay in memory only.
            FProfile = new QWebEngineProfile(QStringLiteral("cache%1").arg(FOptions.FBrowserCount), this);
            FProfile->setPersistentStoragePath(cache);
            FProfile->setCachePath(cache);
            FProfile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        }
    } else {
        // Without a new context every such window shares the default profile, which this window
        // doesn't own.
        FProfile = QWebEngineProfile::defaultProfile();
    }
    Chromium1 = new QWebEngineView(CEFWindowParent1);
    Chromium1->setObjectName(QStringLiteral("Chromium1"));
    Chromium1->setPage(new NoPopupPage(FProfile, Chromium1));
    CEFWindowParent1->layout()->addWidget(Chromium1);
    // Sizing waits for CEFBROWSER_CREATED, which is handled after the view has been added to the
    // layout.
    QCoreApplication::postEvent(this, new QEvent(CEFBROWSER_CREATED));
}

void TFBrowserChrome::BtnGOClick() {
    // fromUserInput completes text typed without a scheme. Nothing loads before the view exists.
    if (Chromium1)
        Chromium1->load(QUrl::fromUserInput(EURL->text()));
}

void TFBrowserChrome::tmrTimer() {
    // The timer stops itself, so it retries only once.
    tmr->stop();
    BtnGOClick();
}

void TFBrowserChrome::showAddress(const QString& url) {
    EURL->setText(url);
    BtnGOClick();
    // If the view doesn't exist yet (the window hasn't been shown), the load is tried again once
    // after 2.9 s.
    if (!Chromium1)
        tmr->start();
}

void TFBrowserChrome::CloseBrowser() {
    ++FCloseBrowserCalls;
    if (Chromium1)
        Chromium1->stop();
    // The browser asks to close: release its parent on the GUI thread.
    QCoreApplication::postEvent(this, new QEvent(CEFBROWSER_DESTROY));
}

void TFBrowserChrome::closeEvent(QCloseEvent* event) {
    if (FCanClose) {
        // The browser is gone, so the accepted close deletes the window.
        setAttribute(Qt::WA_DeleteOnClose);
        event->accept();
        return;
    }
    // Until the browser is torn down the window stays. While closing, further close requests are
    // refused without calling CloseBrowser again.
    event->ignore();
    if (!FClosing) {
        FClosing = true;
        CloseBrowser();
    }
}

bool TFBrowserChrome::event(QEvent* event) {
    if (event->type() == CEFBROWSER_CREATED) {
        if (Chromium1)
            Chromium1->resize(CEFWindowParent1->size());
        return true;
    }
    if (event->type() == CEFBROWSER_DESTROY) {
        delete Chromium1;
        Chromium1 = nullptr;
        delete CEFWindowParent1;
        CEFWindowParent1 = nullptr;
        // The browser is closed: the window may go now.
        FCanClose = true;
        // The close is queued, so it runs after event() has returned.
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        return true;
    }
    return QWidget::event(event);
}

} // namespace tamvik
