// The lesson strip: a page control whose tabs it draws itself, 179 pixels wide each. The
// first two pages (HOME and VIDEO) are aqua and stay; every lesson page is a
// TCloseTabSheet in its own colour with a close button. The close button is pressed,
// released or dragged off like a real button: it closes its tab only when the left button
// is released over it after a press on it.
#pragma once

#include "TCloseTabSheet.h"

#include <QPointer>
#include <QTabBar>
#include <QTabWidget>

class QPainter;

namespace tamvik::workspace {

class TPageControl;

// The strip of tabs; it hands its painting and the mouse to the page control.
class TPageControlStrip : public QTabBar {
    Q_OBJECT
public:
    explicit TPageControlStrip(TPageControl* owner);

protected:
    QSize tabSizeHint(int index) const override;
    QSize minimumTabSizeHint(int index) const override { return tabSizeHint(index); }
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    TPageControl* FOwner;
};

class TPageControl : public QTabWidget {
    Q_OBJECT
public:
    explicit TPageControl(QWidget* parent = nullptr);

    TPageControlStrip* strip() const { return FStrip; }

    // Opens a lesson page: named name, with the caption and face colour, made the active
    // page; onClose runs when its close button closes it. The caller places the viewer.
    TCloseTabSheet* openLessonTab(const QString& name, const QString& caption, const QColor& color,
                                  TCloseTabSheet::TNotifyEvent onClose);
    // Closes a lesson page as its close button does. When it was the active page, the
    // page to its right becomes active, or the first page when it was the last.
    void closeLessonTab(TCloseTabSheet* sheet);

    // Whether the close buttons take the look of the application's visual style (a style
    // sheet is applied); otherwise they are drawn as plain raised buttons.
    bool visualStyleEnabled() const;

    // The close button's state: the page whose close button took the last left press, and
    // whether it is drawn pressed.
    TCloseTabSheet* closeButtonMouseDownTab() const { return FCloseButtonMouseDownTab; }
    bool closeButtonShowPushed() const { return FCloseButtonShowPushed; }

    // Draws one tab into the strip.
    void PCStartViewDrawTab(QPainter& painter, int TabIndex, const QRect& Rect, bool Active);
    // The strip's mouse, in the strip's coordinates. MouseDown returns whether the press
    // armed a close button; MouseUp whether the release closed a page.
    bool PCStartViewMouseDown(Qt::MouseButton Button, const QPoint& pos);
    void PCStartViewMouseMove(Qt::MouseButtons Buttons, const QPoint& pos);
    bool PCStartViewMouseUp(Qt::MouseButton Button, const QPoint& pos);
    void PCStartViewMouseLeave();

private:
    void drawCloseButton(QPainter& painter, const QRect& rect, bool pushed);
    void repaintStrip();

    TPageControlStrip* FStrip = nullptr;
    QPointer<TCloseTabSheet> FCloseButtonMouseDownTab;
    bool FCloseButtonShowPushed = false;
};

} // namespace tamvik::workspace
