// PDF lesson window: time from its download timer firing to the first page painted whole,
// and the memory the download and opening take, against fetching the same address with
// curl and rasterising its first page with mutool in the same run.
//   tamvik-viewpdfbench URL [--reps N] [--mutool PATH] [--curl PATH]

#include "TFViewPDF.h"
#include "PDFiumFrame.h"
#include "ViewerHost.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <vector>

using namespace tamvik;

namespace {

QTextStream &out() {
    static QTextStream s(stdout);
    return s;
}

// A field of /proc/self/status in KiB (VmRSS, VmHWM).
qint64 statusKiB(const char *field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field)) + 1).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Run {
    double ms = -1;
    int pages = 0;
    qint64 bytes = 0;
    QString message;
};

// One lesson window: the timer fires at once (its 2.1 s delay is not counted); the clock
// stops when the download has ended and the view has painted its first page whole.
Run viewerRun(const QString &url) {
    Run r;
    TFViewPDF w{QString()};
    w.resize(1110, 597);
    w.show();
    QApplication::processEvents();
    w.EditURL = url;
    w.TmrDwd->setInterval(0);
    QEventLoop loop;
    QObject::connect(&w, &TFViewPDF::downloadEnded, &loop, &QEventLoop::quit);
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    QElapsedTimer t;
    t.start();
    w.TmrDwd->start();
    loop.exec();
    if (w.PDFium->PageCount() > 0) {
        // The first paint with every tile of the visible page drawn, as the screen shows it
        // once the background rendering has caught up.
        w.PDFium->SetBackgroundRendering(false);
        QImage target(w.PDFium->viewport()->size(), QImage::Format_RGB32);
        w.PDFium->viewport()->render(&target);
        r.ms = t.nsecsElapsed() / 1e6;
        r.pages = w.PDFium->PageCount();
    }
    r.message = w.downloadMessage();
    return r;
}

// curl into a file, then mutool draws its first page at 96 dpi.
double toolRun(const QString &curl, const QString &mutool, const QString &url, const QString &dir) {
    const QString file = dir + QStringLiteral("/tool.pdf");
    QElapsedTimer t;
    t.start();
    if (QProcess::execute(curl, {QStringLiteral("-sf"), QStringLiteral("-o"), file, url}) != 0)
        return -1;
    if (QProcess::execute(mutool, {QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-r"),
                                   QStringLiteral("96"), QStringLiteral("-o"), dir + QStringLiteral("/p%d.png"), file,
                                   QStringLiteral("1")}) != 0)
        return -1;
    const double ms = t.nsecsElapsed() / 1e6;
    QFile::remove(file);
    return ms;
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("url"), QStringLiteral("Address of the lesson PDF."));
    parser.addOptions({
        {QStringLiteral("reps"), QStringLiteral("Repetitions."), QStringLiteral("n"), QStringLiteral("5")},
        {QStringLiteral("mutool"), QStringLiteral("mutool program."), QStringLiteral("path"), QStringLiteral("mutool")},
        {QStringLiteral("curl"), QStringLiteral("curl program."), QStringLiteral("path"), QStringLiteral("curl")},
    });
    parser.process(app);
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(2);
    const QString url = parser.positionalArguments().first();
    const int reps = std::max(1, parser.value(QStringLiteral("reps")).toInt());

    QTemporaryDir home;
    TViewerHost &host = ViewerHost();
    host.zoomStep = [] { return QStringLiteral("25"); };
    host.closeFlag = [] { return QString(); };
    host.buildNumber = [] { return 0; };
    host.updateAddress = [] { return QString(); };
    host.exitProgram = [] {};
    host.dataFolder = home.filePath(QStringLiteral("data"));
    host.tempFolder = home.filePath(QStringLiteral("cache"));

    const qint64 rssBefore = statusKiB("VmRSS:");
    std::vector<double> ours, tools;
    int pages = 0;
    qint64 peakAfterFirst = -1;
    for (int i = 0; i < reps; ++i) {
        // Interleaved: the tools and the window take turns, so load changes hit both.
        const double tool = toolRun(parser.value(QStringLiteral("curl")), parser.value(QStringLiteral("mutool")), url,
                                    home.path());
        if (tool >= 0)
            tools.push_back(tool);
        const Run r = viewerRun(url);
        if (r.ms < 0) {
            out() << "the window did not open the lesson: " << r.message << "\n";
            return 1;
        }
        ours.push_back(r.ms);
        pages = r.pages;
        if (i == 0)
            peakAfterFirst = statusKiB("VmHWM:");
        out() << QStringLiteral("run %1: window %2 ms, curl + mutool %3 ms\n")
                     .arg(i + 1)
                     .arg(r.ms, 0, 'f', 1)
                     .arg(tool, 0, 'f', 1);
        out().flush();
    }
    out() << QStringLiteral("%1 pages; timer to first page painted: median %2 ms, worst %3 ms; curl + mutool draw "
                            "page 1: median %4 ms\n")
                 .arg(pages)
                 .arg(median(ours), 0, 'f', 1)
                 .arg(*std::max_element(ours.begin(), ours.end()), 0, 'f', 1)
                 .arg(tools.empty() ? -1.0 : median(tools), 0, 'f', 1);
    out() << QStringLiteral("memory: %1 MiB before, peak %2 MiB after the first lesson (+%3 MiB)\n")
                 .arg(rssBefore / 1024.0, 0, 'f', 1)
                 .arg(peakAfterFirst / 1024.0, 0, 'f', 1)
                 .arg((peakAfterFirst - rssBefore) / 1024.0, 0, 'f', 1);
    return 0;
}
