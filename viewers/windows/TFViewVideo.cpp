/*
 * Runs the video lesson window: an injected player feeds a picture widget, and a control strip
 * laid out with fixed coordinates sends play, pause, seek, speed and volume commands back to it.
 * Player signals return through the VlcPlayer1MediaPlayer* handlers, which move the seek bar and
 * labels and record the playing time. The seek bar's valueChanged reaches the player only while
 * attachSeek holds the connection, so updates made by playback are not turned into seeks.
 * Positions and the speed go to a ResumeStore through savePosition, and the end of a video sets
 * ended_, which changes what play and the seek bar do.
 */
#include "TFViewVideo.h"

#include "Platform.h"
#include "PlayRate.h"
#include "TVideoPicture.h"
#include "UiFonts.h"
#include "VideoTime.h"
#include "VlcVideoPlayer.h"

#include <QKeyEvent>
#include <QLabel>
#include <QSlider>
#include <QStyle>
#include <QToolButton>

#include <algorithm>
#include <limits>

namespace tamvik {

TFViewVideo* FViewVideo = nullptr;

namespace {

constexpr int kStripHeight = 59;
constexpr int kBarHeight = 24;
constexpr int kButtonTop = 29;
// Minimum change of the reported time, in ms, before a position is written again during playback.
constexpr qint64 kSaveEveryMs = 5000;
constexpr int kSeekStepMs = 10000;
constexpr int kVolumeStep = 5;

// QSlider takes int, so times are clamped: negatives become 0 and values past INT_MAX ms (about
// 24.8 days) stop at INT_MAX.
int sliderValue(qint64 ms) {
    return static_cast<int>(std::clamp<qint64>(ms, 0, std::numeric_limits<int>::max()));
}

} // namespace

// Delegates to the injecting constructor with a libVLC player and a positions file in the data
// folder.
TFViewVideo::TFViewVideo(QWidget* parent)
    : TFViewVideo(std::make_unique<video::VlcVideoPlayer>(),
                  platform::dataFolder() + QStringLiteral("/video-positions.json"), parent) {}

TFViewVideo::TFViewVideo(std::unique_ptr<video::IVideoPlayer> player, const QString& resumeFile, QWidget* parent)
    : QWidget(parent), player_(std::move(player)), resume_(resumeFile) {
    setObjectName(QStringLiteral("FViewVideo"));
    setWindowFlag(Qt::FramelessWindowHint);
    setFont(ui::segoe(12));
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(480, 200);
    resize(1138, 655);
    // The handler stops the timer itself, so each start plays once, 186 ms later.
    tmrPlay = new QTimer(this);
    tmrPlay->setObjectName(QStringLiteral("tmrPlay"));
    tmrPlay->setInterval(186);
    connect(tmrPlay, &QTimer::timeout, this, &TFViewVideo::tmrPlayTimer);
    build();

    using P = video::IVideoPlayer;
    connect(player_.get(), &P::MediaChanged, this, &TFViewVideo::VlcPlayer1MediaPlayerMediaChanged);
    connect(player_.get(), &P::TimeChanged, this, &TFViewVideo::VlcPlayer1MediaPlayerTimeChanged);
    connect(player_.get(), &P::LengthChanged, this, &TFViewVideo::VlcPlayer1MediaPlayerLengthChanged);
    connect(player_.get(), &P::Muted, this, &TFViewVideo::VlcPlayer1MediaPlayerMuted);
    connect(player_.get(), &P::UnMuted, this, &TFViewVideo::VlcPlayer1MediaPlayerUnMuted);
    connect(player_.get(), &P::FrameReady, VlcPlayer1, qOverload<>(&QWidget::update));
    // restartAt_ goes back to 0 so a play after the end starts at the beginning unless the knob is
    // moved first.
    connect(player_.get(), &P::EndReached, this, [this] {
        // Watched to the end: the next opening starts from the beginning.
        ended_ = true;
        restartAt_ = 0;
        resume_.finished(playing_);
        resume_.save();
    });
}

// The position is saved before anything is torn down, and the player's signals are cut so nothing
// it emits while stopping reaches this widget.
TFViewVideo::~TFViewVideo() {
    savePosition();
    tmrPlay->stop();
    disconnect(player_.get(), nullptr, this, nullptr);
    // Stops playback and waits for the player's threads while the picture still exists.
    player_.reset();
}

void TFViewVideo::build() {
    // The picture draws from the player's frames, so player_ must already exist; it is set in the
    // member initializer before build runs.
    VlcPlayer1 = new TVideoPicture(player_->frames(), this);
    VlcPlayer1->setObjectName(QStringLiteral("VlcPlayer1"));
    connect(VlcPlayer1, &TVideoPicture::doubleClicked, this, [this] { setFullScreenPicture(!fullScreen_); });
    connect(VlcPlayer1, &TVideoPicture::keyPressed, this, &TFViewVideo::handleKey);

    PMenu = new QWidget(this);
    PMenu->setObjectName(QStringLiteral("PMenu"));

    ProgBar = new QSlider(Qt::Horizontal, PMenu);
    ProgBar->setObjectName(QStringLiteral("ProgBar"));
    // Empty range until LengthChanged gives the maximum.
    ProgBar->setRange(0, 0);
    ProgBar->setTickPosition(QSlider::NoTicks);
    ProgBar->setFocusPolicy(Qt::NoFocus);

    const auto label = [this](const char* name, Qt::Alignment align) {
        auto* l = new QLabel(QStringLiteral("00:00:00"), PMenu);
        l->setObjectName(QString::fromLatin1(name));
        l->setAlignment(align | Qt::AlignVCenter);
        return l;
    };
    ProgLabel1 = label("ProgLabel1", Qt::AlignLeft);
    ProgLabel2 = label("ProgLabel2", Qt::AlignRight);

    const auto button = [this](const char* name, QStyle::StandardPixmap icon, const QString& hint) {
        auto* b = new QToolButton(PMenu);
        b->setObjectName(QString::fromLatin1(name));
        b->setIcon(style()->standardIcon(icon));
        b->setIconSize(QSize(18, 18));
        b->setAutoRaise(true);
        b->setToolTip(hint);
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    IVPlay = button("IVPlay", QStyle::SP_MediaPlay, QStringLiteral("Resume"));
    IVPause = button("IVPause", QStyle::SP_MediaPause, QStringLiteral("Pause"));
    IVRateM = button("IVRateM", QStyle::SP_MediaSeekBackward, QStringLiteral("Half speed"));
    IVRateP = button("IVRateP", QStyle::SP_MediaSeekForward, QStringLiteral("Double speed"));
    IVVolumeUnMuted = button("IVVolumeUnMuted", QStyle::SP_MediaVolume, QStringLiteral("Mute"));
    IVVolumeMute = button("IVVolumeMute", QStyle::SP_MediaVolumeMuted, QStringLiteral("Unmute"));
    // The muted icon is larger and starts hidden; the Muted handler shows it in place of the other
    // one.
    IVVolumeMute->setIconSize(QSize(24, 24));
    IVVolumeMute->hide();

    TBVolume = new QSlider(Qt::Horizontal, PMenu);
    TBVolume->setObjectName(QStringLiteral("TBVolume"));
    TBVolume->setRange(0, 100);
    TBVolume->setValue(75);
    TBVolume->setFocusPolicy(Qt::NoFocus);
    TBVolume->setToolTip(QStringLiteral("Volume"));

    connect(IVPlay, &QToolButton::clicked, this, &TFViewVideo::IVPlayClick);
    connect(IVPause, &QToolButton::clicked, this, &TFViewVideo::IVPauseClick);
    connect(IVRateM, &QToolButton::clicked, this, &TFViewVideo::IVRateMClick);
    connect(IVRateP, &QToolButton::clicked, this, &TFViewVideo::IVRatePClick);
    connect(IVVolumeUnMuted, &QToolButton::clicked, this, &TFViewVideo::IVVolumeUnMutedClick);
    connect(IVVolumeMute, &QToolButton::clicked, this, &TFViewVideo::IVVolumeMuteClick);
    connect(TBVolume, &QSlider::valueChanged, this, &TFViewVideo::TBVolumeChange);
    // Connects the seek bar to ProgBarChange.
    attachSeek();

    IVPlay->setGeometry(107, kButtonTop, 24, 24);
    IVPause->setGeometry(135, kButtonTop, 24, 24);
    IVRateM->setGeometry(163, kButtonTop, 24, 24);
    IVRateP->setGeometry(191, kButtonTop, 24, 24);
    IVVolumeUnMuted->setGeometry(272, kButtonTop, 24, 24);
    IVVolumeMute->setGeometry(272, kButtonTop - 4, 33, 33);
    TBVolume->setGeometry(298, kButtonTop, 150, 24);
    ProgLabel1->setGeometry(8, kButtonTop, 97, 24);
    layoutStrip();
}

void TFViewVideo::layoutStrip() {
    const int w = width();
    const int h = height();
    PMenu->setGeometry(0, h - kStripHeight, w, kStripHeight);
    ProgBar->setGeometry(0, 0, w, kBarHeight);
    // Right-aligned 8 px from the edge, but never left of x 456, past the volume slider that ends
    // at 448: width 1138 gives 1020, width 480 gives 456.
    ProgLabel2->setGeometry(std::max(456, w - 8 - 110), kButtonTop, 110, 24);
    // In full screen the picture is its own window and is not placed here.
    if (!fullScreen_)
        VlcPlayer1->setGeometry(0, 0, w, std::max(0, h - kStripHeight));
}

void TFViewVideo::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutStrip();
}

void TFViewVideo::attachSeek() {
    // The guard stops a second connection, which would make each bar change seek twice.
    if (!seekConnection_)
        seekConnection_ = connect(ProgBar, &QSlider::valueChanged, this, &TFViewVideo::ProgBarChange);
}

void TFViewVideo::detachSeek() {
    disconnect(seekConnection_);
    seekConnection_ = {};
}

void TFViewVideo::LbAdd(const QString& text) {
    LB.add(text, video::tickCount());
}

// CBPause is cleared so the next play click starts this video rather than resuming the old one.
void TFViewVideo::tmrPlayTimer() {
    tmrPlay->stop();
    playAddress();
    CBPause = false;
}

void TFViewVideo::playAddress(std::optional<qint64> startMs) {
    // Saves the previous video while playing_ and lastTime_ still describe it.
    savePosition();
    playing_ = MrlEdit;
    lastTime_ = -1;
    savedTime_ = -1;
    length_ = 0;
    ended_ = false;
    // Time and length reports are ignored until MediaChanged arrives for the new address.
    mediaSeen_ = false;
    // An explicit start wins, even 0; the store is asked only without one.
    const std::optional<qint64> at = startMs ? startMs : resume_.resumeAt(MrlEdit);
    player_->Play(MrlEdit, QString(), QString(), 1000, at.value_or(0));
    // The chosen speed carries over from the last video.
    player_->SetPlayRate(resume_.rate());
}

void TFViewVideo::savePosition() {
    // Nothing is stored with no video, before its first time report, or once it has ended.
    if (playing_.isEmpty() || lastTime_ < 0 || ended_)
        return;
    resume_.remember(playing_, lastTime_, length_);
    resume_.save();
    // Becomes the base for the 5000 ms distance checked on each time report.
    savedTime_ = lastTime_;
}

void TFViewVideo::IVPlayClick() {
    if (ended_) {
        // A finished video cannot be resumed or sought: play it again, from where the
        // student put the knob after the end (the beginning if nowhere).
        CBPause = false;
        playAddress(restartAt_);
    } else if (CBPause) {
        player_->Resume();
        CBPause = false;
    } else {
        // Neither paused nor ended: starts MrlEdit again from its stored position.
        playAddress();
    }
}

void TFViewVideo::IVPauseClick() {
    player_->Pause();
    attachSeek();
    CBPause = true;
    savePosition();
}

void TFViewVideo::IVRateMClick() {
    // No change, and nothing stored, when halfRate gives no value; the stored rate is applied to
    // every later video.
    if (const auto r = video::halfRate(player_->GetPlayRate())) {
        player_->SetPlayRate(*r);
        resume_.setRate(*r);
        resume_.save();
    }
}

void TFViewVideo::IVRatePClick() {
    if (const auto r = video::doubleRate(player_->GetPlayRate())) {
        player_->SetPlayRate(*r);
        resume_.setRate(*r);
        resume_.save();
    }
}

// Any volume change, from the slider or the Up and Down keys, also unmutes.
void TFViewVideo::TBVolumeChange() {
    player_->SetAudioMute(false);
    player_->SetAudioVolume(TBVolume->value());
}

void TFViewVideo::IVVolumeUnMutedClick() {
    player_->SetAudioMute(true);
}

void TFViewVideo::IVVolumeMuteClick() {
    player_->SetAudioMute(false);
}

void TFViewVideo::ProgBarChange() {
    ProgLabel1->setText(video::timeTextMs(ProgBar->value()));
    // Only drags and arrow keys arrive here; playback moves the bar with this handler detached.
    if (ended_) {
        // The player ignores seeks once it has reached the end; the next play starts here.
        restartAt_ = ProgBar->value();
        return;
    }
    player_->SetVideoPosInMs(ProgBar->value());
}

void TFViewVideo::VlcPlayer1MediaPlayerMediaChanged(const QString& address) {
    LbAdd(QStringLiteral("MediaPlayerMediaChanged: ") + address);
    mediaSeen_ = true;
}

void TFViewVideo::VlcPlayer1MediaPlayerTimeChanged(qint64 ms) {
    LbAdd(QStringLiteral("MediaPlayerTimeChanged: ") + QString::number(ms));
    ProgLabel1->setText(video::timeText(ms));
    // While the student holds the bar, playback does not pull it from under the mouse.
    if (!ProgBar->isSliderDown()) {
        // Detached so moving the bar to the played time does not seek back into the player.
        detachSeek();
        ProgBar->setValue(sliderValue(ms));
        attachSeek();
    }
    // Reports still queued from the previous video do not count for the new one.
    if (!mediaSeen_)
        return;
    lastTime_ = ms;
    // With savedTime_ 12000, a report of 16900 is 4900 away and saves nothing, while 17000 saves;
    // abs also catches seeks backwards.
    if (savedTime_ < 0 || std::abs(ms - savedTime_) >= kSaveEveryMs)
        savePosition();
}

void TFViewVideo::VlcPlayer1MediaPlayerLengthChanged(qint64 ms) {
    const QString text = video::timeTextMs(ms);
    LbAdd(QStringLiteral("MediaPlayerLengthChanged: ") + text);
    ProgLabel2->setText(text);
    // setMaximum can pull the value down and emit valueChanged, which would otherwise become a
    // seek.
    detachSeek();
    ProgBar->setMaximum(sliderValue(ms));
    attachSeek();
    if (mediaSeen_)
        length_ = ms;
}

void TFViewVideo::VlcPlayer1MediaPlayerMuted() {
    IVVolumeMute->show();
    IVVolumeUnMuted->hide();
    // The wider muted icon (33 px against 24) sits 6 px further left so both look centred on the
    // same place.
    IVVolumeMute->move(IVVolumeUnMuted->x() - 6, IVVolumeMute->y());
}

void TFViewVideo::VlcPlayer1MediaPlayerUnMuted() {
    IVVolumeMute->hide();
    IVVolumeUnMuted->show();
}

void TFViewVideo::setFullScreenPicture(bool on) {
    if (on == fullScreen_)
        return;
    fullScreen_ = on;
    if (on) {
        // As a top-level window the picture can fill the screen; Qt::Widget puts it back into this
        // window, and show is needed because changing window flags hides it.
        VlcPlayer1->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        VlcPlayer1->showFullScreen();
    } else {
        VlcPlayer1->setWindowFlags(Qt::Widget);
        layoutStrip();
        VlcPlayer1->show();
    }
    // Focus goes to the picture so its key presses reach handleKey.
    VlcPlayer1->setFocus();
}

void TFViewVideo::keyPressEvent(QKeyEvent* event) {
    handleKey(event);
}

// Used both for keys on this window and for keys forwarded by the picture.
void TFViewVideo::handleKey(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Space:
        // After the end, Space starts the video again (the play button's Play).
        if (CBPause || ended_)
            IVPlayClick();
        else
            IVPauseClick();
        break;
    case Qt::Key_Left:
        // QSlider clamps to its range, so from 4000 this goes to 0; the resulting valueChanged
        // seeks through ProgBarChange.
        ProgBar->setValue(ProgBar->value() - kSeekStepMs);
        break;
    case Qt::Key_Right:
        ProgBar->setValue(ProgBar->value() + kSeekStepMs);
        break;
    case Qt::Key_Up:
        // Stays within 0..100, the slider's range, and goes through TBVolumeChange.
        TBVolume->setValue(TBVolume->value() + kVolumeStep);
        break;
    case Qt::Key_Down:
        TBVolume->setValue(TBVolume->value() - kVolumeStep);
        break;
    case Qt::Key_Escape:
        if (!fullScreen_) {
            // Outside full screen Escape is left to the parent widgets.
            event->ignore();
            return;
        }
        setFullScreenPicture(false);
        break;
    default:
        // Other keys are ignored so they go on to the parent.
        event->ignore();
        return;
    }
    event->accept();
}

} // namespace tamvik
