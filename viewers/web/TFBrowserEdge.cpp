/*
 * Hosts a web view in a frameless window. Its page uses one profile that is shared by every such
 * window, built on first use and stored under the program's cache folder. ExecuteScript runs a
 * script in the page. Once the script kept in Mjs has run, Mjs also runs after every finished
 * load. The timer stops itself, loads the address in EURL and then runs Mjs, processing pending
 * events between the steps. Closing the window deletes the browser, after which Navigate and
 * ExecuteScript do nothing.
 */
#include "TFBrowserEdge.h"

#include "Platform.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace tamvik {

TFBrowserEdge* FBrowserEdge = nullptr;

QWebEngineProfile* TFBrowserEdge::sharedProfile() {
    // A function-local static, so the profile is built once, on the first call. It is parented to
    // the application object, so it outlives every window that uses it.
    static QWebEngineProfile* profile = [] {
        const QString exe = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        const QString name = exe + QStringLiteral(".WebView2");
        auto* p = new QWebEngineProfile(name, QCoreApplication::instance());
        const QString folder = QDir(platform::cacheFolder()).filePath(name);
        p->setPersistentStoragePath(folder);
        p->setCachePath(folder);
        return p;
    }();
    return profile;
}

TFBrowserEdge::TFBrowserEdge(const QString& homeUrl, const QString& script, QWidget* parent)
    : QWidget(parent), Mjs(script) {
    setObjectName(QStringLiteral("FBrowserEdge"));
    setWindowFlag(Qt::FramelessWindowHint);
    resize(963, 489);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    EURL = new QLineEdit(homeUrl, this);
    EURL->setObjectName(QStringLiteral("EURL"));
    EURL->hide();

    WebBrowser = new QWebEngineView(this);
    WebBrowser->setObjectName(QStringLiteral("WebBrowser"));
    // The page is parented to the view, so deleting the view also deletes the page.
    WebBrowser->setPage(new QWebEnginePage(sharedProfile(), WebBrowser));
    layout->addWidget(WebBrowser);
    connect(WebBrowser, &QWebEngineView::loadFinished, this, [this](bool) {
        // WebBrowser is null after closeEvent, and a late signal must not touch it.
        if (FScriptOnLoad && WebBrowser)
            WebBrowser->page()->runJavaScript(Mjs);
    });

    tmr = new QTimer(this);
    tmr->setObjectName(QStringLiteral("tmr"));
    tmr->setInterval(186);
    connect(tmr, &QTimer::timeout, this, &TFBrowserEdge::tmrTimer);
}

TFBrowserEdge::~TFBrowserEdge() {
    delete WebBrowser;
    // Clears the global only when it points at this window, so a pointer to another window is
    // kept.
    if (FBrowserEdge == this)
        FBrowserEdge = nullptr;
}

void TFBrowserEdge::Navigate(const QString& address) {
    if (WebBrowser)
        WebBrowser->load(QUrl::fromUserInput(address));
}

void TFBrowserEdge::ExecuteScript(const QString& script) {
    if (!WebBrowser)
        return;
    // Only a script equal to Mjs turns on the after-load run; any other script runs once.
    if (script == Mjs)
        FScriptOnLoad = true;
    WebBrowser->page()->runJavaScript(script);
}

void TFBrowserEdge::tmrTimer() {
    tmr->stop();
    QCoreApplication::processEvents();
    Navigate(EURL->text());
    QCoreApplication::processEvents();
    ExecuteScript(Mjs);
}

void TFBrowserEdge::closeEvent(QCloseEvent* event) {
    delete WebBrowser;
    WebBrowser = nullptr;
    QWidget::closeEvent(event);
}

} // namespace tamvik
