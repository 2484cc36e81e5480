// The two web view windows in a real web engine (needs a display: runs under xvfb-run).
#include "../support/RecordingServer.h"

#include "TFBrowserChrome.h"
#include "TFBrowserEdge.h"
#include "WebEngineSetup.h"

#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

using namespace tamvik;
using tamvik::test::RecordingServer;

namespace {

const QString kScript = "document.addEventListener('contextmenu', \nfunction(event) {\n        event.preventDefault();\n    });";

// Runs js and spins the event loop until its callback fires or 200 waits of 50 ms (about 10
// seconds) pass; on a timeout the QVariant stays invalid, so toBool() gives false and toString()
// an empty string.
QVariant evaluate(QWebEnginePage* page, const QString& js) {
    QVariant result;
    bool done = false;
    page->runJavaScript(js, [&](const QVariant& v) {
        result = v;
        done = true;
    });
    for (int i = 0; i < 200 && !done; ++i)
        QTest::qWait(50);
    return result;
}

// Dispatches a cancellable contextmenu event on the body and returns defaultPrevented, which is
// true only when a listener such as kScript's cancelled it.
const char* kContextMenu =
    "(function(){var e=new MouseEvent('contextmenu',{bubbles:true,cancelable:true});"
    "document.body.dispatchEvent(e);return e.defaultPrevented;})()";

} // namespace

class WebViewTest : public QObject {
    Q_OBJECT
    RecordingServer server;

private slots:
    void initTestCase() {
        // The anchor with id l opens /other in a new window, so clicking it in popUpsAreRefused
        // tests a new-window request rather than a plain navigation.
        server.reply("<html><body><p>lesson</p><a id='l' target='_blank' href='/other'>x</a></body></html>");
    }

    void lessonWindowKeepsTheContextMenuClosed() {
        TFBrowserEdge w("", kScript);
        w.resize(600, 400);
        w.show();
        // The spy is made before any navigation so that no loadFinished is missed.
        QSignalSpy loaded(w.WebBrowser, &QWebEngineView::loadFinished);
        // As the lesson opener does: script (dropped or early), navigate, script, delayed run.
        w.EURL->setText(QString::fromStdString(server.url("/lesson")));
        w.ExecuteScript(w.Mjs);
        w.Navigate(w.EURL->text());
        w.ExecuteScript(w.Mjs);
        w.tmr->start();
        // Waits up to 5 seconds for the delay timer to fire and stop before the load checks start.
        QTRY_VERIFY_WITH_TIMEOUT(!w.tmr->isActive(), 5000);
        // The delayed navigation may replace the first one before it finishes: wait for a
        // finished load of the lesson, however many there were.
        QTRY_VERIFY_WITH_TIMEOUT(loaded.count() >= 1 &&
                                     evaluate(w.WebBrowser->page(), "document.readyState").toString() == "complete",
                                 30000);
        // Retried for up to 10 seconds because the script may only take effect after the page has
        // finished loading.
        QTRY_COMPARE_WITH_TIMEOUT(evaluate(w.WebBrowser->page(), kContextMenu).toBool(), true, 10000);
    }

    void homeTabNavigatesWithoutTheScript() {
        TFBrowserEdge w("", kScript);
        w.show();
        QSignalSpy loaded(w.WebBrowser, &QWebEngineView::loadFinished);
        w.showAddress(QString::fromStdString(server.url("/home")));
        QVERIFY(loaded.wait(20000));
        // False is expected because the event was not cancelled, which shows kScript is not active
        // on a page opened through showAddress.
        QCOMPARE(evaluate(w.WebBrowser->page(), kContextMenu).toBool(), false);
    }

    void edgeWindowsShareOnePersistentProfile() {
        TFBrowserEdge a("", kScript), b("", kScript);
        // Both windows hold the same profile object, and that profile keeps its data on disk
        // instead of browsing off the record.
        QCOMPARE(a.WebBrowser->page()->profile(), b.WebBrowser->page()->profile());
        QVERIFY(!a.WebBrowser->page()->profile()->isOffTheRecord());
        QVERIFY(a.WebBrowser->page()->profile()->storageName().endsWith(".WebView2"));
        a.close();
        QVERIFY(!a.WebBrowser);  // closing frees the browser
    }

    void everyChromiumWindowBrowsesOffTheRecord() {
        TFBrowserChrome::Options o;
        TFBrowserChrome a(o), b(o);
        a.show();
        b.show();
        QVERIFY(a.profile() && b.profile());
        // Each window gets its own off-the-record profile object, so no browsing state passes
        // between two Chromium windows.
        QVERIFY(a.profile() != b.profile());
        QVERIFY(a.profile()->isOffTheRecord());
        QVERIFY(b.profile()->isOffTheRecord());
    }

    void cacheFolderWithoutIncognito() {
        TFBrowserChrome::Options o;
        o.rootCache = "/opt/tamvik";
        // Default options give no cache folder; turning IncognitoChk off with FBrowserCount 3
        // gives rootCache plus /cache3.
        QCOMPARE(TFBrowserChrome::cacheFolderFor(o), QString());
        o.IncognitoChk = false;
        o.FBrowserCount = 3;
        QCOMPARE(TFBrowserChrome::cacheFolderFor(o), QString("/opt/tamvik/cache3"));
    }

    void popUpsAreRefused() {
        TFBrowserChrome::Options o;
        TFBrowserChrome w(o);
        w.show();
        QVERIFY(w.Chromium1);
        QSignalSpy loaded(w.Chromium1, &QWebEngineView::loadFinished);
        w.showAddress(QString::fromStdString(server.url("/page")));
        QVERIFY(loaded.wait(20000));
        // A refused window.open returns null or a window that is already closed; the trailing true
        // gives runJavaScript a plain value to return.
        evaluate(w.Chromium1->page(), "window.__w = window.open('/popup'); true");
        QTRY_COMPARE_WITH_TIMEOUT(
            evaluate(w.Chromium1->page(), "window.__w === null || window.__w.closed").toBool(), true, 5000);
        const QUrl before = w.Chromium1->url();
        evaluate(w.Chromium1->page(), "document.getElementById('l').click(); true");
        // A refused navigation emits no signal to wait on, so a fixed pause comes before the URL
        // check.
        QTest::qWait(300);
        QCOMPARE(w.Chromium1->url(), before);
    }

    void twoCloseRequestsCloseTheBrowserOnce() {
        TFBrowserChrome::Options o;
        QPointer<TFBrowserChrome> w = new TFBrowserChrome(o);
        w->show();
        w->showAddress(QString::fromStdString(server.url("/slow")));
        QVERIFY(!w->close());  // the first request only starts closing
        QVERIFY(w->FClosing);
        w->close();
        // The second close must not reach the browser again, so the count stays at one.
        QCOMPARE(w->closeBrowserCalls(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(w.isNull(), 10000);  // freed once the browser is gone
    }
};

int main(int argc, char** argv) {
    // Called before QApplication is constructed, so any engine settings it makes are in place
    // before the application object exists.
    prepareWebEngine();
    QApplication app(argc, argv);
    WebViewTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "WebViewTest.moc"
