// Lesson opening, measured against the reference service on loopback:
//  - time from the double click (BtnGetLinkClick) to the lesson's first visible content, for
//    each kind, next to the same content shown directly (a bare web view on the final
//    address, the video window playing the final address): the opener's own cost is the
//    difference;
//  - memory (this process and its web engine helpers) before opening 10 lesson tabs, with
//    them open, and after closing them again.
//   xvfb-run -a tamvik-lessonbench [--runs N] [--pdfjs DIR]
#include "Platform.h"
#include "TCatalogueModel.h"
#include "TCataloguePanel.h"
#include "TCloseTabSheet.h"
#include "TFBrowserEdge.h"
#include "TFKelvane.h"
#include "TFViewVideo.h"
#include "TLessonViewers.h"
#include "TVideoPicture.h"
#include "WebEngineSetup.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace tamvik;

namespace {

// A nested event loop waits for ms, so timers, network replies and the web engine keep running
// during the pause, unlike a sleep.
void waitMs(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until done() holds or the time-out passes; false on time-out.
bool waitFor(const std::function<bool()>& done, int timeoutMs = 20000) {
    // done() is checked first, so a condition that already holds returns at once. The time-out is
    // checked only between rounds, and each round processes events for at most 5 ms.
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Polls a page script until it yields true.
bool pageHolds(QWebEnginePage* page, const QString& js, int timeoutMs = 20000) {
    // At most one script call is pending: the next is sent only after the callback returns. yes
    // keeps the last answer. If the page is deleted, the QPointer turns null and the wait runs to
    // its time-out.
    bool yes = false, pending = false;
    QPointer<QWebEnginePage> guard(page);
    return waitFor(
        [&] {
            if (!guard)
                return false;
            if (!pending) {
                pending = true;
                guard->runJavaScript(js, [&](const QVariant& v) {
                    yes = v.toBool();
                    pending = false;
                });
            }
            return yes;
        },
        timeoutMs);
}

// Resident memory in KiB of this process and every process it started (the web engine's
// helpers), read from /proc.
long residentKiB() {
    // Two passes: first the parent of every process in /proc, then the descendants of this
    // process, then their VmRSS summed.
    const qint64 self = QCoreApplication::applicationPid();
    std::vector<qint64> family{self};
    std::vector<std::pair<qint64, qint64>> parents;
    for (const QString& d : QDir("/proc").entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = d.toLongLong(&ok);
        if (!ok)
            continue;
        QFile stat("/proc/" + d + "/stat");
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray s = stat.readAll();
        // The command name in stat may contain spaces and parentheses, so parsing starts after the
        // last ')'. For "1234 (Web Proc) S 1200 ...", the fields are S, 1200, ..., and f[1] = 1200
        // is the parent.
        const QList<QByteArray> f = s.mid(s.lastIndexOf(')') + 2).split(' ');
        if (f.size() > 1)
            parents.emplace_back(pid, f[1].toLongLong());
    }
    // family grows while it is walked, so grandchildren are found too; the find keeps any pid from
    // being added twice.
    for (size_t i = 0; i < family.size(); ++i)
        for (const auto& [pid, ppid] : parents)
            if (ppid == family[i] && std::find(family.begin(), family.end(), pid) == family.end())
                family.push_back(pid);
    long total = 0;
    for (qint64 pid : family) {
        QFile status(QString("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        // "VmRSS:    123456 kB" becomes 123456 after dropping the label, trimming and taking the
        // first word.
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                total += line.mid(6).trimmed().split(' ').first().toLong();
    }
    return total;
}

// Statistics of one column of times. An empty list gives 0 for median, min and max; the median is
// the upper middle for an even count.
struct Stats {
    std::vector<double> ms;
    double median() const {
        auto v = ms;
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v[v.size() / 2];
    }
    double min() const { return ms.empty() ? 0 : *std::min_element(ms.begin(), ms.end()); }
    double max() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

} // namespace

int main(int argc, char** argv) {
    prepareWebEngine();
    QApplication app(argc, argv);
    int runs = 5;
    QString pdfjs;
    // i + 1 < argc ignores a trailing flag without a value. A non-number for --runs gives 0 runs,
    // and every time column then prints 0.
    for (int i = 1; i + 1 < argc; ++i) {
        if (QString(argv[i]) == "--runs")
            runs = QString(argv[++i]).toInt();
        else if (QString(argv[i]) == "--pdfjs")
            pdfjs = argv[++i];
    }

    // The temporary folder holds the service's site, the port file, its log, the settings and the
    // cache, and it is removed when this function returns.
    QTemporaryDir data;
    QProcess service;
    const QString portFile = data.filePath("port");
    // Port 0 lets the service pick a free port and write it to portFile, which the wait below
    // reads.
    QStringList args{"--data", data.filePath("site"), "--demo", "--listen", "127.0.0.1:0", "--port-file", portFile};
    if (!pdfjs.isEmpty())
        args << "--pdfjs" << pdfjs;
    // The service's standard output comes to this console, and its errors go to service.log.
    service.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    service.setStandardErrorFile(data.filePath("service.log"));
    service.start(COURSE_SERVER, args);
    QString port;
    // Polls for up to 120 s; a port file that exists but is still empty keeps the wait going.
    waitFor([&] {
        QFile f(portFile);
        if (f.open(QIODevice::ReadOnly))
            port = QString::fromLatin1(f.readAll()).trimmed();
        return !port.isEmpty();
    }, 120000);
    if (port.isEmpty()) {
        std::fprintf(stderr, "the course service did not start\n");
        return 1;
    }
    const QString base = "http://127.0.0.1:" + port;

    TFKelvane::Config c;
    // The bootstrap addresses and the course site all point at the local service.
    c.bootstrap = {base + "/bootstrap/asia", base + "/bootstrap/global", base + "/bootstrap/emergency"};
    c.courseSite = base + "/";
    c.settingsFile = data.filePath("config");
    c.checkVideoPlayer = false;
    c.forcedExit = false;
    TFKelvane w(c);
    auto* video = new TFViewVideo;
    TLessonViewers viewers(video, data.filePath("cache"));
    w.setLessonViewers(&viewers);
    w.show();
    w.ELUsername->setText("student@tamviklabs.example");
    w.ELPassword->setText("Repair-Bench-2026");
    w.BtnLoginClick();
    // Sign-in counts as done when the workspace is shown and the catalogue panel is no longer busy
    // with at least one row; otherwise the benchmark ends with 1.
    if (!w.workspaceShown() || !waitFor([&] { return !w.PSlide->isBusy() && w.PSlide->model()->rowCount() > 0; })) {
        std::fprintf(stderr, "sign-in failed\n");
        return 1;
    }
    // The pdf.js build's presence decides what counts as a shown PDF: a page canvas, or only a
    // complete document.
    const bool withPdfjs = QFile::exists(data.filePath("site/lessons/pdf/web/pdfjs/build/pdf.min.js"));
    // First visible content: a rendered page in the PDF viewer page, the loaded document of
    // a web page, the first painted frame of a video.
    const QString pdfShown = withPdfjs ? "!!document.querySelector('.page canvas')"
                                       : "document.readyState === 'complete'";
    const QString pageShown = "document.readyState === 'complete' && document.body.innerText.length > 0";

    // label is printed, lesson is the name given to the opener, and address is what the direct
    // comparison plays or the fallback for the page it loads.
    struct Kind {
        const char* label;
        QString lesson;
        QString address;  // what the opener ends up showing
        bool isVideo;
        bool isPdf;
    };
    const Kind kinds[] = {
        {"PDF, 8 pages", "Smartphone board anatomy.pdf",
         base + "/lessons/pdf/web/viewer.html?file=../files/smartphone-board-anatomy.pdf", false, true},
        {"PDF with password", "Power IC data sheet.pdf",
         base + "/lessons/pdf/web/viewer.html?file=../files/power-ic-datasheet.pdf#password=tamvik-datasheet", false,
         true},
        {"PDF, 320 pages", "Smartphone repair handbook.pdf",
         base + "/lessons/pdf/web/viewer.html?file=../files/smartphone-repair-handbook.pdf", false, true},
        {"schematic", "Mainboard schematic A52.pdf",
         base + "/lessons/pdf/web/viewer.html?file=../files/mainboard-schematic-a52.pdf", false, true},
        {"web page", "Multimeter basics.tl", base + "/lessons/web/pages/multimeter-basics.html", false, false},
        {"video", "Workbench tour.mp4", base + "/lessons/video/workbench-intro.mp4", true, false},
    };

    std::printf("lesson opening, %d runs each, service on loopback, PDFs in %s\n", runs,
                withPdfjs ? "the pdf.js viewer page" : "the fallback viewer page");
    std::printf("%-20s %12s %12s %12s   %s\n", "kind", "median ms", "min ms", "max ms", "shown directly (median ms)");
    for (const Kind& k : kinds) {
        Stats opened, direct;
        for (int r = 0; r < runs; ++r) {
            QElapsedTimer t;
            bool ok = false;
            if (k.isVideo) {
                bool painted = false;
                // The video time runs from the click to the first framePainted of the player.
                auto conn = QObject::connect(video->VlcPlayer1, &TVideoPicture::framePainted, [&] { painted = true; });
                t.start();
                w.BtnGetLinkClick(k.lesson);
                ok = waitFor([&] { return painted; });
                opened.ms.push_back(t.elapsed());
                QObject::disconnect(conn);
                // Directly: the same window plays the same address, no request, no timer.
                painted = false;
                conn = QObject::connect(video->VlcPlayer1, &TVideoPicture::framePainted, [&] { painted = true; });
                t.start();
                // The address the opener left in MrlEdit is kept; only an empty one is filled with
                // the kind's address before tmrPlayTimer is called directly.
                video->MrlEdit = video->MrlEdit.isEmpty() ? k.address : video->MrlEdit;
                video->tmrPlayTimer();
                ok = waitFor([&] { return painted; }) && ok;
                direct.ms.push_back(t.elapsed());
                QObject::disconnect(conn);
            } else {
                t.start();
                w.BtnGetLinkClick(k.lesson);
                // The current tab after the click is taken as the new lesson tab. If it is not a
                // TCloseTabSheet with a TFBrowserEdge, ok is false and the time covers only the
                // click.
                auto* tab = qobject_cast<workspace::TCloseTabSheet*>(w.PCStartView->currentWidget());
                auto* edge = tab ? tab->findChild<TFBrowserEdge*>() : nullptr;
                ok = edge && pageHolds(edge->WebBrowser->page(), k.isPdf ? pdfShown : pageShown);
                opened.ms.push_back(t.elapsed());
                // The address bar's text after opening is what the direct load uses, so both load
                // the same final address.
                const QString shown = edge ? edge->EURL->text() : k.address;
                if (tab)
                    w.PCStartView->closeLessonTab(tab);
                // Directly: a bare web view in the same profile loads the final address.
                QWebEngineView view;
                // The bare view uses TFBrowserEdge's shared profile, the same profile as the
                // opener's tabs.
                view.setPage(new QWebEnginePage(TFBrowserEdge::sharedProfile(), &view));
                view.resize(w.PCStartView->size());
                view.show();
                t.start();
                view.load(QUrl(shown));
                ok = pageHolds(view.page(), k.isPdf ? pdfShown : pageShown) && ok;
                direct.ms.push_back(t.elapsed());
            }
            if (!ok) {
                std::fprintf(stderr, "%s: run %d timed out\n", k.label, r + 1);
            }
            // A 300 ms pause separates the runs.
            waitMs(300);
        }
        std::printf("%-20s %12.0f %12.0f %12.0f   %.0f\n", k.label, opened.median(), opened.min(), opened.max(),
                    direct.median());
    }

    // Memory: ten lesson tabs (PDFs and web pages), then none.
    waitMs(2000);
    // Before and after are both read after trimWorkingSet and a settling wait, so the two numbers
    // are taken in the same state.
    platform::trimWorkingSet();
    const long before = residentKiB();
    const QString lessons[] = {"Smartphone board anatomy.pdf", "Multimeter basics.tl",   "Power IC data sheet.pdf",
                               "Reading a schematic.tl",       "Mainboard schematic A52.pdf", "Software tools overview.tl",
                               "Short circuit hunting.pdf",    "FBGA IC identification.tl", "BGA reballing guide.pdf",
                               "Smartphone repair handbook.pdf"};
    // Each lesson is waited for until shown (up to 20 s each) before the next opens; the open
    // figure is read 2 s after the last.
    for (const QString& l : lessons) {
        w.BtnGetLinkClick(l);
        auto* tab = qobject_cast<workspace::TCloseTabSheet*>(w.PCStartView->currentWidget());
        auto* edge = tab ? tab->findChild<TFBrowserEdge*>() : nullptr;
        if (edge)
            pageHolds(edge->WebBrowser->page(), l.endsWith(".pdf") ? pdfShown : pageShown);
    }
    waitMs(2000);
    const long open = residentKiB();
    // Closing from the last tab down keeps the indexes of the tabs not yet visited valid; tabs 0
    // and 1 stay open.
    for (int i = w.PCStartView->count() - 1; i >= 2; --i)
        if (auto* tab = qobject_cast<workspace::TCloseTabSheet*>(w.PCStartView->widget(i)))
            w.PCStartView->closeLessonTab(tab);
    waitMs(5000);
    platform::trimWorkingSet();
    waitMs(1000);
    const long after = residentKiB();
    // The change is relative to before: 800000 KiB before and 880000 KiB after prints +10.0 %.
    std::printf("memory (this process and its web engine helpers, resident): before %ld MiB, 10 lesson tabs %ld MiB, "
                "closed again %ld MiB (%+.1f %% of before)\n",
                before / 1024, open / 1024, after / 1024, 100.0 * (after - before) / before);
    // The service gets up to 5 s to end after terminate.
    service.terminate();
    service.waitForFinished(5000);
    return 0;
}
