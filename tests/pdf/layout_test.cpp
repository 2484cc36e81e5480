// Page geometry, zoom, wheel and key tables and the hit record of the PDF view.

#include "PDFLayout.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

using namespace pdfview;

namespace {

DocGeometry doc(std::initializer_list<TPointsSizeF> pages) {
    DocGeometry d;
    d.pages = pages;
    d.recompute();
    return d;
}

ViewState view(float zoom, QSize client, int hpos = 0, int vpos = 0) {
    ViewState v;
    v.zoom = zoom;
    v.pixelsPerInch = 96;
    v.client = client;
    v.hpos = hpos;
    v.vpos = vpos;
    return v;
}

} // namespace

TEST(PdfZoomBounds, ClampToTheRange) {
    struct Case {
        float in, out;
    };
    for (const Case &c : {Case{0.1f, 0.65f}, Case{0.65f, 0.65f}, Case{-5, 0.65f}, Case{100, 100},
                          Case{6400, 6400}, Case{10000, 6400}}) {
        EXPECT_FLOAT_EQ(ClampZoom(c.in), c.out) << c.in;
    }
    EXPECT_FLOAT_EQ(ClampZoom(std::numeric_limits<float>::quiet_NaN()), 0.65f);
}

TEST(PdfRoundEven, HalvesGoToEven) {
    EXPECT_EQ(RoundEven(0.5), 0);
    EXPECT_EQ(RoundEven(1.5), 2);
    EXPECT_EQ(RoundEven(2.5), 2);
    EXPECT_EQ(RoundEven(-0.5), 0);
    EXPECT_EQ(RoundEven(533.3333), 533);
}

// A page 400 points wide at 100 % on a 96 dpi screen is 533 pixels wide; in a client
// 900 pixels wide it is centred at left 183 whatever the horizontal position.
TEST(PdfPageLayout, NarrowPageIsCentredAtAnyHorizontalPosition) {
    const DocGeometry d = doc({{400, 600}});
    for (int hpos : {0, 40, 500}) {
        const QRect r = PageRect(d, view(100, QSize(900, 700), hpos), 0);
        EXPECT_EQ(r.width(), 533) << hpos;
        EXPECT_EQ(r.left(), 183) << hpos;
        EXPECT_EQ(r.top(), 5);
        EXPECT_EQ(r.height(), 800);
    }
}

TEST(PdfPageLayout, WidePagesFollowTheHorizontalPositionAndNarrowerOnesAreCentredOnTheWidest) {
    // 600 and 300 points at 200 %: 1600 and 800 pixels, client 1000 wide.
    const DocGeometry d = doc({{600, 300}, {300, 300}});
    const ViewState v = view(200, QSize(1000, 2000), 100, 0);
    const QRect wide = PageRect(d, v, 0);
    EXPECT_EQ(wide.left(), 5 - 100);
    EXPECT_EQ(wide.width(), 1600);
    // Narrower than the client: centred in the window.
    const QRect narrow = PageRect(d, v, 1);
    EXPECT_EQ(narrow.width(), 800);
    EXPECT_EQ(narrow.left(), 100);
    EXPECT_EQ(narrow.top(), 5 + 800 + 5);
}

TEST(PdfPageLayout, PassPlacesOnlyPagesOnScreenAndStopsBelowIt) {
    // Ten pages of 72 x 72 points at 100 % / 72 dpi-equivalent: 96 x 96 pixels.
    DocGeometry d;
    d.pages.assign(10, TPointsSizeF{72, 72});
    d.recompute();
    // Page i spans [5 + 101 i, 101 + 101 i); the client shows 250..450.
    const auto placed = LayoutVisiblePages(d, view(100, QSize(300, 200), 0, 250));
    ASSERT_EQ(placed.size(), 3u);
    EXPECT_EQ(placed[0].index, 2);
    EXPECT_EQ(placed[0].rect.top(), 5 + 202 - 250);
    EXPECT_EQ(placed[2].index, 4);
    EXPECT_TRUE(LayoutVisiblePages(DocGeometry{}, view(100, QSize(300, 200))).empty());
}

TEST(PdfPageLayout, ScrollRangesAddTheMargins) {
    const DocGeometry d = doc({{612, 792}, {612, 792}, {400, 300}});
    const QSize r = ScrollRange(d, ScaleToScreen(100, 96));
    EXPECT_EQ(r.width(), 816 + 10);
    EXPECT_EQ(r.height(), RoundEven((792 * 2 + 300) * 96.0 / 72) + 5 * 4);
    EXPECT_EQ(ScrollRange(DocGeometry{}, 1).height(), 5);
}

// Page boxes of 2^31 points (a hostile file) once overflowed the int conversions.
TEST(PdfPageLayout, HugePagesStayWithinTheIntRange) {
    EXPECT_EQ(RoundEven(1e300), INT_MAX);
    EXPECT_EQ(RoundEven(-1e300), INT_MIN);
    EXPECT_EQ(RoundEven(std::nan("")), 0);
    EXPECT_EQ(RoundEven(2147483646.5), 2147483646);

    const struct {
        TPointsSizeF in;
        TPointsSizeF out;
        bool clamped;
    } sizes[] = {
        {{612, 792}, {612, 792}, false},
        {{MAX_PAGE_POINTS, 10}, {MAX_PAGE_POINTS, 10}, false},
        {{2147483647.0f, 2147483647.0f}, {MAX_PAGE_POINTS, MAX_PAGE_POINTS}, true},
        {{4e9f, 2e9f}, {MAX_PAGE_POINTS, MAX_PAGE_POINTS / 2}, true},
        {{INFINITY, 100}, {MAX_PAGE_POINTS, 100}, true},
        {{NAN, NAN}, {MAX_PAGE_POINTS, MAX_PAGE_POINTS}, true},
        {{-5, 100}, {0, 100}, false},
    };
    for (const auto &c : sizes) {
        TPointsSizeF s = c.in;
        EXPECT_EQ(ClampPageSize(s), c.clamped) << c.in.cx << " x " << c.in.cy;
        EXPECT_FLOAT_EQ(s.cx, c.out.cx) << c.in.cx;
        EXPECT_FLOAT_EQ(s.cy, c.out.cy) << c.in.cy;
    }

    // Even unclamped, at the largest zoom, every coordinate and far edge is an int.
    const DocGeometry d = doc({{2147483647.0f, 2147483647.0f}, {612, 792}, {2147483647.0f, 5}});
    const float s = ScaleToScreen(MAX_ZOOM, 96);
    const QSize range = ScrollRange(d, s);
    EXPECT_GT(range.width(), 0);
    EXPECT_GT(range.height(), 0);
    for (int vpos : {0, range.height() / 2, range.height()}) {
        const ViewState v = view(MAX_ZOOM, QSize(800, 600), range.width(), vpos);
        for (int i = 0; i < 3; ++i) {
            const QRect r = PageRect(d, v, i);
            EXPECT_GE(r.width(), 0) << i;
            EXPECT_GE(r.bottom(), r.top() - 1) << i;
            EXPECT_GE(GetPageY(d, i, s), 0) << i;
        }
        (void)LayoutVisiblePages(d, v);
    }
}

TEST(PdfPageLayout, PageOffsetsMatchTheLayoutPass) {
    const DocGeometry d = doc({{612, 792}, {612, 500}, {612, 792}});
    const float s = ScaleToScreen(150, 96);
    for (int i = 0; i < 3; ++i) {
        const int y = GetPageY(d, i, s);
        // Scrolled to y, the page's top margin is at the top of the client area.
        EXPECT_EQ(PageRect(d, view(150, QSize(2000, 500), 0, y), i).top(), 5) << i;
        EXPECT_EQ(GetPageTop(d, i, s), y);
    }
    EXPECT_EQ(GetPageY(d, 0, s), 0);
}

TEST(PdfFitZoom, PageLevelAndPageWidth) {
    const TPointsSizeF letter{612, 792};
    // Client 826 x 1066 at 96 dpi: width fits exactly at 100 %.
    EXPECT_NEAR(PageWidthZoom(letter, QSize(826, 500), 96), 100.0, 1e-3);
    EXPECT_NEAR(PageLevelZoom(letter, QSize(826, 1066), 96), 100.0, 1e-3);
    // Height is the limit in a short window.
    EXPECT_NEAR(PageLevelZoom(letter, QSize(826, 538), 96), 50.0, 1e-3);
    EXPECT_FLOAT_EQ(PageLevelZoom({0, 0}, QSize(100, 100), 96), 100);
}

// One wheel notch away from the user over several pages at (410, 300): zoom + 1,
// positions + 50 and + 165; one notch toward the user over one page at (140, 170):
// zoom - 7 and positions - 10 each.
TEST(PdfWheelTable, NotchExamples) {
    struct Case {
        int pages, delta;
        QPoint pos;
        WheelStep expect;
    };
    for (const Case &c : {Case{6, 120, {410, 300}, {1, 50, 165}}, Case{1, -120, {140, 170}, {-7, -10, -10}},
                          Case{2, -120, {410, 300}, {-1, -50, -165}}, Case{1, 60, {140, 170}, {3, 0, 0}},
                          Case{0, 120, {0, 0}, {7, 0, 0}}}) {
        const WheelStep s = ComputeWheelStep(c.delta, c.pos, WheelDivisorsFor(c.pages));
        EXPECT_EQ(s.zoomDelta, c.expect.zoomDelta) << c.pages << " " << c.delta;
        EXPECT_EQ(s.dx, c.expect.dx) << c.pages << " " << c.delta;
        EXPECT_EQ(s.dy, c.expect.dy) << c.pages << " " << c.delta;
    }
    // A zero divisor cannot crash.
    const WheelStep z = ComputeWheelStep(120, {10, 10}, {0, 0, 0, 0});
    EXPECT_EQ(z.zoomDelta, 120);
}

TEST(PdfKeyTable, ActionsAndConsumption) {
    const auto none = Qt::NoModifier;
    const auto shift = Qt::ShiftModifier;
    const auto ctrl = Qt::ControlModifier;
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        KeyAction action;
        int dx, dy;
        bool consumed;
    };
    const Case cases[] = {
        {Qt::Key_Home, ctrl, KeyAction::Scroll, -52, 0, false},
        {Qt::Key_End, ctrl | shift, KeyAction::Scroll, 52, 0, false},
        {Qt::Key_Home, shift, KeyAction::Scroll, 0, -52, false},
        {Qt::Key_End, shift, KeyAction::Scroll, 0, 52, false},
        {Qt::Key_Home, none, KeyAction::GoFirstPage, 0, 0, false},
        {Qt::Key_End, none, KeyAction::GoLastPage, 0, 0, false},
        {Qt::Key_C, ctrl, KeyAction::Copy, 0, 0, true},
        {Qt::Key_Insert, ctrl, KeyAction::Copy, 0, 0, true},
        {Qt::Key_C, none, KeyAction::Copy, 0, 0, false},
        {Qt::Key_A, ctrl, KeyAction::None, 0, 0, true},
        {Qt::Key_A, shift, KeyAction::Scroll, 52, 0, true},
        {Qt::Key_A, none, KeyAction::PrevPage, 0, 0, true},
        {Qt::Key_A, ctrl | shift, KeyAction::PrevPage, 0, 0, true},
        {Qt::Key_D, shift, KeyAction::Scroll, -52, 0, true},
        {Qt::Key_D, none, KeyAction::NextPage, 0, 0, false},
        {Qt::Key_W, shift, KeyAction::Scroll, 0, 52, true},
        {Qt::Key_W, none, KeyAction::ZoomIn, 0, 0, false},
        {Qt::Key_S, shift, KeyAction::Scroll, 0, -52, true},
        {Qt::Key_S, ctrl, KeyAction::ZoomOut, 0, 0, false},
        {Qt::Key_E, shift, KeyAction::FitPage, 0, 0, false},
        {Qt::Key_Q, none, KeyAction::FitWidth, 0, 0, false},
        {Qt::Key_H, none, KeyAction::HandToolOn, 0, 0, false},
        {Qt::Key_G, none, KeyAction::HandToolOff, 0, 0, false},
        {Qt::Key_X, none, KeyAction::None, 0, 0, false},
    };
    for (const Case &c : cases) {
        const KeyCommand k = MapKey(c.key, c.mods);
        EXPECT_EQ(int(k.action), int(c.action)) << std::hex << c.key << " " << c.mods.toInt();
        EXPECT_EQ(k.dx, c.dx) << std::hex << c.key;
        EXPECT_EQ(k.dy, c.dy) << std::hex << c.key;
        EXPECT_EQ(k.consumed, c.consumed) << std::hex << c.key << " " << c.mods.toInt();
    }
    // Keypad and mouse-button state do not count as modifiers.
    EXPECT_EQ(int(MapKey(Qt::Key_A, Qt::ShiftModifier | Qt::KeypadModifier).action), int(KeyAction::Scroll));
}

TEST(PdfHitRecord, FormatAndParse) {
    EXPECT_EQ(FormatHitRecord({"abc", 4, 10, 3}), QStringLiteral("abc@4@10@3\r\n"));
    HitRecord h;
    ASSERT_TRUE(ParseHitRecord(QStringLiteral("abc@4@10@3\r\n"), h));
    EXPECT_EQ(h.text, QStringLiteral("abc"));
    EXPECT_EQ(h.page, 4);
    EXPECT_EQ(h.start, 10);
    EXPECT_EQ(h.length, 3);
    // A searched text holding "@" survives the round trip.
    ASSERT_TRUE(ParseHitRecord(FormatHitRecord({"a@b.c", 2, 7, 5}), h));
    EXPECT_EQ(h.text, QStringLiteral("a@b.c"));
    EXPECT_EQ(h.page, 2);
    for (const char *bad : {"", "abc", "abc@1@2", "abc@x@2@3", "abc@1@2@"})
        EXPECT_FALSE(ParseHitRecord(QString::fromLatin1(bad), h)) << bad;
}

// Searched texts that look like the record's own syntax keep their place: the numbers
// are always the last three fields, and nothing in the text is substituted.
TEST(PdfHitRecord, SearchTextsWithRecordSyntax) {
    struct Case {
        const char16_t *text;
        const char16_t *record;
    };
    const Case cases[] = {
        {u"vcc@main", u"vcc@main@5@12@8\r\n"},
        {u"@", u"@@5@12@8\r\n"},
        {u"a@1@2@3", u"a@1@2@3@5@12@8\r\n"},
        {u"%1", u"%1@5@12@8\r\n"},
        {u"50%2 duty %3", u"50%2 duty %3@5@12@8\r\n"},
        {u"%1@%2", u"%1@%2@5@12@8\r\n"},
        {u"x\ny", u"x\ny@5@12@8\r\n"},
    };
    for (const Case &c : cases) {
        const QString text = QString::fromUtf16(c.text);
        const QString record = FormatHitRecord({text, 5, 12, 8});
        EXPECT_EQ(record, QString::fromUtf16(c.record)) << text.toStdString();
        HitRecord h;
        ASSERT_TRUE(ParseHitRecord(record, h)) << text.toStdString();
        EXPECT_EQ(h.text, text);
        EXPECT_EQ(h.page, 5);
        EXPECT_EQ(h.start, 12);
        EXPECT_EQ(h.length, 8);
    }
}

TEST(PdfProperties, NameValueAndCarriageReturn) {
    EXPECT_EQ(FormatProperty("Title", "Manual"), QStringLiteral("Title: Manual\r"));
    EXPECT_TRUE(FormatProperty("Title", "").isEmpty());
}
