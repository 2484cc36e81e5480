#include "TVideoPicture.h"

#include <QKeyEvent>
#include <QPainter>
#include <QResizeEvent>

namespace tamvik {

TVideoPicture::TVideoPicture(video::VideoFrames& frames, QWidget* parent) : QWidget(parent), frames_(frames) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::ClickFocus);
    setMouseTracking(false);
}

void TVideoPicture::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect area = rect();
    bool drawn = frames_.withFrame([&](const QImage& image) {
        const QSizeF logical = QSizeF(image.size()) / devicePixelRatioF();
        QSizeF fitted = logical.scaled(QSizeF(area.size()), Qt::KeepAspectRatio);
        const QRectF target((area.width() - fitted.width()) / 2.0, (area.height() - fitted.height()) / 2.0,
                            fitted.width(), fitted.height());
        // Black bars around the picture, then the picture (a plain copy when it already
        // has the target's size).
        QRegion bars(area);
        bars -= target.toAlignedRect();
        for (const QRect& r : bars)
            p.fillRect(r, Qt::black);
        if (qAbs(target.width() - logical.width()) > 0.5 || qAbs(target.height() - logical.height()) > 0.5)
            p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, image);
    });
    if (!drawn) {
        p.fillRect(area, Qt::black);
        return;
    }
    ++painted_;
    emit framePainted();
}

void TVideoPicture::resizeEvent(QResizeEvent* event) {
    frames_.setTargetSize(event->size() * devicePixelRatioF());
    QWidget::resizeEvent(event);
}

void TVideoPicture::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        emit doubleClicked();
}

void TVideoPicture::keyPressEvent(QKeyEvent* event) {
    // In full screen this widget is a window of its own: the video window handles the keys.
    emit keyPressed(event);
}

} // namespace tamvik
