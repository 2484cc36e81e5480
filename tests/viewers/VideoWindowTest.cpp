// The video window's own logic over a fake player: what it asks of the player for each
// click, key and timer, and what it shows for each report of the player.
#include "FakeVideoPlayer.h"

#include "TFViewVideo.h"
#include "TVideoPicture.h"

#include <QLabel>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace tamvik;
using tamvik::test::FakeVideoPlayer;

namespace {

// Two lesson addresses; the green one has a query so that lookups without it can be checked.
const QString kRed = QStringLiteral("https://videos.example/lessons/red.mp4");
const QString kGreen = QStringLiteral("https://videos.example/lessons/green.mp4?token=1");

// A window over a fake player; the window owns the player, so the fake pointer is valid only while
// w lives.
struct Window {
    explicit Window(const QString& resumeFile) {
        auto p = std::make_unique<FakeVideoPlayer>();
        // The raw pointer is taken before ownership moves into the window.
        fake = p.get();
        w = std::make_unique<TFViewVideo>(std::move(p), resumeFile);
        w->show();
    }
    // As the lesson opener does, then the timer's tick.
    void open(const QString& address) {
        // The address is set and the timer started as the lesson opener does; the wait ends once
        // the timer's tick has run.
        w->MrlEdit = address;
        w->tmrPlay->start();
        QTRY_VERIFY_WITH_TIMEOUT(!w->tmrPlay->isActive(), 10000);
    }
    FakeVideoPlayer* fake = nullptr;
    // Declared after the fake pointer, so it is destroyed first, together with the player it owns.
    std::unique_ptr<TFViewVideo> w;
};

} // namespace

class VideoWindowTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    int files = 0;
    // Each call gives a file that no other window has used.
    QString freshFile() { return dir.filePath(QStringLiteral("positions-%1.json").arg(++files)); }

private slots:
    void startsIdleWithTheDesignedStrip() {
        Window t(freshFile());
        // The timer is single-shot in effect: after its tick it is no longer active, which the
        // open helper relies on.
        QCOMPARE(t.w->tmrPlay->interval(), 186);
        QVERIFY(!t.w->tmrPlay->isActive());
        QCOMPARE(t.w->ProgLabel1->text(), QStringLiteral("00:00:00"));
        QCOMPARE(t.w->ProgLabel2->text(), QStringLiteral("00:00:00"));
        QCOMPARE(t.w->TBVolume->value(), 75);
        QCOMPARE(t.w->IVPlay->toolTip(), QStringLiteral("Resume"));
        QCOMPARE(t.w->IVPause->toolTip(), QStringLiteral("Pause"));
        QVERIFY(t.w->IVVolumeUnMuted->isVisible());
        QVERIFY(!t.w->IVVolumeMute->isVisible());
        // The control strip is 59 px high, at the bottom edge, and the picture area fills
        // everything above it.
        QCOMPARE(t.w->PMenu->height(), 59);
        QCOMPARE(t.w->PMenu->geometry().bottom(), t.w->height() - 1);
        QCOMPARE(t.w->VlcPlayer1->geometry().bottom(), t.w->PMenu->y() - 1);
        // The bar starts at 75 without telling the player.
        QVERIFY(t.fake->calls.isEmpty());
    }

    void timerPlaysTheAddressAndANewAddressReplacesAPausedOne() {
        Window t(freshFile());
        t.open(kRed);
        // Play is asked with a 1000 ms timeout and a start of 0, then the stored speed of 100 is
        // set.
        QCOMPARE(t.fake->take(), (QStringList{"Play " + kRed + "   1000 0", "SetPlayRate 100"}));
        QVERIFY(!t.w->CBPause);

        t.w->IVPauseClick();
        QVERIFY(t.w->CBPause);
        t.w->IVPlayClick();
        QVERIFY(!t.w->CBPause);
        // Pause and resume reach the player in the order clicked.
        QCOMPARE(t.fake->take(), (QStringList{"Pause", "Resume"}));

        // Play without a pause starts the address again.
        t.w->IVPlayClick();
        // Without a pause, the play button starts the address again instead of resuming.
        QCOMPARE(t.fake->take().first(), "Play " + kRed + "   1000 0");

        // A second lesson while paused plays, and the pause flag is gone.
        t.w->IVPauseClick();
        // Clears the recorded pause so that only calls from the new opening are checked.
        t.fake->take();
        t.open(kGreen);
        QVERIFY(!t.w->CBPause);
        QCOMPARE(t.fake->take().first(), "Play " + kGreen + "   1000 0");
    }

    // Each row is a click sequence, P for faster and M for slower, and the rate seen after each
    // click.
    void speedStepsStopAtTheirEnds_data() {
        QTest::addColumn<QString>("clicks");
        QTest::addColumn<QList<int>>("rates");
        QTest::newRow("double") << "PPP" << QList<int>{200, 400, 400};
        QTest::newRow("half") << "MMM" << QList<int>{50, 25, 25};
        // From 400 the clicks go down through each step and stay at 25.
        QTest::newRow("back and forth") << "PPMMMMM" << QList<int>{200, 400, 200, 100, 50, 25, 25};
    }
    void speedStepsStopAtTheirEnds() {
        QFETCH(QString, clicks);
        QFETCH(QList<int>, rates);
        Window t(freshFile());
        t.open(kRed);
        QList<int> seen;
        // The rate is read back from the fake after every click.
        for (QChar c : clicks) {
            (c == 'P' ? t.w->IVRateP : t.w->IVRateM)->click();
            seen << t.fake->GetPlayRate();
        }
        QCOMPARE(seen, rates);
    }

    void speedClicksWithoutAPlayerChangeNothing() {
        Window t(freshFile());
        // With no player the rate is -1: halving gives no step, so nothing is sent.
        t.w->IVRateM->click();
        t.w->IVRateP->click();
        // Half of -1 is below the slowest step; twice -1 reaches the player, which ignores it.
        QCOMPARE(t.fake->take(), QStringList{"SetPlayRate -2"});
        QCOMPARE(t.fake->GetPlayRate(), -1);
        // The resume store keeps its default of 100, since -2 is not a valid speed.
        QCOMPARE(t.w->resumeStore().rate(), 100);
    }

    void muteIconsFollowOnlyThePlayersReports() {
        Window t(freshFile());
        t.open(kRed);
        t.fake->take();
        t.w->IVVolumeUnMuted->click();
        // Clicking sends the mute but leaves the icons as they are until the player reports.
        QCOMPARE(t.fake->take(), QStringList{"SetAudioMute 1"});
        QVERIFY(t.w->IVVolumeUnMuted->isVisible());
        QVERIFY(!t.w->IVVolumeMute->isVisible());

        emit t.fake->Muted();
        QVERIFY(t.w->IVVolumeMute->isVisible());
        QVERIFY(!t.w->IVVolumeUnMuted->isVisible());
        // The muted icon is shown 6 px left of the unmuted one's place.
        QCOMPARE(t.w->IVVolumeMute->x(), t.w->IVVolumeUnMuted->x() - 6);

        t.w->IVVolumeMute->click();
        // Unmuting is also only asked for; the icon waits for the UnMuted report.
        QCOMPARE(t.fake->take(), QStringList{"SetAudioMute 0"});
        QVERIFY(t.w->IVVolumeMute->isVisible());
        emit t.fake->UnMuted();
        QVERIFY(!t.w->IVVolumeMute->isVisible());
        QVERIFY(t.w->IVVolumeUnMuted->isVisible());

        // Moving the volume bar while muted unmutes, then sets the volume.
        emit t.fake->Muted();
        t.w->TBVolume->setValue(40);
        // The unmute comes before the volume, so the new volume is heard.
        QCOMPARE(t.fake->take(), (QStringList{"SetAudioMute 0", "SetAudioVolume 40"}));
    }

    void playbackMovesTheBarWithoutSeekingAndTheUserSeeks() {
        Window t(freshFile());
        t.open(kRed);
        emit t.fake->MediaChanged(kRed);
        emit t.fake->LengthChanged(3723456);
        // 3723456 ms is 1 h, 2 min, 3 s and 456 ms, shown with milliseconds as the length.
        QCOMPARE(t.w->ProgLabel2->text(), QStringLiteral("01:02:03.456"));
        QCOMPARE(t.w->ProgBar->maximum(), 3723456);
        t.fake->take();

        for (qint64 ms : {250, 500, 65250})
            emit t.fake->TimeChanged(ms);
        // 65250 ms is 1 min 5 s in the plain form.
        QCOMPARE(t.w->ProgLabel1->text(), QStringLiteral("00:01:05"));
        QCOMPARE(t.w->ProgBar->value(), 65250);
        QVERIFY(t.fake->take().filter("SetVideoPosInMs").isEmpty());

        // The student drags the bar: milliseconds until the next time report.
        t.w->ProgBar->setValue(3000);
        // A move by the user shows milliseconds at once and asks the player to seek.
        QCOMPARE(t.w->ProgLabel1->text(), QStringLiteral("00:00:03.000"));
        QCOMPARE(t.fake->take(), QStringList{"SetVideoPosInMs 3000"});
        emit t.fake->TimeChanged(3120);
        // The next report from the player brings back the plain form without another seek.
        QCOMPARE(t.w->ProgLabel1->text(), QStringLiteral("00:00:03"));
        QVERIFY(t.fake->take().filter("SetVideoPosInMs").isEmpty());

        // The pause button attaches the seek handler again without doubling it.
        t.w->IVPauseClick();
        t.w->IVPauseClick();
        t.fake->take();
        // Exactly one seek is sent, so pausing and resuming has not left the handler attached
        // twice.
        t.w->ProgBar->setValue(4000);
        QCOMPARE(t.fake->take(), QStringList{"SetVideoPosInMs 4000"});
    }

    void lengthsBeyondADayShowTheHoursOfTheDay() {
        Window t(freshFile());
        emit t.fake->LengthChanged(25LL * 3600 * 1000);
        // 25 hours shows as 01:00:00.000, since only the hour of the day is kept.
        QCOMPARE(t.w->ProgLabel2->text(), QStringLiteral("01:00:00.000"));
    }

    void anAddressThatCannotBeOpenedLeavesTheLabels() {
        Window t(freshFile());
        t.open(kRed);
        emit t.fake->MediaChanged(kRed);
        emit t.fake->LengthChanged(6000);
        emit t.fake->TimeChanged(2000);
        // The second address fails, so the labels must keep the first lesson's values.
        t.open(QStringLiteral("https://videos.example/missing.mp4"));
        emit t.fake->MediaChanged(QStringLiteral("https://videos.example/missing.mp4"));
        emit t.fake->EncounteredError();
        // 2000 ms and 6000 ms from the red lesson are still shown after the error.
        QCOMPARE(t.w->ProgLabel1->text(), QStringLiteral("00:00:02"));
        QCOMPARE(t.w->ProgLabel2->text(), QStringLiteral("00:00:06.000"));
        QCOMPARE(t.w->ProgBar->maximum(), 6000);
    }

    void eventLogCountsFromTheFirstEntryAndIsCapped() {
        Window t(freshFile());
        emit t.fake->MediaChanged(kRed);
        // The first report makes the first log line, which counts from 0 ms.
        QCOMPARE(t.w->LB.lines().size(), 1);
        QVERIFY(t.w->LB.lines().first().startsWith(QStringLiteral("0 ms  MediaPlayerMediaChanged: ") + kRed));
        for (int i = 0; i < 2000; ++i)
            emit t.fake->TimeChanged(i);
        // 2000 reports are capped at 500 lines, with the oldest dropped.
        QVERIFY(t.w->LB.lines().size() <= 500);
        // The newest report stays at the end.
        QVERIFY(t.w->LB.lines().last().endsWith(QStringLiteral(" ms  MediaPlayerTimeChanged: 1999")));
        emit t.fake->LengthChanged(3723456);
        // Lengths are logged in the millisecond time form.
        QVERIFY(t.w->LB.lines().last().endsWith(QStringLiteral(" ms  MediaPlayerLengthChanged: 01:02:03.456")));
    }

    void keysDriveThePlayerAndDoubleClickTogglesFullScreen() {
        Window t(freshFile());
        t.open(kRed);
        emit t.fake->MediaChanged(kRed);
        emit t.fake->LengthChanged(60000);
        emit t.fake->TimeChanged(5000);
        t.fake->take();
        t.w->setFocus();
        // Space pauses when playing and resumes when paused.
        QTest::keyClick(t.w.get(), Qt::Key_Space);
        QVERIFY(t.w->CBPause);
        QTest::keyClick(t.w.get(), Qt::Key_Space);
        QVERIFY(!t.w->CBPause);
        QTest::keyClick(t.w.get(), Qt::Key_Right);
        QTest::keyClick(t.w.get(), Qt::Key_Left);
        QTest::keyClick(t.w.get(), Qt::Key_Left);  // clamped at the start
        QTest::keyClick(t.w.get(), Qt::Key_Up);
        QTest::keyClick(t.w.get(), Qt::Key_Down);
        // From 5000 Right adds 10 s to 15000, Left takes it back to 5000 and then would reach
        // -5000, held at 0; Up unmutes and raises 75 to 80, Down unmutes and lowers it to 75.
        QCOMPARE(t.fake->take(), (QStringList{"Pause", "Resume", "SetVideoPosInMs 15000", "SetVideoPosInMs 5000",
                                              "SetVideoPosInMs 0", "SetAudioMute 0", "SetAudioVolume 80",
                                              "SetAudioMute 0", "SetAudioVolume 75"}));

        // At the end, Space plays the lesson again instead of pausing a finished video.
        emit t.fake->EndReached();
        QTest::keyClick(t.w.get(), Qt::Key_Space);
        QCOMPARE(t.fake->take().first(), "Play " + kRed + "   1000 0");

        // A double click moves the picture into a top-level window of its own.
        QTest::mouseDClick(t.w->VlcPlayer1, Qt::LeftButton);
        QVERIFY(t.w->isPictureFullScreen());
        QVERIFY(t.w->VlcPlayer1->isWindow());
        // Keys reach the window from the full-screen picture; Escape leaves it.
        QTest::keyClick(t.w->VlcPlayer1, Qt::Key_Space);
        QVERIFY(t.w->CBPause);
        QTest::keyClick(t.w->VlcPlayer1, Qt::Key_Escape);
        QVERIFY(!t.w->isPictureFullScreen());
        QVERIFY(!t.w->VlcPlayer1->isWindow());
        QCOMPARE(t.w->VlcPlayer1->parentWidget(), t.w.get());
        // Leaving full screen puts the picture back above the 59 px strip.
        QCOMPARE(t.w->VlcPlayer1->geometry(), QRect(0, 0, t.w->width(), t.w->height() - 59));
    }

    // After the end the player ignores pause, resume and seeks: the controls start the
    // video again instead, from the knob if the student moved it after the end.
    void controlsAfterTheEndPlayAgain_data() {
        // Each row gives the steps after the end and the position the new Play must start from.
        QTest::addColumn<QString>("how");
        QTest::addColumn<qint64>("from");
        QTest::newRow("play") << "play" << qint64(0);
        QTest::newRow("pause, then play") << "pause play" << qint64(0);
        // The knob moved to 20 s after the end becomes the starting point.
        QTest::newRow("knob, then play") << "knob play" << qint64(20000);
        QTest::newRow("knob, then space") << "knob space" << qint64(20000);
        // The knob is set to 0 first, then Right adds 10 s, giving 10000.
        QTest::newRow("right key, then play") << "right play" << qint64(10000);
    }
    void controlsAfterTheEndPlayAgain() {
        QFETCH(QString, how);
        QFETCH(qint64, from);
        Window t(freshFile());
        t.open(kRed);
        emit t.fake->MediaChanged(kRed);
        emit t.fake->LengthChanged(60000);
        // The last report is at the full length of 60 s, then the end is reported.
        emit t.fake->TimeChanged(60000);
        emit t.fake->EndReached();
        t.fake->take();
        t.w->setFocus();
        for (const QString& step : how.split(QLatin1Char(' '))) {
            if (step == u"play")
                t.w->IVPlay->click();
            else if (step == u"pause")
                t.w->IVPause->click();
            else if (step == u"space")
                QTest::keyClick(t.w.get(), Qt::Key_Space);
            else if (step == u"right") {
                // The knob goes to 0 so that Right lands on a known 10 s.
                t.w->ProgBar->setValue(0);
                QTest::keyClick(t.w.get(), Qt::Key_Right);
            } else if (step == u"knob")
                t.w->ProgBar->setValue(20000);
        }
        const QStringList calls = t.fake->take();
        // After the end nothing may resume or seek; the controls only start the video again.
        QVERIFY2(!calls.contains(QStringLiteral("Resume")), qPrintable(calls.join(u'|')));
        QVERIFY2(!calls.filter(QStringLiteral("SetVideoPosInMs")).size(), qPrintable(calls.join(u'|')));
        // Exactly one Play, from the expected position.
        QCOMPARE(calls.filter(QStringLiteral("Play ")), QStringList{"Play " + kRed + "   1000 " + QString::number(from)});
        // The pause flag is cleared by playing again.
        QVERIFY(!t.w->CBPause);
        // Playing again, the controls work as before the end.
        emit t.fake->MediaChanged(kRed);
        // New reports after the restart bring back normal pause and resume.
        emit t.fake->TimeChanged(from + 1000);
        t.w->IVPause->click();
        t.w->IVPlay->click();
        QCOMPARE(t.fake->take(), (QStringList{"Pause", "Resume"}));
    }

    void picturesReachThePictureArea() {
        Window t(freshFile());
        // The picture area is 640 by 341 once the 59 px strip is taken off.
        t.w->resize(640, 400);
        // A 160x90 picture is 16:9; 341 px high would make it about 606 px wide, narrower than
        // 640.
        t.fake->showColour(QSize(160, 90), qRgb(200, 30, 40));
        // The picture is painted through the event loop, so the test waits for the first paint.
        QTRY_VERIFY_WITH_TIMEOUT(t.w->VlcPlayer1->paintedFrames() > 0, 10000);
        const QImage shot = t.w->VlcPlayer1->grab().toImage();
        const QPoint centre = shot.rect().center();
        QCOMPARE(QColor(shot.pixel(centre)), QColor(200, 30, 40));
        // A 16:9 picture in a wider area: black bars at the sides, the picture full height.
        QCOMPARE(QColor(shot.pixel(2, centre.y())), QColor(Qt::black));
        // Near the top edge the picture is still there, so it fills the full height.
        QCOMPARE(QColor(shot.pixel(centre.x(), 2)), QColor(200, 30, 40));
    }

    void resumesWhereTheStudentStoppedAndKeepsTheSpeed() {
        // One file is shared by both windows so the second run sees what the first saved.
        const QString file = freshFile();
        {
            Window t(file);
            t.open(kRed);
            emit t.fake->MediaChanged(kRed);
            emit t.fake->LengthChanged(600000);
            // Reports every 250 ms up to 42 s, well away from both the start and the end of ten
            // minutes.
            for (qint64 ms = 0; ms <= 42000; ms += 250)
                emit t.fake->TimeChanged(ms);
            t.w->IVRatePClick();  // 200 %
            t.open(kGreen);
            // The red lesson's position was kept when the green one started.
            QCOMPARE(t.w->resumeStore().resumeAt(kRed), std::optional<qint64>(42000));
            // The new lesson is played at the stored speed of 200.
            QVERIFY(t.fake->take().contains(QStringLiteral("SetPlayRate 200")));
            emit t.fake->MediaChanged(kGreen);
            emit t.fake->LengthChanged(10000);
            emit t.fake->TimeChanged(9500);
            // The green lesson reaches its end, so it is marked finished.
            emit t.fake->EndReached();
        }
        // Another run of the program: the file carries the positions and the speed.
        Window again(file);
        again.open(kRed);
        // The second run starts red at 42 s and sets the saved speed.
        QCOMPARE(again.fake->take(), (QStringList{"Play " + kRed + "   1000 42000", "SetPlayRate 200"}));
        // The green lesson was finished: from the beginning, also with another token.
        again.open(QStringLiteral("https://videos.example/lessons/green.mp4?token=2"));
        // Green starts from 0 despite the different token, since it was finished and the query is
        // ignored.
        QVERIFY(again.fake->take().first().endsWith(QStringLiteral(" 1000 0")));
    }

    void reportsOfThePreviousVideoDoNotMoveTheNewOnesPosition() {
        Window t(freshFile());
        t.open(kRed);
        emit t.fake->MediaChanged(kRed);
        emit t.fake->TimeChanged(30000);
        t.open(kGreen);
        // A report that arrives after green was opened but before its MediaChanged belongs to red
        // and must not be stored for green.
        emit t.fake->TimeChanged(31000);  // still queued from the red video
        t.open(kRed);
        // No position was taken for green from the stale report.
        QCOMPARE(t.w->resumeStore().resumeAt(kGreen), std::nullopt);
        // Red keeps 30 s; the stale 31 s report was not stored for it either.
        QCOMPARE(t.w->resumeStore().resumeAt(kRed), std::optional<qint64>(30000));
    }
};

// Builds the test program's main function around this class, with a QApplication as widgets need
// one.
QTEST_MAIN(VideoWindowTest)
#include "VideoWindowTest.moc"
