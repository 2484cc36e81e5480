// A web view window with a persistent browser profile, for PDF lessons through the web
// PDF viewer, web-page lessons and the HOME tab. In lesson windows a small page script
// keeps the page's context menu closed.
#pragma once

#include "IWebView.h"

#include <QWidget>

class QLineEdit;
class QTimer;
class QWebEngineProfile;
class QWebEngineView;

namespace tamvik {

class TFBrowserEdge : public QWidget, public IWebView {
    Q_OBJECT
public:
    // script: the no-context-menu page script (the lines of Mjs joined by line breaks).
    TFBrowserEdge(const QString& homeUrl, const QString& script, QWidget* parent = nullptr);
    ~TFBrowserEdge() override;

    // IWebView: the HOME tab navigates without the script.
    QWidget* window() override { return this; }
    void showAddress(const QString& url) override { Navigate(url); }

    // Starts loading address; before the browser exists it keeps the address.
    void Navigate(const QString& address);
    // Runs script in the current document; dropped when there is no browser. Running the
    // no-context-menu script also binds it to the end of every later load.
    void ExecuteScript(const QString& script);
    void tmrTimer();

    // The persistent profile all these windows share: its data lives in the program's
    // cache folder, in "<executable>.WebView2".
    static QWebEngineProfile* sharedProfile();

    QWebEngineView* WebBrowser = nullptr;
    QLineEdit* EURL = nullptr;
    QTimer* tmr = nullptr;
    QString Mjs;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool FScriptOnLoad = false;
};

extern TFBrowserEdge* FBrowserEdge;

} // namespace tamvik
