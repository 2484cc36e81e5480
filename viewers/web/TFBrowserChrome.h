// A web view window for web pages and the HOME tab. Every window browses in a fresh
// in-memory profile of its own: cookies and cache do not outlive the window. Pages cannot
// open new windows or tabs.
#pragma once

#include "IWebView.h"

#include <QPointer>
#include <QWidget>

class QLineEdit;
class QPushButton;
class QTimer;
class QWebEngineProfile;
class QWebEngineView;

namespace tamvik {

class TFBrowserChrome : public QWidget, public IWebView {
    Q_OBJECT
public:
    struct Options {
        bool IncognitoChk = true;
        bool NewContextChk = true;
        int FBrowserCount = 0;
        QString rootCache;       // the folder that holds browser caches
        QString homeUrl;         // initial text of EURL
        QObject* mainWindow = nullptr;  // receives CEFBROWSER_CHILDDESTROYED
    };

    explicit TFBrowserChrome(const Options& options, QWidget* parent = nullptr);
    ~TFBrowserChrome() override;

    // IWebView
    QWidget* window() override { return this; }
    void showAddress(const QString& url) override;

    void BtnGOClick();
    void tmrTimer();

    // The cache folder a new browser gets: empty for an in-memory profile.
    static QString cacheFolderFor(const Options& options);

    QWidget* CEFWindowParent1 = nullptr;
    QWidget* Panel1 = nullptr;
    QLineEdit* EURL = nullptr;
    QPushButton* BtnGO = nullptr;
    QTimer* tmr = nullptr;
    QWebEngineView* Chromium1 = nullptr;

    bool FCanClose = false;
    bool FClosing = false;
    int closeBrowserCalls() const { return FCloseBrowserCalls; }
    QWebEngineProfile* profile() const { return FProfile; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void CreateBrowser();
    void CloseBrowser();

    Options FOptions;
    QWebEngineProfile* FProfile = nullptr;
    int FCloseBrowserCalls = 0;
};

extern TFBrowserChrome* FBrowserChrome;

} // namespace tamvik
