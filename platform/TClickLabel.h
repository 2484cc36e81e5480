// A picture or text label that reports clicks and double clicks.
#pragma once

#include <QLabel>
#include <QMouseEvent>

namespace tamvik::ui {

class TClickLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
signals:
    void clicked();
    void doubleClicked();
    // Carries the event for any button and fires before QLabel's own handling.
    void pressed(QMouseEvent* event);

protected:
    void mousePressEvent(QMouseEvent* e) override {
        emit pressed(e);
        QLabel::mousePressEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // A click is a left-button release inside the label, so pressing and then moving off the
        // label before release emits nothing.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
            emit clicked();
        QLabel::mouseReleaseEvent(e);
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        // Emitted for any button.
        emit doubleClicked();
        QLabel::mouseDoubleClickEvent(e);
    }
};

} // namespace tamvik::ui
