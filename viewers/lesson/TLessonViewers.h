// The lesson opener's viewers: new Edge, Chromium and PDF viewer windows for lesson tabs
// and the program's single video window.
#pragma once

#include "ILessonViewers.h"

#include <QPointer>
#include <QString>

namespace tamvik {

class TFViewVideo;

class TLessonViewers : public ILessonViewers {
public:
    // video: the program's video window (not owned); cacheRoot: the folder that holds the
    // Chromium windows' caches.
    TLessonViewers(TFViewVideo* video, const QString& cacheRoot);

    QWidget* openEdge(const Placement& at, const QString& address, const QString& script) override;
    QWidget* openChrome(const Placement& at, const QString& address, const ChromeSettings& settings) override;
    QWidget* openPdf(const Placement& at, const QString& address, const QString& documentPassword) override;
    QWidget* playVideo(QWidget* videoTab, const QString& address) override;
    bool showPdfPage(QWidget* viewer, int page, const QStringList& texts) override;
    bool navigate(QWidget* viewer, const QString& address) override;

private:
    QPointer<TFViewVideo> FVideo;
    QString FCacheRoot;
};

} // namespace tamvik
