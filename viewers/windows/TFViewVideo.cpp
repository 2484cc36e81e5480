#include "TFViewVideo.h"

namespace tamvik {

TFViewVideo* FViewVideo = nullptr;

TFViewVideo::TFViewVideo(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("FViewVideo"));
    setWindowFlag(Qt::FramelessWindowHint);
    resize(1138, 655);
    tmrPlay = new QTimer(this);
    tmrPlay->setObjectName(QStringLiteral("tmrPlay"));
    tmrPlay->setInterval(186);
}

} // namespace tamvik
