// Where a tab's caption and close button go.
#include "TabGeometry.h"

#include <gtest/gtest.h>

using namespace tamvik::workspace;

TEST(TabGeometry, CaptionAndCloseButtonPlaces) {
    // A tab at x 179..357 (exclusive right edge 358), y 2..27.
    const QRect tab(179, 2, 179, 26);
    const struct {
        bool active, styled;
        QPoint caption;
        int closeLeft, closeTop;
    } cases[] = {
        {true, false, {189, 8}, 339, 8},
        {false, false, {188, 6}, 339, 6},
        {true, true, {189, 8}, 338, 8},
        {false, true, {188, 6}, 338, 6},
    };
    for (const auto& c : cases) {
        const TTabFace f = tabFace(tab, c.active, c.styled);
        SCOPED_TRACE(testing::Message() << "active " << c.active << " styled " << c.styled);
        EXPECT_EQ(f.caption, c.caption);
        EXPECT_EQ(f.closeButton.left(), c.closeLeft);
        EXPECT_EQ(f.closeButton.top(), c.closeTop);
        // Right and bottom edges: 5 pixels in from the tab's right edge, 14 pixels high.
        EXPECT_EQ(f.closeButton.left() + f.closeButton.width(), 353);
        EXPECT_EQ(f.closeButton.height(), 14);
        EXPECT_EQ(f.closeButton.width(), c.styled ? 15 : 14);
    }
}

TEST(TabGeometry, CloseButtonHitsIncludeLeftAndTopEdgesOnly) {
    const QRect close = tabFace(QRect(0, 0, 179, 26), false, false).closeButton;  // 160..173 x 4..17
    const struct {
        QPoint p;
        bool hit;
    } cases[] = {
        {{160, 4}, true}, {{173, 17}, true}, {{174, 10}, false}, {{165, 18}, false},
        {{159, 10}, false}, {{165, 3}, false}, {{166, 10}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(close.contains(c.p), c.hit) << c.p.x() << "," << c.p.y();
}
