// The video player's plain parts: time texts, speed steps, event log, resume positions and
// picture buffers.
#include "EventLog.h"
#include "PlayRate.h"
#include "ResumeStore.h"
#include "VideoFrames.h"
#include "VideoTime.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tamvik::video;

// Each case is formatted with its own pattern; 3723456 ms splits into 1 h, 2 min, 3 s and 456 ms,
// giving "01:02:03.456", and 25 h gives "01:00:00" because only the hour of the day is shown.
TEST(VideoTime, FormatsThroughBothPatterns) {
    struct Case {
        qint64 ms;
        const char* pattern;
        const char* text;
    };
    const Case cases[] = {
        {0, "hh:mm:ss", "00:00:00"},
        {65250, "hh:mm:ss", "00:01:05"},
        {65250, "hh:mm:ss.ms", "00:01:05.250"},
        {3723456, "hh:mm:ss.ms", "01:02:03.456"},
        {25LL * 3600 * 1000, "hh:mm:ss", "01:00:00"},     // hours of the day
        {24LL * 3600 * 1000 - 1, "hh:mm:ss.ms", "23:59:59.999"},
        {-1500, "hh:mm:ss.ms", "00:00:00.000"},           // negative counts as 0
        {7, "ss.ms", "00.007"},
        {3723456, "[hh] h m s", "[01] h m s"},            // other characters stay
    };
    // The streamed milliseconds and pattern name the failing case in the gtest message.
    for (const Case& c : cases)
        EXPECT_EQ(formatTime(c.ms, QString::fromLatin1(c.pattern)).toStdString(), c.text) << c.ms << " " << c.pattern;
}

// Each loop keeps stepping from the last result until the step function returns nothing: 100
// doubles to 200 and 400, and halves to 50 and 25, so the ends are 400 and 25.
TEST(PlayRate, StepsEndAtAQuarterAndFourTimes) {
    std::vector<int> up, down;
    // doubleRate(400) gives no value, which ends this loop after two steps.
    for (auto r = doubleRate(100); r; r = doubleRate(*r))
        up.push_back(*r);
    // halfRate(25) gives no value, since 12 would be below the slowest step of 25.
    for (auto r = halfRate(100); r; r = halfRate(*r))
        down.push_back(*r);
    EXPECT_EQ(up, (std::vector<int>{200, 400}));
    EXPECT_EQ(down, (std::vector<int>{50, 25}));
    // Odd rates truncate toward zero; no player (-1) gives nothing and an ignored -2.
    EXPECT_EQ(halfRate(75), std::optional<int>(37));
    // 49 / 2 is 24, below 25, so there is no slower step.
    EXPECT_EQ(halfRate(49), std::nullopt);
    EXPECT_EQ(halfRate(-1), std::nullopt);
    // Doubling is not guarded against a negative rate, so the -1 that means "no player" becomes
    // -2, which acceptedRate then rejects.
    EXPECT_EQ(doubleRate(-1), std::optional<int>(-2));
    // The accepted range runs from 1 to 1000 inclusive, as the next three checks show.
    EXPECT_FALSE(acceptedRate(-2));
    EXPECT_TRUE(acceptedRate(1));
    EXPECT_TRUE(acceptedRate(1000));
    EXPECT_FALSE(acceptedRate(1001));
}

// The log keeps at most three lines and measures each entry against the tick of its first entry,
// in unsigned 32-bit arithmetic.
TEST(EventLog, CountsFromTheFirstEntryThroughAWrapAndDropsTheOldest) {
    EventLog log(3);
    // The first entry sets the start, so it shows 0 ms.
    EXPECT_EQ(log.add("first", 0xFFFFFF00u).toStdString(), "0 ms  first");
    // 0xFFFFFF0A minus the start 0xFFFFFF00 is 10 ms.
    EXPECT_EQ(log.add("second", 0xFFFFFF00u + 10).toStdString(), "10 ms  second");
    // The tick counter has wrapped: 0x100 minus 0xFFFFFF00, modulo 2^32, is 0x100 + 0x100 = 0x200,
    // which is 512 ms.
    EXPECT_EQ(log.add("wrapped", 0x100u).toStdString(), "512 ms  wrapped");
    // A fourth line in a log of three pushes out the first.
    log.add("fourth", 0x200u);
    ASSERT_EQ(log.lines().size(), 3);
    EXPECT_EQ(log.lines().first().toStdString(), "10 ms  second");
    // The start stays that of the first entry ever made.
    EXPECT_EQ(log.add("fifth", 0xFFFFFF00u + 1000).toStdString(), "1000 ms  fifth");
}

// Each test gets a fresh temporary folder; the store's file sits in a "sub" folder that does not
// exist yet, so saving has to create it.
class ResumeStoreTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString file() const { return dir.filePath("sub/positions.json"); }
};

TEST_F(ResumeStoreTest, KeepsPositionsAndSpeedAcrossRuns) {
    {
        ResumeStore s(file());
        // The query part differs from the one looked up later, so the lookup must ignore it.
        s.remember("https://host/v/a.mp4?token=1", 42000, 600000);
        // 500 ms into a ten-minute lesson is too little to be kept.
        s.remember("https://host/v/b.mp4", 500, 600000);     // barely started
        // 1.5 s before the end counts as watched to the end, so no position is kept.
        s.remember("https://host/v/c.mp4", 598500, 600000);  // within the last seconds
        s.remember("https://host/v/d.mp4", 30000, 600000);
        // Marking the lesson finished drops its position of 30 s.
        s.finished("https://host/v/d.mp4");
        s.setRate(50);
        s.setRate(-2);  // ignored
        // The store goes out of scope after saving, so the reads below come from the file alone.
        ASSERT_TRUE(s.save());
    }
    ResumeStore s(file());
    // Query and fragment are both ignored, so the position kept under token=1 is found.
    EXPECT_EQ(s.resumeAt("https://host/v/a.mp4?token=2#t"), std::optional<qint64>(42000));
    EXPECT_EQ(s.resumeAt("https://host/v/b.mp4"), std::nullopt);
    EXPECT_EQ(s.resumeAt("https://host/v/c.mp4"), std::nullopt);
    EXPECT_EQ(s.resumeAt("https://host/v/d.mp4"), std::nullopt);
    EXPECT_EQ(s.resumeAt("https://host/v/never.mp4"), std::nullopt);
    EXPECT_EQ(s.rate(), 50);
    // Only addresses without their query and times are written.
    QFile f(file());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_FALSE(bytes.contains("token"));
    // The size bound shows that only the one kept lesson and the speed are written.
    EXPECT_LT(bytes.size(), 1000);
}

TEST_F(ResumeStoreTest, DamagedFilesStartEmptyAndTheOldestLessonsGo) {
    QDir().mkpath(dir.filePath("sub"));
    QFile f(file());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The JSON is cut off and holds an out-of-range rate and entries of the wrong types, so
    // nothing in it may be taken.
    f.write("{\"rate\": 9999, \"lessons\": [{\"address\": 5}, \"x\"");
    f.close();
    ResumeStore s(file());
    // 9999 is outside 1 to 1000, so the store falls back to 100.
    EXPECT_EQ(s.rate(), 100);
    // The loop runs kMaxLessons + 1 times, one more than the store keeps, with a length of 0 that
    // does not stop the position being kept.
    for (int i = 0; i <= ResumeStore::kMaxLessons; ++i)
        s.remember(QStringLiteral("https://host/v/%1.mp4").arg(i), 5000, 0);
    ASSERT_TRUE(s.save());
    ResumeStore again(file());
    // The first lesson remembered is the oldest, so it is the one dropped.
    EXPECT_EQ(again.resumeAt("https://host/v/0.mp4"), std::nullopt);
    EXPECT_EQ(again.resumeAt("https://host/v/1.mp4"), std::optional<qint64>(5000));
    EXPECT_EQ(again.resumeAt(QStringLiteral("https://host/v/%1.mp4").arg(ResumeStore::kMaxLessons)),
              std::optional<qint64>(5000));
}

TEST_F(ResumeStoreTest, AnUnwritableFolderFailsTheSave) {
    QFile blocker(dir.filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // "blocker" is a plain file, so no folder of that name can be made for the store.
    ResumeStore s(dir.filePath("blocker/positions.json"));
    s.remember("https://host/v/a.mp4", 5000, 0);
    EXPECT_FALSE(s.save());
}

// Each source is scaled to fit inside the target with its aspect ratio kept, never above its own
// size; an empty target leaves the source size, and an empty source stays empty.
TEST(VideoFrames, FitsTheSourceIntoTheTargetNeverLarger) {
    struct Case {
        QSize source, target, expected;
    };
    const Case cases[] = {
        {{1920, 1080}, {1138, 596}, {1058, 596}},
        {{1920, 1080}, {3840, 2160}, {1920, 1080}},  // never larger than the source
        {{320, 180}, {}, {320, 180}},                // no target yet
        {{1920, 1080}, {1921, 100}, {176, 100}},
        {{}, {800, 600}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VideoFrames::fit(c.source, c.target), c.expected) << c.source.width() << "x" << c.source.height();
}

// configure, then backBuffer and publish from the producer side, then withFrame from the painting
// side.
TEST(VideoFrames, ShowsTheLastPublishedPictureAndAsksForOnePaintAtATime) {
    VideoFrames frames;
    const auto format = frames.configure(QSize(4, 2));
    // Four 32-bit pixels take 16 bytes, yet a row is 32 bytes long, so rows must be stepped by
    // stride rather than by width.
    EXPECT_EQ(format.stride, 32);
    // Nothing has been published yet, so there is no picture to hand to the callback.
    EXPECT_FALSE(frames.withFrame([](const QImage&) {}));
    std::vector<bool> notices;
    for (QRgb colour : {qRgb(255, 0, 0), qRgb(0, 255, 0)}) {
        auto* line = reinterpret_cast<QRgb*>(frames.backBuffer());
        std::fill(line, line + 4, colour);
        // Only the first publish since the last paint reports that a notice is needed.
        notices.push_back(frames.publish());
    }
    EXPECT_EQ(notices, (std::vector<bool>{true, false}));
    // Two pictures published before a paint: one notice, and the paint shows the last one.
    QRgb shown = 0;
    EXPECT_TRUE(frames.withFrame([&](const QImage& image) { shown = image.pixel(3, 0); }));
    EXPECT_EQ(shown, qRgb(0, 255, 0));
    // The count covers every publish, including the one that raised no notice.
    EXPECT_EQ(frames.published(), 2u);
    EXPECT_TRUE(frames.publish());   // after the paint, the next picture notifies again
    EXPECT_FALSE(frames.publish());
    // After clear the published picture is gone, so a paint finds nothing.
    frames.clear();
    EXPECT_FALSE(frames.withFrame([](const QImage&) {}));
}
