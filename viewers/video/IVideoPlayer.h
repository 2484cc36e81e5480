// The video player as the video window uses it. The libVLC adapter implements it; tests
// use a fake. Every signal is emitted on the GUI thread.
#pragma once

#include "VideoFrames.h"

#include <QObject>
#include <QString>

namespace tamvik::video {

class IVideoPlayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~IVideoPlayer() override = default;

    // Opens and plays an address. An empty audio output and device mean the system's
    // default; startMs > 0 starts the video there.
    virtual void Play(const QString& mrl, const QString& audioOutput, const QString& audioDevice,
                      int audioSetupTimeoutMs, qint64 startMs = 0) = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    // Rate in percent (100 = normal); -1 while no media player exists.
    virtual int GetPlayRate() const = 0;
    // Accepts 1 to 1000 and ignores other values.
    virtual void SetPlayRate(int rate) = 0;
    // Volume 0 to 200 (100 = unamplified); other values are ignored.
    virtual void SetAudioVolume(int volume) = 0;
    // -1 while no audio output exists.
    virtual int GetAudioVolume() const = 0;
    // The player answers with Muted or UnMuted once its audio output has changed.
    virtual void SetAudioMute(bool on) = 0;
    virtual void SetVideoPosInMs(qint64 ms) = 0;
    // The decoded pictures; FrameReady tells when a new one waits.
    virtual VideoFrames& frames() = 0;

signals:
    void MediaChanged(const QString& address);
    void TimeChanged(qint64 ms);
    void LengthChanged(qint64 ms);
    void Muted();
    void UnMuted();
    void EndReached();
    void EncounteredError();
    void FrameReady();
};

} // namespace tamvik::video
