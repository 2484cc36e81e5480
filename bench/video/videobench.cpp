// Benchmarks of the video window, on the real libVLC player, in the VIDEO tab as the lesson
// opener shows it. Needs a display (run under xvfb-run or on a desktop).
//
//   tamvik-videobench first-frame URL [--runs N]
//       ms from enabling tmrPlay to the first picture painted: a new window (cold: libVLC
//       starts) and the same window with the next lesson (warm), N times each.
//   tamvik-videobench play URL --seconds S [--shot FILE]
//       plays S seconds after the first picture; prints this process's CPU time over them;
//       with --shot saves a screenshot of the window at the end.
//   tamvik-videobench series --seconds S URL...
//       plays the addresses one after another in one window; prints the resident memory
//       after each.
#include "TFViewVideo.h"
#include "TVideoPicture.h"
#include "VlcVideoPlayer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace tamvik;

namespace {

struct Host {
    QTabWidget tabs;
    TFViewVideo* video = nullptr;
    QTemporaryDir dir;

    Host() {
        tabs.setWindowTitle(QStringLiteral("Tamvik Labs - video"));
        tabs.resize(1138, 655 + 30);
        auto* page = new QWidget;
        auto* layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        tabs.addTab(page, QStringLiteral("VIDEO"));
        tabs.show();
    }
    void newWindow() {
        delete video;
        video = new TFViewVideo(std::make_unique<video::VlcVideoPlayer>(), dir.filePath(QStringLiteral("positions.json")));
        tabs.widget(0)->layout()->addWidget(video);
        video->show();
    }
    ~Host() { delete video; }
};

// Runs the event loop (sleeping, not polling) until done() or the time-out.
bool waitFor(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done() || t.elapsed() > timeoutMs)
            loop.quit();
    });
    tick.start(2);
    if (!done())
        loop.exec();
    return done();
}

void wait(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// ms from enabling tmrPlay to the first picture painted, or -1.
double firstFrame(TFViewVideo& w, const QString& url) {
    const quint64 before = w.VlcPlayer1->paintedFrames();
    QElapsedTimer t;
    double ms = -1;
    QEventLoop loop;
    const auto painted = QObject::connect(w.VlcPlayer1, &TVideoPicture::framePainted, &loop, [&] {
        if (!w.tmrPlay->isActive() && w.VlcPlayer1->paintedFrames() > before && ms < 0) {
            ms = t.nsecsElapsed() / 1e6;
            loop.quit();
        }
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    w.MrlEdit = url;
    t.start();
    w.tmrPlay->start();
    loop.exec();
    QObject::disconnect(painted);
    return ms;
}

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long rssKiB() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

int usage() {
    std::fprintf(stderr, "usage: tamvik-videobench first-frame URL [--runs N] | play URL --seconds S [--shot FILE] | "
                         "series --seconds S URL...\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return usage();
    const QString command = args.takeFirst();
    auto option = [&](const QString& name, const QString& fallback) {
        const qsizetype i = args.indexOf(name);
        if (i < 0 || i + 1 >= args.size())
            return fallback;
        const QString v = args[i + 1];
        args.remove(i, 2);
        return v;
    };
    const int runs = option("--runs", "10").toInt();
    const int seconds = option("--seconds", "20").toInt();
    const QString shot = option("--shot", QString());
    Host host;

    if (command == "first-frame" && args.size() == 1) {
        std::vector<double> cold, warm;
        for (int i = 0; i < runs; ++i) {
            host.newWindow();
            wait(300);
            cold.push_back(firstFrame(*host.video, args[0]));
            wait(500);
            // The next lesson in the same window; the query keeps libVLC from reusing anything.
            warm.push_back(firstFrame(*host.video, args[0] + QStringLiteral("?run=%1").arg(i)));
            wait(500);
        }
        for (size_t i = 0; i < cold.size(); ++i)
            std::printf("run %zu\tcold %.1f ms\twarm %.1f ms\n", i + 1, cold[i], warm[i]);
        std::printf("median\tcold %.1f ms\twarm %.1f ms\n", median(cold), median(warm));
        return 0;
    }
    if (command == "play" && args.size() == 1) {
        host.newWindow();
        wait(300);
        const double ms = firstFrame(*host.video, args[0]);
        const quint64 frames = host.video->VlcPlayer1->paintedFrames();
        const double cpu = cpuSeconds();
        QElapsedTimer t;
        t.start();
        wait(seconds * 1000);
        const double used = cpuSeconds() - cpu;
        const double wall = t.nsecsElapsed() / 1e9;
        std::printf("first frame %.1f ms\tcpu %.2f s over %.1f s = %.1f %% of one core\tpainted %.1f frames/s\trss %ld KiB\n",
                    ms, used, wall, 100 * used / wall, (host.video->VlcPlayer1->paintedFrames() - frames) / wall, rssKiB());
        if (!shot.isEmpty()) {
            const QPixmap p = host.tabs.screen()->grabWindow(0, host.tabs.x(), host.tabs.y(), host.tabs.frameGeometry().width(),
                                                             host.tabs.frameGeometry().height());
            p.save(shot);
        }
        return 0;
    }
    if (command == "series" && !args.isEmpty()) {
        host.newWindow();
        std::printf("before\t%ld KiB\n", rssKiB());
        for (qsizetype i = 0; i < args.size(); ++i) {
            const double ms = firstFrame(*host.video, args[i]);
            wait(seconds * 1000);
            const long rss = rssKiB();
            // As the main window does every second: give unused heap back to the system.
            malloc_trim(0);
            std::printf("video %lld\tfirst frame %.1f ms\trss %ld KiB\tafter trim %ld KiB\n", static_cast<long long>(i + 1),
                        ms, rss, rssKiB());
        }
        return 0;
    }
    return usage();
}
