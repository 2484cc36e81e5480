/*
 * Adapts libVLC 3 to IVideoPlayer. On the first Play, ensurePlayer creates the instance and media
 * player and registers the static picture, format, optional audio and event callbacks, each with
 * this object as opaque. Those callbacks run on libVLC threads. Pictures pass through frames_, and
 * reports become Qt signals only through post, queued to the object's thread. media_ is shared
 * with onFormat under mediaMutex_. Every control call does nothing while no media player exists.
 */
#include "VlcVideoPlayer.h"

#include <QByteArray>
#include <QMetaObject>
#include <QPointer>
#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include <vlc/vlc.h>

namespace tamvik::video {

namespace {

// The media player events forwarded as signals. attachEvents attaches and detaches this same list.
constexpr libvlc_event_type_t kEvents[] = {
    libvlc_MediaPlayerMediaChanged, libvlc_MediaPlayerTimeChanged, libvlc_MediaPlayerLengthChanged,
    libvlc_MediaPlayerMuted,        libvlc_MediaPlayerUnmuted,     libvlc_MediaPlayerEndReached,
    libvlc_MediaPlayerEncounteredError,
};

// Pictures larger than this are decoded at this size at most (keeps buffers bounded).
constexpr int kMaxPictureSide = 8192;

} // namespace

VlcVideoPlayer::VlcVideoPlayer(QObject* parent) : IVideoPlayer(parent) {
    // Read once here; ensurePlayer uses it to route sound to the dropping audio callbacks.
    discardAudio_ = qgetenv(kAudioEnv) == "discard";
}

VlcVideoPlayer::~VlcVideoPlayer() {
    if (player_) {
        // Detaching waits for a report being delivered; stopping joins the decoding and
        // picture threads, so no callback runs once the player is released.
        attachEvents(false);
        libvlc_media_player_stop(player_);
        libvlc_media_player_release(player_);
    }
    {
        // The lock matches onFormat's use of media_.
        std::lock_guard lock(mediaMutex_);
        if (media_)
            libvlc_media_release(media_);
        media_ = nullptr;
    }
    // The instance goes last, after the media player and media made from it.
    if (vlc_)
        libvlc_release(vlc_);
}

bool VlcVideoPlayer::ensurePlayer(const QString& audioOutput) {
    // An existing player is kept, so audioOutput has an effect only on the Play that creates it.
    if (player_)
        return true;
    if (!vlc_) {
        QByteArray aout = "--aout=" + audioOutput.toUtf8();
        const char* args[] = {"--intf=dummy", "--no-video-title-show", "--no-stats", "--no-xlib",
                              "--no-snapshot-preview", "--quiet", aout.constData()};
        // The --aout argument comes last, so a count of 6 leaves it out and libVLC picks its
        // default output.
        const int count = audioOutput.isEmpty() ? 6 : 7;
        vlc_ = libvlc_new(count, args);
        // On failure vlc_ stays null, and the next Play tries again.
        if (!vlc_)
            return false;
    }
    player_ = libvlc_media_player_new(vlc_);
    // vlc_ is kept when the media player can't be made, and the next Play reuses it.
    if (!player_)
        return false;
    // No unlock callback is given. The format callback receives the same opaque through its void**
    // argument.
    libvlc_video_set_callbacks(player_, &VlcVideoPlayer::onLock, nullptr, &VlcVideoPlayer::onDisplay, this);
    libvlc_video_set_format_callbacks(player_, &VlcVideoPlayer::onFormat, nullptr);
    if (discardAudio_) {
        libvlc_audio_set_callbacks(player_, &VlcVideoPlayer::onAudioPlay, nullptr, nullptr, nullptr, nullptr, this);
        libvlc_audio_set_volume_callback(player_, &VlcVideoPlayer::onAudioVolume);
        // Sound is converted to 16-bit native stereo at 44100 Hz and handed to onAudioPlay, which
        // drops it.
        libvlc_audio_set_format(player_, "S16N", 44100, 2);
    }
    // Events are attached only after every callback is in place.
    attachEvents(true);
    return true;
}

void VlcVideoPlayer::attachEvents(bool attach) {
    libvlc_event_manager_t* em = libvlc_media_player_event_manager(player_);
    for (libvlc_event_type_t type : kEvents) {
        if (attach)
            libvlc_event_attach(em, type, &VlcVideoPlayer::onEvent, this);
        else
            libvlc_event_detach(em, type, &VlcVideoPlayer::onEvent, this);
    }
}

void VlcVideoPlayer::post(std::function<void()> f) {
    // Runs f on the thread this object lives in (the GUI thread); dropped if the object is
    // gone by then. Never waits: a libVLC thread must not block on the GUI.
    QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection);
}

void VlcVideoPlayer::onEvent(const libvlc_event_t* event, void* opaque) {
    // opaque is the object passed to libvlc_event_attach in attachEvents.
    auto* self = static_cast<VlcVideoPlayer*>(opaque);
    switch (event->type) {
    case libvlc_MediaPlayerMediaChanged: {
        // A null new media gives an empty address. The mrl is copied into a QString before
        // libvlc_free.
        QString address;
        if (event->u.media_player_media_changed.new_media) {
            char* mrl = libvlc_media_get_mrl(event->u.media_player_media_changed.new_media);
            if (mrl) {
                address = QString::fromUtf8(mrl);
                libvlc_free(mrl);
            }
        }
        // The lambdas capture copies of the values, so they don't refer to the event after this
        // callback returns.
        self->post([self, address] { emit self->MediaChanged(address); });
        break;
    }
    case libvlc_MediaPlayerTimeChanged: {
        const qint64 ms = event->u.media_player_time_changed.new_time;
        self->post([self, ms] { emit self->TimeChanged(ms); });
        break;
    }
    case libvlc_MediaPlayerLengthChanged: {
        const qint64 ms = event->u.media_player_length_changed.new_length;
        self->post([self, ms] { emit self->LengthChanged(ms); });
        break;
    }
    case libvlc_MediaPlayerMuted:
        self->post([self] { emit self->Muted(); });
        break;
    case libvlc_MediaPlayerUnmuted:
        self->post([self] { emit self->UnMuted(); });
        break;
    case libvlc_MediaPlayerEndReached:
        self->post([self] { emit self->EndReached(); });
        break;
    case libvlc_MediaPlayerEncounteredError:
        self->post([self] { emit self->EncounteredError(); });
        break;
    default:
        break;
    }
}

unsigned VlcVideoPlayer::onFormat(void** opaque, char* chroma, unsigned* width, unsigned* height, unsigned* pitches,
                                  unsigned* lines) {
    // Runs on a libVLC thread when the picture format is set up. Returning 0 reports failure to
    // libVLC.
    auto* self = static_cast<VlcVideoPlayer*>(*opaque);
    // The size offered here is the decoder's, rounded up for alignment; the stream's own
    // track size (with its pixel aspect) gives the picture without padding rows.
    QSize source(static_cast<int>(*width), static_cast<int>(*height));
    {
        std::lock_guard lock(self->mediaMutex_);
        if (self->media_) {
            // Uses the first video track with a known size. The sample aspect ratio scales the
            // width; for example, 720x576 with 16:15 becomes 768x576. Each side is clamped to
            // 2..8192.
            libvlc_media_track_t** tracks = nullptr;
            const unsigned count = libvlc_media_tracks_get(self->media_, &tracks);
            for (unsigned i = 0; i < count; ++i) {
                const libvlc_media_track_t* t = tracks[i];
                if (t->i_type != libvlc_track_video || !t->video || t->video->i_width == 0 || t->video->i_height == 0)
                    continue;
                qint64 w = t->video->i_width;
                const qint64 h = t->video->i_height;
                if (t->video->i_sar_num > 0 && t->video->i_sar_den > 0)
                    w = w * t->video->i_sar_num / t->video->i_sar_den;
                source = QSize(static_cast<int>(std::clamp<qint64>(w, 2, kMaxPictureSide)),
                               static_cast<int>(std::clamp<qint64>(h, 2, kMaxPictureSide)));
                break;
            }
            // The track list is released only when libVLC returned tracks.
            if (count)
                libvlc_media_tracks_release(tracks, count);
        }
    }
    // Also bounds the decoder's own size when no track size was found.
    source = source.boundedTo(QSize(kMaxPictureSide, kMaxPictureSide));
    const VideoFrames::Format format = self->frames_.configure(source);
    if (format.size.isEmpty())
        return 0;
    // RV32 in one plane matches VideoFrames' 32-bit RGB buffers. The pitch and line count come
    // from configure, so libVLC writes exactly into backBuffer's size.
    std::memcpy(chroma, "RV32", 4);
    *width = static_cast<unsigned>(format.size.width());
    *height = static_cast<unsigned>(format.size.height());
    pitches[0] = static_cast<unsigned>(format.stride);
    lines[0] = static_cast<unsigned>(format.size.height());
    return 1;
}

void* VlcVideoPlayer::onLock(void* opaque, void** planes) {
    // No picture handle is needed, so null is returned. onDisplay receives it and ignores it.
    planes[0] = static_cast<VlcVideoPlayer*>(opaque)->frames_.backBuffer();
    return nullptr;
}

void VlcVideoPlayer::onDisplay(void* opaque, void*) {
    auto* self = static_cast<VlcVideoPlayer*>(opaque);
    // FrameReady is posted only when no notice is pending, so a busy GUI gets one signal for
    // several pictures.
    if (self->frames_.publish())
        self->post([self] { emit self->FrameReady(); });
}

void VlcVideoPlayer::onAudioVolume(void* opaque, float volume, bool mute) {
    // The discarding output reports mute changes as a sound server would.
    auto* self = static_cast<VlcVideoPlayer*>(opaque);
    // The volume arrives as a factor where 1.0 is 100 percent, and it is stored for
    // GetAudioVolume.
    self->discardVolume_.store(static_cast<int>(std::lround(volume * 100.0f)));
    const int now = mute ? 1 : 0;
    const int before = self->reportedMute_.exchange(now);
    // reportedMute_ starts at -1, so the first report only records the state. A report that
    // repeats the last state emits nothing either.
    if (before == now || before == -1)
        return;
    if (mute)
        self->post([self] { emit self->Muted(); });
    else
        self->post([self] { emit self->UnMuted(); });
}

void VlcVideoPlayer::Play(const QString& mrl, const QString& audioOutput, const QString& audioDevice,
                          int /*audioSetupTimeoutMs*/, qint64 startMs) {
    // An empty address or a libVLC that can't start makes Play do nothing, and hasPlayer stays
    // false.
    if (mrl.trimmed().isEmpty() || !ensurePlayer(audioOutput))
        return;
    libvlc_media_t* media = libvlc_media_new_location(vlc_, mrl.trimmed().toUtf8().constData());
    if (!media)
        return;
    // For example, startMs 90500 adds the option :start-time=90.500, in seconds.
    if (startMs > 0)
        libvlc_media_add_option(media, QByteArray(":start-time=" + QByteArray::number(startMs / 1000.0, 'f', 3)).constData());
    {
        std::lock_guard lock(mediaMutex_);
        if (media_)
            libvlc_media_release(media_);
        media_ = media;
        // media_ takes its own reference for onFormat. The local reference is dropped after
        // set_media hands the media to the player.
        libvlc_media_retain(media_);
    }
    // Setting the media stops the previous one (its threads are joined), so no picture of
    // it is published after the clear.
    libvlc_media_player_set_media(player_, media);
    libvlc_media_release(media);
    // The clear comes after set_media, so the old video's last picture is not painted for the new
    // one.
    frames_.clear();
    // An empty device keeps the output's default. The device is set before play starts.
    if (!audioDevice.isEmpty())
        libvlc_audio_output_device_set(player_, nullptr, audioDevice.toUtf8().constData());
    libvlc_media_player_play(player_);
}

void VlcVideoPlayer::Pause() {
    if (player_)
        libvlc_media_player_set_pause(player_, 1);
}

void VlcVideoPlayer::Resume() {
    if (player_)
        libvlc_media_player_set_pause(player_, 0);
}

int VlcVideoPlayer::GetPlayRate() const {
    if (!player_)
        return -1;
    // libVLC's rate is a factor, so 1.5 reads as 150.
    return static_cast<int>(std::lround(libvlc_media_player_get_rate(player_) * 100.0f));
}

void VlcVideoPlayer::SetPlayRate(int rate) {
    // The same 1 to 1000 range that acceptedRate checks.
    if (player_ && rate >= 1 && rate <= 1000)
        libvlc_media_player_set_rate(player_, static_cast<float>(rate) / 100.0f);
}

void VlcVideoPlayer::SetAudioVolume(int volume) {
    if (player_ && volume >= 0 && volume <= 200)
        libvlc_audio_set_volume(player_, volume);
}

int VlcVideoPlayer::GetAudioVolume() const {
    if (!player_)
        return -1;
    // With discarded sound the volume is the one last reported to onAudioVolume, or -1 before any
    // report.
    if (discardAudio_)
        return discardVolume_.load();
    return libvlc_audio_get_volume(player_);
}

void VlcVideoPlayer::SetAudioMute(bool on) {
    // The outcome comes back later as Muted or UnMuted.
    if (player_)
        libvlc_audio_set_mute(player_, on ? 1 : 0);
}

void VlcVideoPlayer::SetVideoPosInMs(qint64 ms) {
    // Negative positions seek to 0.
    if (player_)
        libvlc_media_player_set_time(player_, std::max<qint64>(ms, 0));
}

} // namespace tamvik::video
