// How the lesson opener starts the viewer windows. The main window chooses the kind of
// viewer and places it; what each kind needs to start lives behind this interface.
#pragma once

#include <QString>
#include <QStringList>

class QObject;
class QWidget;

namespace tamvik {

class ILessonViewers {
public:
    // Where a new viewer window goes: a lesson tab, which owns it from then on.
    struct Placement {
        QWidget* tab = nullptr;
        QString name;     // the window's object name
        QString caption;  // the window's caption: the tab's caption
    };
    // The settings a new Chromium window browses with.
    struct ChromeSettings {
        bool IncognitoChk = true;
        bool NewContextChk = true;
        int FBrowserCount = 0;
        QObject* mainWindow = nullptr;
    };

    virtual ~ILessonViewers() = default;

    // A new Edge web view window on address: shown, the page script run before and after
    // the navigation, and its timer started (which navigates once more and runs the
    // script again). Returns the window, or nullptr when it could not start.
    virtual QWidget* openEdge(const Placement& at, const QString& address, const QString& script) = 0;
    // A new Chromium web view window on address: shown, "GO" pressed and its timer
    // started (which presses "GO" again).
    virtual QWidget* openChrome(const Placement& at, const QString& address, const ChromeSettings& settings) = 0;
    // A new PDF viewer window for the document at address, opened with documentPassword:
    // shown and its download timer started.
    virtual QWidget* openPdf(const Placement& at, const QString& address, const QString& documentPassword) = 0;
    // Moves the single video window into videoTab, filling it, and plays address there,
    // replacing whatever played. Returns the window, or nullptr when there is none.
    virtual QWidget* playVideo(QWidget* videoTab, const QString& address) = 0;

    // A PDF viewer window made by openPdf: show page (1-based) with the first occurrence
    // of the first of texts found on it selected, now or once its document is there.
    // Returns false when viewer is no such window.
    virtual bool showPdfPage(QWidget* viewer, int page, const QStringList& texts) { return false; }
    // A web view window made by openEdge or openChrome: go to address. Returns false when
    // viewer is no such window.
    virtual bool navigate(QWidget* viewer, const QString& address) { return false; }
};

} // namespace tamvik
