// The video lesson window: one instance for the whole run, moved into the VIDEO tab by the
// lesson opener, which writes the address into MrlEdit and starts tmrPlay. A picture area
// with a control strip: play, pause, half and double speed, mute, volume, seek bar and
// time labels. It remembers where the student stopped in each video and the chosen speed.
#pragma once

#include "EventLog.h"
#include "IVideoPlayer.h"
#include "ResumeStore.h"

#include <QMetaObject>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QSlider;
class QToolButton;

namespace tamvik {

class TVideoPicture;

class TFViewVideo : public QWidget {
    Q_OBJECT
public:
    // Plays through libVLC; positions are kept in the program's data folder.
    explicit TFViewVideo(QWidget* parent = nullptr);
    // Plays through the given player; positions are kept in resumeFile.
    TFViewVideo(std::unique_ptr<video::IVideoPlayer> player, const QString& resumeFile, QWidget* parent = nullptr);
    ~TFViewVideo() override;

    QString MrlEdit;
    // Enabled by the lesson opener: playback of MrlEdit starts 186 ms later.
    QTimer* tmrPlay = nullptr;
    // Set by the pause button; play then resumes instead of starting again.
    bool CBPause = false;
    // The hidden event log.
    video::EventLog LB;
    quint32 start() const { return LB.start(); }

    TVideoPicture* VlcPlayer1 = nullptr;
    QWidget* PMenu = nullptr;
    QSlider* ProgBar = nullptr;
    QLabel* ProgLabel1 = nullptr;
    QLabel* ProgLabel2 = nullptr;
    QToolButton* IVPlay = nullptr;
    QToolButton* IVPause = nullptr;
    QToolButton* IVRateM = nullptr;
    QToolButton* IVRateP = nullptr;
    QToolButton* IVVolumeUnMuted = nullptr;
    QToolButton* IVVolumeMute = nullptr;
    QSlider* TBVolume = nullptr;

    void tmrPlayTimer();
    void IVPlayClick();
    void IVPauseClick();
    void IVRateMClick();
    void IVRatePClick();
    void TBVolumeChange();
    void IVVolumeUnMutedClick();
    void IVVolumeMuteClick();
    void ProgBarChange();
    void LbAdd(const QString& text);

    void VlcPlayer1MediaPlayerMediaChanged(const QString& address);
    void VlcPlayer1MediaPlayerTimeChanged(qint64 ms);
    void VlcPlayer1MediaPlayerLengthChanged(qint64 ms);
    void VlcPlayer1MediaPlayerMuted();
    void VlcPlayer1MediaPlayerUnMuted();

    // Full screen of the picture (double click; Escape leaves).
    void setFullScreenPicture(bool on);
    bool isPictureFullScreen() const { return fullScreen_; }

    video::IVideoPlayer& player() { return *player_; }
    video::ResumeStore& resumeStore() { return resume_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void build();
    void layoutStrip();
    void attachSeek();
    void detachSeek();
    // Plays MrlEdit from startMs, or from where the student left it when there is none.
    void playAddress(std::optional<qint64> startMs = std::nullopt);
    void savePosition();
    void handleKey(QKeyEvent* event);

    std::unique_ptr<video::IVideoPlayer> player_;
    video::ResumeStore resume_;
    QMetaObject::Connection seekConnection_;
    QString playing_;        // address of the video playing, for its resume position
    qint64 lastTime_ = -1;   // its last reported time
    qint64 length_ = 0;
    qint64 savedTime_ = -1;  // last time written to the store
    bool ended_ = false;     // played to its end
    qint64 restartAt_ = 0;   // after the end: where the knob was put for the next play
    bool mediaSeen_ = false; // the player reported the new video
    bool fullScreen_ = false;
};

extern TFViewVideo* FViewVideo;

} // namespace tamvik
