// Selection, text and widget rules of a page object, over a fake library page
// whose characters sit on a known grid.

#include "FakePDF.h"
#include "PDFPage.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

namespace {

class HostRecorder : public TPDFPageHost {
public:
    int calls = 0;
    QRect rect;
    void ComputePageRect(TPDFPage &page) override {
        ++calls;
        page.Rect = rect;
    }
};

// A page of 400 x 600 points laid out 1:1 at the origin, with 100 characters.
class PdfPageTest : public testing::Test {
protected:
    void SetUp() override { make(u"abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ!?abcdefghijklmnopqrstuvwxyz0123456789ab"); }
    void make(std::u16string text, bool widget = false) {
        fake = std::make_shared<fakepdf::Page>(fakepdf::PageShape{400, 600, std::move(text), widget});
        page = TPDFPage{};
        page.Frame = &host;
        page.Handle = fake;
        page.Rect = QRect(0, 0, 400, 600);
        page.Visible = 1;
        page.CheckWidgets();
    }
    QString selected() { return page.SelectedText(); }

    HostRecorder host;
    std::shared_ptr<fakepdf::Page> fake;
    TPDFPage page;
};

} // namespace

// Dragging forward from character 3 to 7 selects 3..7; backward from 7 to 3 selects 3..6.
TEST_F(PdfPageTest, ForwardAndBackwardDragRanges) {
    EXPECT_FALSE(page.Select(3));
    EXPECT_TRUE(page.SelectTo(7));
    EXPECT_EQ(page.SelFirst(), 3);
    EXPECT_EQ(page.SelLength(), 5);
    EXPECT_EQ(selected(), QStringLiteral("defgh"));
    EXPECT_EQ(page.Selection.size(), 5u);

    EXPECT_TRUE(page.Select(7)); // a selection existed
    EXPECT_TRUE(page.Selection.empty());
    EXPECT_TRUE(page.SelectTo(3));
    EXPECT_EQ(selected(), QStringLiteral("defg"));
    EXPECT_EQ(page.SelStart, 7);
    EXPECT_EQ(page.SelStop, 3);
}

TEST_F(PdfPageTest, SelectToSameEndTwiceAndBackToAnchor) {
    page.Select(10);
    EXPECT_TRUE(page.SelectTo(12));
    EXPECT_FALSE(page.SelectTo(12)); // unchanged
    EXPECT_FALSE(page.SelectTo(-1)); // nothing under the mouse
    EXPECT_EQ(page.SelLength(), 3);
    EXPECT_TRUE(page.SelectTo(9));   // backward: 9 only
    EXPECT_EQ(selected(), QStringLiteral("j"));
    // Back onto the anchor: the selection is empty again.
    EXPECT_TRUE(page.SelectTo(10));
    EXPECT_EQ(page.SelStop, 10);
    EXPECT_TRUE(page.Selection.empty());
    EXPECT_EQ(page.SelLength(), 0);
}

TEST_F(PdfPageTest, SelectionNeverRunsPastTheLastCharacter) {
    const int n = page.CharCount();
    page.Select(n - 4);
    EXPECT_TRUE(page.SelectTo(n));
    EXPECT_EQ(page.SelStop, n);
    EXPECT_EQ(selected(), QStringLiteral("89ab"));
}

TEST_F(PdfPageTest, ClearSelection) {
    EXPECT_FALSE(page.ClearSelection());
    page.Select(5);
    EXPECT_FALSE(page.ClearSelection()); // an anchor alone is no selection
    EXPECT_EQ(page.SelStart, 5);
    page.SelectTo(6);
    EXPECT_TRUE(page.ClearSelection());
    EXPECT_EQ(page.SelStart, 0);
    EXPECT_EQ(page.SelStop, 0);
    EXPECT_TRUE(page.Selection.empty());
}

TEST_F(PdfPageTest, PageWithoutTextLayer) {
    make(u"");
    EXPECT_EQ(page.CharIndex(15, 15, 5), -1);
    EXPECT_EQ(page.CharCount(), 0);
    EXPECT_EQ(page.Search(QStringLiteral("a"), 0), nullptr);
    page.Select(7);
    EXPECT_EQ(page.SelStart, 0);
    EXPECT_FALSE(page.HasText());
    EXPECT_FALSE(page.HasText());
    EXPECT_EQ(fake->textRequests, 1); // the library is asked once
}

TEST_F(PdfPageTest, CharIndexUsesTheLaidOutRectangle) {
    // Character 41 sits at (20..30, 30..45) in page space.
    EXPECT_EQ(page.CharIndex(25, 35, 5), 41);
    // At 200 % and moved, the same character is found at the scaled point.
    page.Rect = QRect(100, 50, 800, 1200);
    EXPECT_EQ(page.CharIndex(100 + 50, 50 + 70, 5), 41);
    // Far away: nothing within 5 points, but the nearest one within 65535.
    EXPECT_EQ(page.CharIndex(100 + 790, 50 + 1190, 5), -1);
    EXPECT_GE(page.CharIndex(100 + 790, 50 + 1190, 0xFFFF), 0);
}

TEST_F(PdfPageTest, SearchStartsAtTheGivenCharacter) {
    IPDFSearchTextPtr s = page.Search(QStringLiteral("abc"), 0);
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->FindNext());
    int start = -1, len = 0;
    s->GetPosition(start, len);
    EXPECT_EQ(start, 0);
    ASSERT_TRUE(s->FindNext());
    s->GetPosition(start, len);
    EXPECT_EQ(start, 64);
    s = page.Search(QStringLiteral("abc"), -1);
    ASSERT_TRUE(s->FindPrev());
    s->GetPosition(start, len);
    EXPECT_EQ(start, 64);
}

TEST_F(PdfPageTest, SelectRangeUnitesTheScreenRectangles) {
    page.Select(0);
    page.SelectTo(41); // characters 0..41: two lines
    QRect r;
    ASSERT_TRUE(page.GetSelectRange(r));
    EXPECT_EQ(r.left(), 10);
    EXPECT_EQ(r.top(), 10);
    EXPECT_EQ(r.right(), 409); // the first line ends at x 410 (exclusive)
    EXPECT_EQ(r.bottom(), 44);
    EXPECT_EQ(host.calls, 0);

    // A page not placed by the last layout asks its view for its rectangle first.
    page.Visible = 0;
    host.rect = QRect(0, 1000, 400, 600);
    QRect r2;
    ASSERT_TRUE(page.GetSelectRange(r2));
    EXPECT_EQ(host.calls, 1);
    EXPECT_EQ(r2.top(), 1010);

    page.ClearSelection();
    QRect r3;
    EXPECT_FALSE(page.GetSelectRange(r3));
    EXPECT_TRUE(r3.isNull());
}

TEST_F(PdfPageTest, WidgetsAreDetected) {
    EXPECT_FALSE(page.HasWidgets);
    make(u"x", true);
    EXPECT_TRUE(page.HasWidgets);
}

// The selection is an aqua overlay at alpha 127 over the selected characters only.
TEST_F(PdfPageTest, SelectionOverlayIsTranslucentAqua) {
    QImage aqua(191, 129, QImage::Format_RGB32);
    aqua.fill(QColor(0, 255, 255));
    QImage target(400, 600, QImage::Format_RGB32);
    target.fill(Qt::white);
    page.Select(0);
    page.SelectTo(2);
    {
        QPainter p(&target);
        page.DrawSelection(&p, aqua, 127, QRect(0, 0, 400, 600));
    }
    const QRgb inside = target.pixel(15, 15);
    EXPECT_NEAR(qRed(inside), 128, 2);
    EXPECT_EQ(qGreen(inside), 255);
    EXPECT_EQ(qBlue(inside), 255);
    EXPECT_EQ(target.pixel(45, 15), qRgb(255, 255, 255)); // character 3 is not selected
}

TEST_F(PdfPageTest, PaintRendersIntoTheRectangle) {
    QImage target(400, 700, QImage::Format_RGB32);
    target.fill(Qt::white);
    page.Rect = QRect(20, 30, 100, 150);
    {
        QPainter p(&target);
        page.Paint(&p);
    }
    EXPECT_EQ(fake->renders, 1);
    EXPECT_EQ(target.pixel(20, 30), qRgb(250, 250, 250));
    EXPECT_EQ(target.pixel(119, 179), qRgb(250, 250, 250));
    EXPECT_EQ(target.pixel(120, 180), qRgb(255, 255, 255));
    EXPECT_EQ(target.pixel(19, 29), qRgb(255, 255, 255));
}
