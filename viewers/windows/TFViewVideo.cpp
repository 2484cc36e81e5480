#include "TFViewVideo.h"

namespace tamvik {

TFViewVideo* FViewVideo = nullptr;

TFViewVideo::TFViewVideo(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("FViewVideo"));
    setWindowFlag(Qt::FramelessWindowHint);
    resize(1138, 655);
}

} // namespace tamvik
