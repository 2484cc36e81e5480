// The video player over libVLC 3. Pictures are decoded into our own buffers (libVLC's
// video callbacks) and painted by a Qt widget, so the video shows on X11, on Wayland and
// offscreen alike, at any screen scale. libVLC reports on its own threads; every report is
// handed to the GUI thread before a signal is emitted.
#pragma once

#include "IVideoPlayer.h"

#include <atomic>
#include <mutex>

struct libvlc_instance_t;
struct libvlc_media_player_t;
struct libvlc_media_t;
struct libvlc_event_t;

namespace tamvik::video {

class VlcVideoPlayer : public IVideoPlayer {
    Q_OBJECT
public:
    // Environment variable for tests and benchmarks on machines without a sound device:
    // "discard" drops the sound in the program (and still reports mute changes).
    static constexpr const char* kAudioEnv = "TAMVIK_VIDEO_AUDIO";

    explicit VlcVideoPlayer(QObject* parent = nullptr);
    // Stops playback and waits for libVLC's threads: no report arrives afterwards.
    ~VlcVideoPlayer() override;

    void Play(const QString& mrl, const QString& audioOutput, const QString& audioDevice, int audioSetupTimeoutMs,
              qint64 startMs = 0) override;
    void Pause() override;
    void Resume() override;
    int GetPlayRate() const override;
    void SetPlayRate(int rate) override;
    void SetAudioVolume(int volume) override;
    int GetAudioVolume() const override;
    void SetAudioMute(bool on) override;
    void SetVideoPosInMs(qint64 ms) override;
    VideoFrames& frames() override { return frames_; }

    // Whether libVLC could be started (false until the first Play, and when it is missing).
    bool hasPlayer() const { return player_ != nullptr; }

private:
    bool ensurePlayer(const QString& audioOutput);
    void attachEvents(bool attach);
    static void onEvent(const libvlc_event_t* event, void* self);
    static unsigned onFormat(void** opaque, char* chroma, unsigned* width, unsigned* height, unsigned* pitches,
                             unsigned* lines);
    static void* onLock(void* self, void** planes);
    static void onDisplay(void* self, void* picture);
    static void onAudioPlay(void*, const void*, unsigned, int64_t) {}
    static void onAudioVolume(void* self, float volume, bool mute);
    void post(std::function<void()> f);

    libvlc_instance_t* vlc_ = nullptr;
    libvlc_media_player_t* player_ = nullptr;
    std::mutex mediaMutex_;
    libvlc_media_t* media_ = nullptr;  // the media playing, for the picture format
    VideoFrames frames_;
    bool discardAudio_ = false;
    std::atomic<int> reportedMute_{-1};
    std::atomic<int> discardVolume_{-1};
};

} // namespace tamvik::video
