#include "Platform.h"
#include "Style.h"
#include "TFBrowserChrome.h"
#include "TFBrowserEdge.h"
#include "TFKelvane.h"
#include "TFViewPDF.h"
#include "TFViewVideo.h"
#include "TLessonViewers.h"
#include "VideoPlayerProbe.h"
#include "TCataloguePanel.h"
#include "ViewerHost.h"
#include "WebEngineSetup.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QWindow>
#include <QPushButton>

int main(int argc, char** argv) {
    tamvik::startVideoPlayerProbe();  // libVLC starts while the application and its windows are set up
    tamvik::prepareWebEngine();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tamviklabs"));
    QApplication::setOrganizationName(QStringLiteral("TamvikLabs"));
    tamvik::platform::dataFolder();

    QString error;
    if (!tamvik::applyStyle(app, QStringLiteral("Sky"), &error))
        QMessageBox::critical(nullptr, tamvik::platform::applicationTitle(), error);

    // The windows, in this order: the main window first, since the others read its state.
    tamvik::TFKelvane main;
    tamvik::FKelvane = &main;
    // The sign-in panel is on screen before the web engine and the viewer windows start
    // behind it (the order in which the windows are made stays as it is).
    main.show();
    QElapsedTimer waited;
    waited.start();
    while (main.isVisible() && !(main.windowHandle() && main.windowHandle()->isExposed()) && !waited.hasExpired(2000))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::processEvents();  // its first paint

    tamvik::TFBrowserChrome::Options chrome;
    chrome.IncognitoChk = main.IncognitoChk;
    chrome.NewContextChk = main.NewContextChk;
    chrome.FBrowserCount = main.FBrowserCount;
    chrome.rootCache = tamvik::platform::cacheFolder();
    chrome.homeUrl = main.config().courseSite;
    chrome.mainWindow = &main;
    auto* browserChrome = new tamvik::TFBrowserChrome(chrome);
    tamvik::FBrowserChrome = browserChrome;
    auto* browserEdge = new tamvik::TFBrowserEdge(main.config().courseSite, main.Mjs.join(QLatin1Char('\n')));
    tamvik::FBrowserEdge = browserEdge;
    main.setWebViews(browserEdge, browserChrome);
    auto* viewVideo = new tamvik::TFViewVideo;
    tamvik::FViewVideo = viewVideo;
    // What the PDF viewers read and write of the main window.
    tamvik::TViewerHost& host = tamvik::ViewerHost();
    host.zoomStep = [&main] { return main.EZooms; };
    host.closeFlag = [&main] { return main.EClosePDF; };
    host.buildNumber = [] { return tamvik::InVersion; };
    host.updateAddress = [&main] { return main.Tam.TamAwalan + main.Tam.TamLinkUpdate; };
    host.gauge = main.GGetServer;
    host.status = main.LStatusLogin;
    host.refreshButton = main.PSlide ? main.PSlide->BtnRefreshData() : nullptr;
    host.exitProgram = [&main] { main.BtnExitClick(); };
    auto* viewPdf = new tamvik::TFViewPDF(main.Srv.FAPPassword);
    tamvik::FViewPDF = viewPdf;
    tamvik::TLessonViewers lessonViewers(viewVideo, tamvik::platform::cacheFolder());
    main.setLessonViewers(&lessonViewers);
    QObject::connect(&main, &tamvik::TFKelvane::updateDownloadRequested, viewPdf, &tamvik::TFViewPDF::Downloadupdate);

    main.show();
    const int rc = app.exec();
    delete viewPdf;
    delete viewVideo;
    delete browserEdge;
    delete browserChrome;
    return rc;
}
