/*
 * Draws the lesson strip and runs its close buttons. TPageControlStrip, the QTabBar, hands each
 * tab's painting and all of its mouse input to its TPageControl. PCStartViewDrawTab places each
 * tab's parts with tabFace and stores the close button's rectangle in its sheet; later presses are
 * hit-tested against that stored rectangle. A press arms one sheet, moves with the left button
 * held toggle its pressed look, and a release over the same button closes that page through
 * closeLessonTab.
 */
#include "TPageControl.h"

#include "TabGeometry.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>
#include <qdrawutil.h>

namespace tamvik::workspace {

namespace {

const QColor kAqua(0, 255, 255);

} // namespace

// ---------------------------------------------------------------- TPageControlStrip

TPageControlStrip::TPageControlStrip(TPageControl* owner) : QTabBar(owner), FOwner(owner) {
    setObjectName(QStringLiteral("PCStartViewStrip"));
    // No base line is drawn under the tabs, and tabs keep their fixed width; scroll buttons appear
    // when they overflow.
    setDrawBase(false);
    setExpanding(false);
    setUsesScrollButtons(true);
    setElideMode(Qt::ElideRight);
    setMouseTracking(true);
}

// A 16-pixel font gives 28 pixels, and any font shorter than 14 pixels gets the 26-pixel floor.
QSize TPageControlStrip::tabSizeHint(int) const { return QSize(kTabWidth, qMax(26, fontMetrics().height() + 12)); }

void TPageControlStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    for (int i = 0; i < count(); ++i) {
        const QRect r = tabRect(i);
        // Tabs that are scrolled out of sight are not drawn, so their stored close rectangles are
        // not refreshed.
        if (r.isValid() && r.intersects(rect()))
            FOwner->PCStartViewDrawTab(painter, i, r, i == currentIndex());
    }
}

void TPageControlStrip::mousePressEvent(QMouseEvent* event) {
    // A press on a close button only arms it: the tab under it does not become active.
    if (FOwner->PCStartViewMouseDown(event->button(), event->position().toPoint())) {
        event->accept();
        return;
    }
    QTabBar::mousePressEvent(event);
}

void TPageControlStrip::mouseMoveEvent(QMouseEvent* event) {
    // Forwarded first, then passed on, so QTabBar keeps its own move handling.
    FOwner->PCStartViewMouseMove(event->buttons(), event->position().toPoint());
    QTabBar::mouseMoveEvent(event);
}

void TPageControlStrip::mouseReleaseEvent(QMouseEvent* event) {
    // The strip may lose a tab here: nothing of it is touched after a close.
    if (FOwner->PCStartViewMouseUp(event->button(), event->position().toPoint())) {
        event->accept();
        return;
    }
    QTabBar::mouseReleaseEvent(event);
}

void TPageControlStrip::leaveEvent(QEvent* event) {
    // Drops the pressed look but keeps the armed page, so moving back over its button with the
    // left button held shows it pressed again.
    FOwner->PCStartViewMouseLeave();
    QTabBar::leaveEvent(event);
}

// ---------------------------------------------------------------- TPageControl

TPageControl::TPageControl(QWidget* parent) : QTabWidget(parent) {
    // The strip is installed before any page is added.
    FStrip = new TPageControlStrip(this);
    setTabBar(FStrip);
    setDocumentMode(true);
}

// Any non-empty application style sheet counts as a visual style.
bool TPageControl::visualStyleEnabled() const { return !qApp->styleSheet().isEmpty(); }

TCloseTabSheet* TPageControl::openLessonTab(const QString& name, const QString& caption, const QColor& color,
                                            TCloseTabSheet::TNotifyEvent onClose) {
    auto* sheet = new TCloseTabSheet(this);
    sheet->setObjectName(name);
    sheet->settbColor(color);
    sheet->setOnClose(std::move(onClose));
    addTab(sheet, caption);
    setCurrentWidget(sheet);
    // Disarms any pressed close button, so a release after the new page opens closes nothing.
    FCloseButtonMouseDownTab = nullptr;
    return sheet;
}

void TPageControl::closeLessonTab(TCloseTabSheet* sheet) {
    const int index = indexOf(sheet);
    // A sheet not on this control, such as one already closed, is ignored.
    if (index < 0)
        return;
    // Both are read before DoClose, which deletes the sheet and removes its page. With five pages
    // and page 2 active, closing it leaves four and activates index 2, the old page 3; closing an
    // active page 4 activates page 0.
    const bool wasActive = currentIndex() == index;
    const bool wasLast = index == count() - 1;
    sheet->DoClose();
    if (wasActive && count() > 0)
        setCurrentIndex(wasLast ? 0 : qMin(index, count() - 1));
}

void TPageControl::PCStartViewDrawTab(QPainter& painter, int TabIndex, const QRect& Rect, bool Active) {
    const bool styled = visualStyleEnabled();
    const TTabFace face = tabFace(Rect, Active, styled);
    auto* sheet = qobject_cast<TCloseTabSheet*>(widget(TabIndex));

    QColor fill = palette().button().color();
    // Pages 0 and 1 are aqua whatever widget they hold; other sheets use their own colour, and
    // pages that are not sheets use the palette's button colour.
    if (TabIndex == 0 || TabIndex == 1)
        fill = kAqua;
    else if (sheet)
        fill = sheet->tbColor();
    painter.fillRect(Rect, fill);
    // A thin darker edge keeps neighbouring tabs of one colour (HOME, VIDEO) apart.
    painter.setPen(fill.darker(140));
    painter.drawRect(Rect.adjusted(0, 0, -1, -1));

    // The caption keeps clear of the close button and of the tab's right edge.
    QFont font = FStrip->font();
    font.setBold(Active);
    painter.setFont(font);
    painter.setPen(Qt::black);
    // With a tab at left 0, active and unstyled, the button spans 160 to 173, so the caption runs
    // from 10 to 157, 148 pixels wide; a page without a close button reaches to 4 pixels from its
    // right edge.
    const int captionRight = sheet ? face.closeButton.left() - 3 : Rect.left() + Rect.width() - 4;
    const QRect captionBox(face.caption, QPoint(captionRight, Rect.bottom()));
    const QString caption = QFontMetrics(font).elidedText(FStrip->tabText(TabIndex), Qt::ElideRight,
                                                          captionBox.width());
    painter.drawText(captionBox, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, caption);

    if (!sheet)
        return;
    // Mouse hit tests use the rectangle stored at this last paint.
    sheet->FCloseButtonRect = face.closeButton;
    drawCloseButton(painter, face.closeButton, sheet == FCloseButtonMouseDownTab && FCloseButtonShowPushed);
}

void TPageControl::drawCloseButton(QPainter& painter, const QRect& rect, bool pushed) {
    if (visualStyleEnabled()) {
        QStyleOption option;
        option.initFrom(FStrip);
        option.rect = rect;
        // The style's button is drawn sunken while pressed and selected otherwise.
        option.state = QStyle::State_Enabled | (pushed ? QStyle::State_Sunken : QStyle::State_Selected);
        FStrip->style()->drawPrimitive(QStyle::PE_IndicatorTabClose, &option, &painter, FStrip);
        return;
    }
    // A plain raised button with a cross, sunken while pressed.
    const QBrush face = FStrip->palette().button();
    qDrawWinButton(&painter, rect, FStrip->palette(), pushed, &face);
    const QPoint shift = pushed ? QPoint(1, 1) : QPoint(0, 0);
    // The cross is inset 4 pixels at the top left and 5 at the bottom right, which leaves a
    // 5-pixel cross on a 14-pixel button; it moves down and right by one pixel while pressed.
    const QRect cross = rect.adjusted(4, 4, -5, -5).translated(shift);
    // Save and restore keep the pen and antialiasing out of the next tab's drawing.
    painter.save();
    painter.setPen(QPen(Qt::black, 1.5));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawLine(cross.topLeft(), cross.bottomRight());
    painter.drawLine(cross.topRight(), cross.bottomLeft());
    painter.restore();
}

// repaint draws at once instead of scheduling an update.
void TPageControl::repaintStrip() { FStrip->repaint(); }

bool TPageControl::PCStartViewMouseDown(Qt::MouseButton Button, const QPoint& pos) {
    if (Button != Qt::LeftButton)
        return false;
    for (int i = 0; i < count(); ++i) {
        auto* sheet = qobject_cast<TCloseTabSheet*>(widget(i));
        // Only TCloseTabSheet pages can arm, and a sheet whose stored rectangle is still empty
        // contains no point.
        if (sheet && sheet->FCloseButtonRect.contains(pos)) {
            FCloseButtonMouseDownTab = sheet;
            FCloseButtonShowPushed = true;
            repaintStrip();
            return true;
        }
    }
    return false;
}

void TPageControl::PCStartViewMouseMove(Qt::MouseButtons Buttons, const QPoint& pos) {
    // The armed page is a QPointer, so one deleted elsewhere reads as null and ends the drag.
    if (!(Buttons & Qt::LeftButton) || !FCloseButtonMouseDownTab)
        return;
    const bool inside = FCloseButtonMouseDownTab->FCloseButtonRect.contains(pos);
    // Repaints only when the pressed look changes, not on every move.
    if (inside != FCloseButtonShowPushed) {
        FCloseButtonShowPushed = inside;
        repaintStrip();
    }
}

bool TPageControl::PCStartViewMouseUp(Qt::MouseButton Button, const QPoint& pos) {
    if (Button != Qt::LeftButton || !FCloseButtonMouseDownTab)
        return false;
    // A release away from the button closes nothing and returns false, so QTabBar handles it.
    if (!FCloseButtonMouseDownTab->FCloseButtonRect.contains(pos))
        return false;
    // The state is cleared before closeLessonTab deletes the sheet, so nothing refers to the freed
    // page.
    TCloseTabSheet* sheet = FCloseButtonMouseDownTab;
    FCloseButtonMouseDownTab = nullptr;
    FCloseButtonShowPushed = false;
    closeLessonTab(sheet);
    repaintStrip();
    return true;
}

void TPageControl::PCStartViewMouseLeave() {
    FCloseButtonShowPushed = false;
    repaintStrip();
}

} // namespace tamvik::workspace
