// The picture area of the video window: paints the player's latest picture, scaled to fit
// with its aspect ratio kept, on black.
#pragma once

#include "VideoFrames.h"

#include <QWidget>

namespace tamvik {

class TVideoPicture : public QWidget {
    Q_OBJECT
public:
    explicit TVideoPicture(video::VideoFrames& frames, QWidget* parent = nullptr);
    // Pictures painted since creation.
    quint64 paintedFrames() const { return painted_; }

signals:
    void doubleClicked();
    void keyPressed(QKeyEvent* event);
    void framePainted();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    video::VideoFrames& frames_;
    quint64 painted_ = 0;
};

} // namespace tamvik
