#include "TabGeometry.h"

namespace tamvik::workspace {

TTabFace tabFace(const QRect& tab, bool active, bool styled) {
    TTabFace f;
    // The tab's right edge, exclusive, as the strip hands it out.
    const int right = tab.left() + tab.width();
    const int closeTop = tab.top() + (active ? 6 : 4);
    const int closeRight = right - 5;
    f.caption = active ? QPoint(tab.left() + 10, tab.top() + 6) : QPoint(tab.left() + 9, tab.top() + 4);
    // Left and top edges inside, right and bottom edges outside.
    int closeLeft = closeRight - kCloseButtonSize;
    if (styled)
        closeLeft -= 1;
    f.closeButton = QRect(closeLeft, closeTop, closeRight - closeLeft, kCloseButtonSize);
    return f;
}

} // namespace tamvik::workspace
