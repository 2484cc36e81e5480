/*
 * Draws label text wrapped and shrunk to fit. wrapFlags picks the wrap mode, and fittingFont
 * lowers the pixel size until the wrapped height fits. paintEvent and showsWholeText use the same
 * font and flags, so the check matches what is drawn.
 */
#include "TStatusLabel.h"

#include <QPainter>
#include <QStyle>

namespace tamvik::ui {

namespace {

QRect textBounds(const QFontMetrics& metrics, const QString& text, int width) {
    // A height of 1 << 20 is no real limit, so only the width shapes the measured layout.
    return metrics.boundingRect(QRect(0, 0, width, 1 << 20), wrapFlags(metrics, text, width), text);
}

} // namespace

int wrapFlags(const QFontMetrics& metrics, const QString& text, int width) {
    const QRect words = metrics.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, text);
    // A word-wrapped layout wider than the line means some word does not fit, so wrapping anywhere
    // is used instead.
    return words.width() > width ? Qt::TextWrapAnywhere : Qt::TextWordWrap;
}

QFont fittingFont(const QFont& base, const QString& text, const QSize& room, int minPixelSize) {
    QFont font = base;
    // A point-sized font has no pixel size, so the resolved size is used. With base 12 and floor
    // 7, sizes 12 down to 8 are tried, and 7 is returned untested.
    int size = base.pixelSize() > 0 ? base.pixelSize() : QFontInfo(base).pixelSize();
    for (; size > minPixelSize; --size) {
        font.setPixelSize(size);
        if (textBounds(QFontMetrics(font), text, room.width()).height() <= room.height())
            return font;
    }
    font.setPixelSize(minPixelSize);
    return font;
}

TStatusLabel::TStatusLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setWordWrap(true);
    // Clicks go to what lies below (the sign-in panel's picture drags the window).
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QFont TStatusLabel::shownFont() const { return fittingFont(font(), text(), contentsRect().size()); }

bool TStatusLabel::showsWholeText() const {
    const QRect room = contentsRect();
    const QFontMetrics metrics(shownFont());
    const QRect needed = textBounds(metrics, text(), room.width());
    // Width is checked too, since even the floor font may not fit.
    return needed.height() <= room.height() && needed.width() <= room.width();
}

void TStatusLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    drawFrame(&p);
    const QRect room = contentsRect();
    const QFont font = shownFont();
    p.setFont(font);
    const int flags = int(alignment()) | wrapFlags(QFontMetrics(font), text(), room.width());
    style()->drawItemText(&p, room, flags, palette(), isEnabled(), text(), foregroundRole());
}

} // namespace tamvik::ui
