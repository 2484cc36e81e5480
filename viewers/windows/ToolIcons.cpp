/*
 * Builds toolbar icons that are painted rather than loaded from images. drawTool describes each
 * tool as strokes and fills in a 16 x 16 design square, and PaintedIcon, a QIconEngine, maps that
 * square onto whatever rectangle or pixmap size Qt asks for. ToolIcon wraps a new engine in a
 * QIcon, which then owns it. The Disabled mode turns both drawing colours grey; every other mode
 * and state draws the same picture.
 */
#include "ToolIcons.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace tamvik::icons {

namespace {

// Ink is for outlines and solid shapes, accent for the arrows and marks that show the action;
// kDisabled replaces both.
const QColor kInk(0x2b, 0x3a, 0x4a);
const QColor kAccent(0x00, 0x8b, 0xb5);
const QColor kDisabled(0xa0, 0xa6, 0xad);

// Draws tool in a 16 x 16 design square.
void drawTool(QPainter& p, Tool tool, bool enabled) {
    const QColor ink = enabled ? kInk : kDisabled;
    const QColor accent = enabled ? kAccent : kDisabled;
    QPen pen(ink, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Draws a white sheet with a thin ink border; it clears the brush but leaves its own pen set,
    // so the shapes that follow set their own.
    auto page = [&](QRectF r) {
        p.setPen(QPen(ink, 1.2));
        p.setBrush(Qt::white);
        p.drawRect(r);
        p.setBrush(Qt::NoBrush);
    };
    // Draws a shaft from a to b with its head at b: each head stroke starts at b, runs 3 units
    // back toward a and is turned 40 degrees to either side.
    auto arrow = [&](QPointF a, QPointF b) {
        p.setPen(QPen(accent, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(a, b);
        const QLineF l(b, a);
        QLineF h1 = l, h2 = l;
        h1.setLength(3);
        h2.setLength(3);
        h1.setAngle(l.angle() + 40);
        h2.setAngle(l.angle() - 40);
        p.drawLine(h1);
        p.drawLine(h2);
    };
    // Fills a triangle 5 units wide from y 3 to y 13, with its tip at x when left is true and at x
    // + 5 otherwise; triangle(true, 5.5) for Prev puts the tip at 5.5 and the base at 10.5.
    auto triangle = [&](bool left, double x) {
        QPainterPath t;
        if (left) {
            t.moveTo(x + 5, 3);
            t.lineTo(x, 8);
            t.lineTo(x + 5, 13);
        } else {
            t.moveTo(x, 3);
            t.lineTo(x + 5, 8);
            t.lineTo(x, 13);
        }
        t.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawPath(t);
        p.setBrush(Qt::NoBrush);
    };
    // The minus bar is always drawn in accent; plus adds the vertical bar across it.
    auto magnifier = [&](bool plus) {
        p.setPen(QPen(ink, 1.5));
        p.drawEllipse(QPointF(6.5, 6.5), 4.6, 4.6);
        p.setPen(QPen(ink, 2.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(10, 10), QPointF(14.2, 14.2));
        p.setPen(QPen(accent, 1.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(4.2, 6.5), QPointF(8.8, 6.5));
        if (plus)
            p.drawLine(QPointF(6.5, 4.2), QPointF(6.5, 8.8));
    };
    switch (tool) {
    // Columns step 2.3 units from 2.8, so the fifth key ends at 2.8 + 4 * 2.3 + 1.3 = 13.3, inside
    // a body that runs from 1 to 15.
    case Tool::Keyboard: {
        p.setPen(QPen(ink, 1.2));
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(1, 4, 14, 9), 1.5, 1.5);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        for (int row = 0; row < 2; ++row)
            for (int col = 0; col < 5; ++col)
                p.drawRect(QRectF(2.8 + col * 2.3, 5.8 + row * 2.2, 1.3, 1.2));
        p.setBrush(accent);
        p.drawRect(QRectF(4.5, 10.2, 7, 1.3));
        break;
    }
    case Tool::SelectText: {
        p.setPen(QPen(ink, 1.4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8, 2.5), QPointF(8, 13.5));
        p.drawLine(QPointF(5.5, 2), QPointF(10.5, 2));
        p.drawLine(QPointF(5.5, 14), QPointF(10.5, 14));
        p.setPen(QPen(accent, 1.2));
        p.drawLine(QPointF(1.5, 6), QPointF(5, 6));
        p.drawLine(QPointF(11, 10), QPointF(14.5, 10));
        break;
    }
    // Each finger rises to a half circle of diameter 2, swept clockwise over its top; the palm
    // then curves down and left to the thumb before the path closes.
    case Tool::HandTool: {
        QPainterPath hand;
        hand.moveTo(4.5, 9);
        hand.lineTo(4.5, 4.5);
        hand.arcTo(QRectF(4.5, 3.5, 2, 2), 180, -180);
        hand.lineTo(6.5, 8);
        hand.lineTo(6.5, 2.5);
        hand.arcTo(QRectF(6.5, 1.5, 2, 2), 180, -180);
        hand.lineTo(8.5, 8);
        hand.lineTo(8.5, 3);
        hand.arcTo(QRectF(8.5, 2, 2, 2), 180, -180);
        hand.lineTo(10.5, 8);
        hand.lineTo(10.5, 4.5);
        hand.arcTo(QRectF(10.5, 3.5, 2, 2), 180, -180);
        hand.lineTo(12.5, 10);
        hand.cubicTo(12.5, 13, 11, 14.5, 8.5, 14.5);
        hand.cubicTo(6, 14.5, 5, 13.5, 3.2, 11);
        hand.lineTo(2, 9.2);
        hand.cubicTo(1.6, 8.4, 2.8, 7.6, 3.5, 8.3);
        hand.closeSubpath();
        p.setPen(QPen(ink, 1.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::white);
        p.drawPath(hand);
        break;
    }
    case Tool::FitHeight:
        page(QRectF(4, 1, 8, 14));
        arrow(QPointF(8, 8), QPointF(8, 2.8));
        arrow(QPointF(8, 8), QPointF(8, 13.2));
        break;
    case Tool::FitWidth:
        page(QRectF(1, 3, 14, 10));
        arrow(QPointF(8, 8), QPointF(2.8, 8));
        arrow(QPointF(8, 8), QPointF(13.2, 8));
        break;
    case Tool::ZoomOut: magnifier(false); break;
    case Tool::ZoomIn: magnifier(true); break;
    // The bar at x = 4 pushes First's triangle right to 6.5; Last mirrors this with its triangle
    // at 4.5 and its bar at x = 12.
    case Tool::First:
        p.setPen(QPen(ink, 1.8));
        p.drawLine(QPointF(4, 3), QPointF(4, 13));
        triangle(true, 6.5);
        break;
    case Tool::Prev: triangle(true, 5.5); break;
    case Tool::Next: triangle(false, 5.5); break;
    case Tool::Last:
        triangle(false, 4.5);
        p.setPen(QPen(ink, 1.8));
        p.drawLine(QPointF(12, 3), QPointF(12, 13));
        break;
    case Tool::Search:
        p.setPen(QPen(ink, 1.4));
        p.drawEllipse(QPointF(6.5, 6.5), 4.2, 4.2);
        p.setPen(QPen(ink, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(9.8, 9.8), QPointF(14, 14));
        break;
    }
}

// Keeps only the tool and no pixmaps: every request draws again through drawTool.
class PaintedIcon : public QIconEngine {
public:
    explicit PaintedIcon(Tool tool) : FTool(tool) {}
    // Centres the largest square that fits rect and scales 16 units onto it: a 24 x 20 rectangle
    // gives a side of 20, a shift of 2 to the right and a scale of 1.25. Save and restore keep the
    // transform and antialiasing from leaking to the caller.
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const qreal side = std::min(rect.width(), rect.height());
        painter->translate(rect.x() + (rect.width() - side) / 2.0, rect.y() + (rect.height() - side) / 2.0);
        painter->scale(side / 16.0, side / 16.0);
        drawTool(*painter, FTool, mode != QIcon::Disabled);
        painter->restore();
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }
    // Paints at device size and sets the ratio only afterwards, so paint fills every device pixel:
    // a 16 x 16 request at scale 2 paints 32 x 32 and reports a logical size of 16 x 16. The inner
    // block ends the painter before the pixmap is returned.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        QPixmap pm(size * scale);
        pm.fill(Qt::transparent);
        {
            QPainter p(&pm);
            paint(&p, QRect(QPoint(0, 0), pm.size()), mode, state);
        }
        pm.setDevicePixelRatio(scale);
        return pm;
    }
    QIconEngine* clone() const override { return new PaintedIcon(FTool); }
    QString key() const override { return QStringLiteral("tamvik.painted"); }

private:
    Tool FTool;
};

} // namespace

QIcon ToolIcon(Tool tool) { return QIcon(new PaintedIcon(tool)); }

} // namespace tamvik::icons
