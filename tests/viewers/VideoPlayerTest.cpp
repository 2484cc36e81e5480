// The video window over the real libVLC player, playing short videos made by ffmpeg (known
// colour, a tone, known length) from the course service over HTTP. Needs a display: runs
// under xvfb-run. Sound is dropped in the program (no sound device on test machines).
#include "TFViewVideo.h"
#include "TVideoPicture.h"
#include "VlcVideoPlayer.h"

#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QSlider>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace tamvik;

namespace {

// Every wait for the real player uses this bound in milliseconds.
constexpr int kWait = 60000;  // generous: a loaded two-core machine decodes slowly

// Colour of the player area's centre as it reached the screen.
QColor screenColour(QWidget* w) {
    // The grab is in global screen coordinates, so the widget's centre is mapped there first.
    const QPoint centre = w->mapToGlobal(w->rect().center());
    // A 5 by 5 square around the centre is grabbed, and pixel (2, 2) is its centre.
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, centre.x() - 2, centre.y() - 2, 5, 5).toImage();
    // A failed grab gives an invalid colour, which near rejects.
    return shot.isNull() ? QColor() : QColor(shot.pixel(2, 2));
}

// Each channel may differ by up to 47, since the H.264 encoding in 4:2:0 YUV does not give back
// the exact colour that was asked for.
bool near(const QColor& a, const QColor& b) {
    return a.isValid() && std::abs(a.red() - b.red()) < 48 && std::abs(a.green() - b.green()) < 48 &&
           std::abs(a.blue() - b.blue()) < 48;
}

// Plain time has no milliseconds; the window shows this form while playback moves the bar.
const QRegularExpression kPlainTime(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$"));
// Time with milliseconds; the window shows this form for the length and just after a seek.
const QRegularExpression kTimeMs(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d$"));

} // namespace

// Every test drives a real window over VLC against a local copy of the course service, started
// once for the whole run.
class VideoPlayerTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // The course service's process, which serves the made videos over HTTP for every test.
    QProcess service;
    // The service's address with the port it chose, read from its port file.
    QString base;
    // Counts windows so that each gets its own resume file unless one is given.
    int windows = 0;

    QString address(const QString& name) const { return base + QStringLiteral("/lessons/video/") + name; }

    // A fresh resume file for each window keeps earlier tests' positions and speeds from leaking
    // into later ones.
    std::unique_ptr<TFViewVideo> window(const QString& resumeFile = {}) {
        auto w = std::make_unique<TFViewVideo>(
            std::make_unique<video::VlcVideoPlayer>(),
            resumeFile.isEmpty() ? dir.filePath(QStringLiteral("positions-%1.json").arg(++windows)) : resumeFile);
        w->resize(800, 500);
        w->show();
        // QVERIFY returns from the function it is in, which is not possible in a function
        // returning a unique_ptr, so it runs inside a lambda returning void.
        [&] { QVERIFY(QTest::qWaitForWindowExposed(w.get())); }();
        return w;
    }
    // Sets the address and starts the play timer, so playback begins on the timer's tick as in the
    // program.
    static void open(TFViewVideo& w, const QString& address) {
        w.MrlEdit = address;
        w.tmrPlay->start();
    }
    static qint64 lastTime(TFViewVideo& w) {
        // The log is read from the end, so the newest time report is found first.
        for (qsizetype i = w.LB.lines().size() - 1; i >= 0; --i) {
            const QString& line = w.LB.lines()[i];
            const qsizetype at = line.indexOf(QStringLiteral("MediaPlayerTimeChanged: "));
            if (at >= 0)
                return line.mid(at + 24).toLongLong();
        }
        return -1;
    }
    // Waits until no time report has come for 1.5 s; the last time, or -1.
    static qint64 timeStandingStill(TFViewVideo& w) {
        // At most 40 rounds of 1.5 s, about 60 s in all.
        for (int i = 0; i < 40; ++i) {
            const qint64 before = lastTime(w);
            const qsizetype lines = w.LB.lines().size();
            QTest::qWait(1500);
            // Both the last time and the number of log lines must be unchanged, so a report with a
            // repeated time still counts as movement.
            if (before == lastTime(w) && lines == w.LB.lines().size())
                return before;
        }
        return -1;
    }
    // Painted frames alone could be black or stale, so the colour on screen must match too.
    static bool playing(TFViewVideo& w, const QColor& colour) {
        return w.VlcPlayer1->paintedFrames() > 0 && near(screenColour(w.VlcPlayer1), colour);
    }

    bool makeVideo(const QString& name, const char* colour, int seconds) {
        QProcess ff;
        // A colour clip of 320x180 at 25 frames per second with a 440 Hz tone of the same length;
        // faststart puts the index at the front so playback over HTTP can begin at once.
        ff.start(QStringLiteral("ffmpeg"),
                 {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                  QStringLiteral("color=c=%1:s=320x180:r=25:d=%2").arg(QLatin1String(colour)).arg(seconds), "-f",
                  "lavfi", "-i", QStringLiteral("sine=frequency=440:duration=%1").arg(seconds), "-c:v", "libx264",
                  "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", "-movflags",
                  "+faststart", dir.filePath("data/lessons/video/" + name)});
        // Encoding ten minutes may take a while, hence two minutes before giving up.
        return ff.waitForFinished(120000) && ff.exitCode() == 0;
    }

private slots:
    void initTestCase() {
        // Set before any player is made, so sound goes nowhere on machines without a sound device.
        qputenv(video::VlcVideoPlayer::kAudioEnv, "discard");
        QVERIFY(QDir().mkpath(dir.filePath("data/lessons/video")));
        QVERIFY2(makeVideo("red.mp4", "red", 8), "ffmpeg could not make the test video");
        // ffmpeg's "lime" is full green, matching the QColor(0, 255, 0) checked later.
        QVERIFY(makeVideo("green.mp4", "lime", 8));
        // A lesson of ten minutes, to seek in.
        QVERIFY(makeVideo("long.mp4", "blue", 600));

        const QString portFile = dir.filePath("port");
        service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Port 0 lets the system choose a free port, which the service writes to the port file.
        service.start(QStringLiteral(TAMVIK_SERVER_EXE), {"--data", dir.filePath("data"), "--listen", "127.0.0.1:0",
                                                         "--port-file", portFile, "--threads", "4",
                                                         "--unsigned-lessons"});
        QVERIFY(service.waitForStarted(30000));
        // The port is known only once the file has content.
        QTRY_VERIFY_WITH_TIMEOUT(QFile(portFile).size() > 0, 60000);
        QFile pf(portFile);
        QVERIFY(pf.open(QIODevice::ReadOnly));
        base = QStringLiteral("http://127.0.0.1:") + QString::fromLatin1(pf.readAll().trimmed());
    }
    void cleanupTestCase() {
        // Asks the service to stop and kills it if it has not gone within 20 s.
        service.terminate();
        if (!service.waitForFinished(20000))
            service.kill();
    }

    void playsTheLessonAndItsPicturesReachTheScreen() {
        auto w = window();
        open(*w, address("red.mp4"));
        // Red must reach the screen itself, not only the decoder.
        QTRY_VERIFY_WITH_TIMEOUT(playing(*w, Qt::red), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(lastTime(*w) > 500, kWait);
        QVERIFY2(kTimeMs.match(w->ProgLabel2->text()).hasMatch(), qPrintable(w->ProgLabel2->text()));
        QVERIFY(w->ProgLabel2->text().startsWith(QStringLiteral("00:00:0")));
        // The 8-second clip's length in milliseconds, with room for how the container rounds it.
        QVERIFY(w->ProgBar->maximum() >= 7500 && w->ProgBar->maximum() <= 8500);
        QVERIFY2(kPlainTime.match(w->ProgLabel1->text()).hasMatch(), qPrintable(w->ProgLabel1->text()));
        // The log line names the address that was opened.
        QVERIFY(!w->LB.lines().filter("MediaPlayerMediaChanged: " + address("red.mp4")).isEmpty());
        QVERIFY(!w->LB.lines().filter("MediaPlayerLengthChanged: 00:00:0").isEmpty());
    }

    void pausesResumesAndASecondLessonWhilePausedPlays() {
        auto w = window();
        open(*w, address("red.mp4"));
        QTRY_VERIFY_WITH_TIMEOUT(lastTime(*w) > 300, kWait);
        // The pause flag is set right away, before any report from the player.
        w->IVPause->click();
        QVERIFY(w->CBPause);
        // Paused: the time stands still (once the reports in flight have arrived).
        const qint64 still = timeStandingStill(*w);
        QVERIFY(still >= 0);
        w->IVPlay->click();
        QVERIFY(!w->CBPause);
        QTRY_VERIFY_WITH_TIMEOUT(lastTime(*w) > still, kWait);

        // The second lesson is opened while paused to show that the pause does not carry over.
        w->IVPause->click();
        open(*w, address("green.mp4"));
        QTRY_VERIFY_WITH_TIMEOUT(playing(*w, QColor(0, 255, 0)), kWait);
        QVERIFY(!w->CBPause);
        QVERIFY(!w->LB.lines().filter("MediaPlayerMediaChanged: " + address("green.mp4")).isEmpty());
    }

    void speedStepsStopAtTheirEnds() {
        auto w = window();
        // The rate is -1 until a player exists, and slowing down from -1 gives no step.
        w->IVRateM->click();  // no player yet: nothing happens
        QCOMPARE(w->player().GetPlayRate(), -1);
        open(*w, address("red.mp4"));
        // After the first Play the speed is 100 %.
        QTRY_VERIFY_WITH_TIMEOUT(w->player().GetPlayRate() == 100, kWait);
        QList<int> seen;
        for (QToolButton* b : {w->IVRateP, w->IVRateP, w->IVRateP, w->IVRateM, w->IVRateM, w->IVRateM, w->IVRateM,
                               w->IVRateM}) {
            b->click();
            seen << w->player().GetPlayRate();
        }
        // Doubling stops at 400 and halving at 25, where extra clicks repeat the same rate.
        QCOMPARE(seen, (QList<int>{200, 400, 400, 200, 100, 50, 25, 25}));
    }

    void muteIconsFollowThePlayerAndTheVolumeBarUnmutes() {
        auto w = window();
        open(*w, address("red.mp4"));
        QTRY_VERIFY_WITH_TIMEOUT(lastTime(*w) > 300, kWait);
        // Muting is asked of the player; the icon changes only when the player reports it.
        w->IVVolumeUnMuted->click();
        QTRY_VERIFY_WITH_TIMEOUT(w->IVVolumeMute->isVisible(), kWait);
        QVERIFY(!w->IVVolumeUnMuted->isVisible());
        // The muted icon sits 6 px to the left of where the unmuted icon is.
        QCOMPARE(w->IVVolumeMute->x(), w->IVVolumeUnMuted->x() - 6);
        w->IVVolumeMute->click();
        QTRY_VERIFY_WITH_TIMEOUT(w->IVVolumeUnMuted->isVisible(), kWait);
        QVERIFY(!w->IVVolumeMute->isVisible());

        w->IVVolumeUnMuted->click();
        QTRY_VERIFY_WITH_TIMEOUT(w->IVVolumeMute->isVisible(), kWait);
        // Moving the volume bar while muted unmutes the player.
        w->TBVolume->setValue(40);
        QTRY_VERIFY_WITH_TIMEOUT(w->IVVolumeUnMuted->isVisible() && !w->IVVolumeMute->isVisible(), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(w->player().GetAudioVolume(), 40, kWait);
    }

    void theStudentSeeksAndPlaybackNeverDoes() {
        auto w = window();
        open(*w, address("long.mp4"));
        // Ten minutes is 600000 ms; waiting also for a time report shows playback has begun.
        QTRY_VERIFY_WITH_TIMEOUT(w->ProgBar->maximum() > 590000 && lastTime(*w) > 300, kWait);
        QCOMPARE(w->ProgLabel2->text().left(8), QStringLiteral("00:10:00"));
        // Playback moves the bar: had any move been taken for a seek, the label would
        // show milliseconds.
        QTRY_VERIFY_WITH_TIMEOUT(w->ProgBar->value() > 1000, kWait);
        QVERIFY2(kPlainTime.match(w->ProgLabel1->text()).hasMatch(), qPrintable(w->ProgLabel1->text()));

        w->ProgBar->setValue(300000);
        // The label switches to the millisecond form at once, before the player reports the new
        // time.
        QCOMPARE(w->ProgLabel1->text(), QStringLiteral("00:05:00.000"));
        // The player has arrived at the seek target.
        QTRY_VERIFY_WITH_TIMEOUT(lastTime(*w) >= 300000, kWait);
        // The next time report brings back the plain form.
        QTRY_VERIFY_WITH_TIMEOUT(kPlainTime.match(w->ProgLabel1->text()).hasMatch(), kWait);
        QVERIFY(w->ProgLabel1->text().startsWith(QStringLiteral("00:05:0")));
        // Blue reaching the screen shows that playback goes on after the seek.
        QTRY_VERIFY_WITH_TIMEOUT(playing(*w, Qt::blue), kWait);
    }

    void anAddressThatCannotBeOpenedLeavesTheLabels() {
        auto w = window();
        open(*w, address("red.mp4"));
        QTRY_VERIFY_WITH_TIMEOUT(lastTime(*w) > 300, kWait);
        // Pausing first lets the labels settle so they can be compared afterwards.
        w->IVPause->click();
        QVERIFY(timeStandingStill(*w) >= 0);
        const QString time = w->ProgLabel1->text();
        const QString length = w->ProgLabel2->text();
        const int maximum = w->ProgBar->maximum();
        // The spy is on the player, which reports the failure to open.
        QSignalSpy failed(&w->player(), &video::IVideoPlayer::EncounteredError);
        open(*w, address("missing.mp4"));
        QVERIFY(failed.wait(kWait));
        // Half a second more for any reports still on their way.
        QTest::qWait(500);
        // The failed opening leaves the time, the length and the bar's range as they were.
        QCOMPARE(w->ProgLabel1->text(), time);
        QCOMPARE(w->ProgLabel2->text(), length);
        QCOMPARE(w->ProgBar->maximum(), maximum);
        // The failed address is still logged as the media that was asked for.
        QVERIFY(!w->LB.lines().filter("MediaPlayerMediaChanged: " + address("missing.mp4")).isEmpty());
    }

    // Two windows share one resume file, standing for two runs of the program.
    void continuesWhereTheStudentStopped() {
        const QString file = dir.filePath("resume.json");
        {
            // The inner scope destroys this window before the second one is made.
            auto w = window(file);
            open(*w, address("long.mp4"));
            QTRY_VERIFY_WITH_TIMEOUT(w->ProgBar->maximum() > 590000, kWait);
            w->ProgBar->setValue(120000);
            // The wait for a report past 121 s shows the seek to 120 s has taken effect.
            QTRY_VERIFY_WITH_TIMEOUT(lastTime(*w) >= 121000, kWait);
            // Doubling the speed is kept in the same file.
            w->IVRateP->click();
        }
        // Another run: the lesson continues at about two minutes, at double speed.
        auto w = window(file);
        open(*w, address("long.mp4"));
        QTRY_VERIFY_WITH_TIMEOUT(lastTime(*w) > 0, kWait);
        // The first time report shows where the new run began, before playback moved on.
        const qint64 first = [&] {
            for (const QString& line : w->LB.lines())
                if (line.contains(QStringLiteral("MediaPlayerTimeChanged: ")))
                    return line.section(QStringLiteral("MediaPlayerTimeChanged: "), 1).toLongLong();
            return qint64(-1);
        }();
        // 119 s leaves room for where the player actually lands around the stored two minutes.
        QVERIFY2(first >= 119000, qPrintable(QString::number(first)));
        QCOMPARE(w->player().GetPlayRate(), 200);
    }

    // Each round closes a window as soon as frames are painting, alternating the ten-minute and
    // the short lesson.
    void closingTheWindowWhilePlayingStopsCleanly() {
        for (int round = 0; round < 3; ++round) {
            auto w = window();
            open(*w, address(round % 2 ? "red.mp4" : "long.mp4"));
            QTRY_VERIFY_WITH_TIMEOUT(w->VlcPlayer1->paintedFrames() > 2, kWait);
            w.reset();  // must neither crash nor hang
        }
        // And while the address is still opening.
        auto w = window();
        open(*w, address("long.mp4"));
        // Once the timer has fired, Play has been asked for, and the address is still opening when
        // the window goes.
        QTRY_VERIFY_WITH_TIMEOUT(!w->tmrPlay->isActive(), kWait);
        w.reset();
    }
};

// Builds the test program's main function around this class, with a QApplication as widgets need
// one.
QTEST_MAIN(VideoPlayerTest)
#include "VideoPlayerTest.moc"
