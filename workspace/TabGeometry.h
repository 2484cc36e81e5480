// Where a lesson tab's caption and close button go, from the tab's rectangle. Plain
// geometry, shared by the tab strip's drawing and its mouse handling.
#pragma once

#include <QPoint>
#include <QRect>

namespace tamvik::workspace {

// Every tab of the strip is this wide.
inline constexpr int kTabWidth = 179;
// The close button is a square of this side.
inline constexpr int kCloseButtonSize = 14;

struct TTabFace {
    QPoint caption;    // top left corner of the caption text
    QRect closeButton; // where the close button is drawn; contains() tells a hit
};

// The active tab's caption sits one pixel further right and two lower, its close button
// two pixels lower. With a visual style active the close button reaches one pixel further
// to the left (the style's button is drawn into that rectangle).
TTabFace tabFace(const QRect& tab, bool active, bool styled);

} // namespace tamvik::workspace
