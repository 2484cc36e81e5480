/*
 * Starts each kind of lesson viewer window, puts it into its tab and drives it through its first
 * steps. Between steps, pump runs pending events for up to 50 ms, and the tab and window may be
 * closed during that time. Each opener therefore holds the window in a QPointer and returns
 * nullptr once it is gone. One shared video window is moved between tabs, and the later calls find
 * a viewer's kind by qobject_cast.
 */
#include "TLessonViewers.h"

#include "TFBrowserChrome.h"
#include "TFBrowserEdge.h"
#include "TFViewPDF.h"
#include "TFViewVideo.h"

#include <QCoreApplication>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QWebEngineView>
#include <QVBoxLayout>

#include <memory>

namespace tamvik {

namespace {

void pump() { QCoreApplication::processEvents(QEventLoop::AllEvents, 50); }

// Puts a new window into its tab: borderless, filling the tab, visible.
void place(QWidget* window, const ILessonViewers::Placement& at) {
    window->setObjectName(at.name);
    window->setWindowTitle(at.caption);
    window->setParent(at.tab);
    // A tab without a layout gets a margin-free vertical one so the window fills it. at.tab must
    // not be null.
    if (!at.tab->layout()) {
        auto* layout = new QVBoxLayout(at.tab);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    at.tab->layout()->addWidget(window);
    window->setVisible(true);
}

} // namespace

TLessonViewers::TLessonViewers(TFViewVideo* video, const QString& cacheRoot) : FVideo(video), FCacheRoot(cacheRoot) {}

QWidget* TLessonViewers::openEdge(const Placement& at, const QString& address, const QString& script) {
    // The tab may be closed while messages run: every step checks that the window lives.
    QPointer<TFBrowserEdge> w = new TFBrowserEdge(QString(), script);
    place(w, at);
    w->EURL->setText(address);
    w->show();
    pump();
    if (!w)
        return nullptr;
    w->ExecuteScript(w->Mjs);
    pump();
    if (!w)
        return nullptr;
    w->Navigate(w->EURL->text());
    pump();
    if (!w)
        return nullptr;
    w->ExecuteScript(w->Mjs);
    pump();
    if (!w)
        return nullptr;
    w->tmr->start();
    return w;
}

QWidget* TLessonViewers::openChrome(const Placement& at, const QString& address, const ChromeSettings& settings) {
    TFBrowserChrome::Options options;
    options.IncognitoChk = settings.IncognitoChk;
    options.NewContextChk = settings.NewContextChk;
    options.FBrowserCount = settings.FBrowserCount;
    options.rootCache = FCacheRoot;
    options.mainWindow = settings.mainWindow;
    QPointer<TFBrowserChrome> w = new TFBrowserChrome(options);
    place(w, at);
    w->EURL->setText(address);
    w->show();
    pump();
    if (!w)
        return nullptr;
    // Pressing GO loads the address set in the field just before.
    w->BtnGO->click();
    w->tmr->start();
    pump();
    return w;
}

QWidget* TLessonViewers::openPdf(const Placement& at, const QString& address, const QString& documentPassword) {
    QPointer<TFViewPDF> w = new TFViewPDF(documentPassword);
    place(w, at);
    w->EditURL = address;
    w->show();
    pump();
    if (!w)
        return nullptr;
    w->TmrDwd->start();
    return w;
}

QWidget* TLessonViewers::playVideo(QWidget* videoTab, const QString& address) {
    if (!FVideo || !videoTab)
        return nullptr;
    // The window is reparented only when it lives elsewhere, and it is added to the tab's layout
    // only if the tab has one.
    if (FVideo->parentWidget() != videoTab) {
        FVideo->setParent(videoTab);
        if (videoTab->layout())
            videoTab->layout()->addWidget(FVideo);
    }
    FVideo->show();
    FVideo->MrlEdit = address;
    FVideo->tmrPlay->start();
    return FVideo;
}

bool TLessonViewers::showPdfPage(QWidget* viewer, int page, const QStringList& texts) {
    auto* pdf = qobject_cast<TFViewPDF*>(viewer);
    if (!pdf)
        return false;
    pdf->ShowPageHit(page, texts);
    return true;
}

bool TLessonViewers::navigate(QWidget* viewer, const QString& address) {
    if (auto* edge = qobject_cast<TFBrowserEdge*>(viewer)) {
        edge->EURL->setText(address);
        QWebEngineView* view = edge->WebBrowser;
        const QUrl target = QUrl::fromUserInput(address);
        // URLs are compared without their fragments. A different page, or no view yet, simply
        // navigates.
        if (!view || view->url().adjusted(QUrl::RemoveFragment) != target.adjusted(QUrl::RemoveFragment)) {
            edge->Navigate(address);
            return true;
        }
        // The same page with another fragment: a viewer page reads its fragment when it loads,
        // and a change of fragment alone does not load it again. So it goes to the address
        // and then loads anew there.
        if (view->url() == target) {
            view->reload();
            return true;
        }
        // Example: page.html#p3 is shown and page.html#p5 is wanted. The handler waits for the
        // view to report exactly the target, then disconnects itself and reloads. The shared
        // pointer lets the lambda hold its own connection.
        auto moved = std::make_shared<QMetaObject::Connection>();
        *moved = QObject::connect(view, &QWebEngineView::urlChanged, view, [view, target, moved](const QUrl& url) {
            if (url != target)
                return;
            QObject::disconnect(*moved);
            view->reload();
        });
        edge->Navigate(address);
        return true;
    }
    if (auto* chrome = qobject_cast<TFBrowserChrome*>(viewer)) {
        chrome->EURL->setText(address);
        // Chromium windows go through the same field and GO button that openChrome uses.
        chrome->BtnGO->click();
        return true;
    }
    return false;
}

} // namespace tamvik
