// A video player that records what the window asks of it and reports only what a test
// makes it report.
#pragma once

#include "IVideoPlayer.h"

#include <QStringList>

namespace tamvik::test {

class FakeVideoPlayer : public video::IVideoPlayer {
    Q_OBJECT
public:
    QStringList calls;
    int rate = -1;  // no media player until the first Play
    int volume = -1;
    video::VideoFrames pictures;

    void Play(const QString& mrl, const QString& audioOutput, const QString& audioDevice, int timeoutMs,
              qint64 startMs) override {
        calls << QStringLiteral("Play %1 %2 %3 %4 %5").arg(mrl, audioOutput, audioDevice).arg(timeoutMs).arg(startMs);
        if (rate < 0)
            rate = 100;
    }
    void Pause() override { calls << QStringLiteral("Pause"); }
    void Resume() override { calls << QStringLiteral("Resume"); }
    int GetPlayRate() const override { return rate; }
    void SetPlayRate(int r) override {
        calls << QStringLiteral("SetPlayRate %1").arg(r);
        if (rate >= 0 && r >= 1 && r <= 1000)
            rate = r;
    }
    void SetAudioVolume(int v) override {
        calls << QStringLiteral("SetAudioVolume %1").arg(v);
        if (v >= 0 && v <= 200)
            volume = v;
    }
    int GetAudioVolume() const override { return volume; }
    void SetAudioMute(bool on) override { calls << QStringLiteral("SetAudioMute %1").arg(on ? 1 : 0); }
    void SetVideoPosInMs(qint64 ms) override { calls << QStringLiteral("SetVideoPosInMs %1").arg(ms); }
    video::VideoFrames& frames() override { return pictures; }

    QStringList take() {
        QStringList c = calls;
        calls.clear();
        return c;
    }
    // Hands the window a picture of one colour, as the decoding thread would.
    void showColour(QSize size, QRgb colour) {
        const auto format = pictures.configure(size);
        uchar* data = pictures.backBuffer();
        for (int y = 0; y < format.size.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(data + y * format.stride);
            std::fill(line, line + format.size.width(), colour);
        }
        if (pictures.publish())
            emit FrameReady();
    }
};

} // namespace tamvik::test
