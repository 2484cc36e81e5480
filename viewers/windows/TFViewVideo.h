// The video lesson window: one instance for the whole run, moved into the VIDEO tab.
// For now it holds the address to play; playback over libVLC comes with the player.
#pragma once

#include <QTimer>
#include <QWidget>

namespace tamvik {

class TFViewVideo : public QWidget {
    Q_OBJECT
public:
    explicit TFViewVideo(QWidget* parent = nullptr);
    QString MrlEdit;
    // Enabled by the lesson opener: playback of MrlEdit starts 186 ms later.
    QTimer* tmrPlay = nullptr;
};

extern TFViewVideo* FViewVideo;

} // namespace tamvik
