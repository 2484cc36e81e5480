// Print options, the page-range parser, sheet layout, the dialog's geometry and the
// sequencing of a print job.

#include "FakePDF.h"
#include "PDFPrintOptions.h"
#include "PrintJob.h"
#include "SheetLayout.h"

#include <QImage>
#include <QLocale>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

using namespace sheet;

namespace {

// Runs the given ranges through AddPages on a document of pageCount pages with the chosen odd/even
// filter, and returns the resulting list.
std::vector<int> Added(int pageCount, int pageType, std::initializer_list<pagerange::Range> ranges) {
    TPDFPrintOptions o;
    o.PageCount = pageCount;
    o.PageType = pageType;
    for (const auto &r : ranges)
        o.AddPages(r.start, r.stop);
    return o.Pages;
}

// Same as Added, but the ranges come from the text parser, so parsing and clamping are tested
// together.
std::vector<int> ParsedPages(int pageCount, int pageType, const QString &text) {
    TPDFPrintOptions o;
    o.PageCount = pageCount;
    o.PageType = pageType;
    for (const auto &r : pagerange::Parse(text))
        o.AddPages(r.start, r.stop);
    return o.Pages;
}

// Inclusive run of numbers; empty when first is greater than last.
std::vector<int> Range(int first, int last) {
    std::vector<int> v;
    for (int i = first; i <= last; ++i)
        v.push_back(i);
    return v;
}

// Pages of the given sizes (points) and own rotations.
struct Doc {
    std::vector<TPointsSizeF> sizes;
    std::vector<int> rotations;
    // The lambdas capture this, so the Doc must outlive any use of the returned source. A Doc
    // without rotations reports 0 for every page.
    PageSource source() const {
        PageSource s;
        s.count = [this] { return int(sizes.size()); };
        s.size = [this](int i) { return sizes[size_t(i)]; };
        s.rotation = [this](int i) { return rotations.empty() ? 0 : rotations[size_t(i)]; };
        return s;
    }
};

// Each page is 600 x 800 points.
Doc Portrait(int pages) { return Doc{std::vector<TPointsSizeF>(size_t(pages), TPointsSizeF{600, 800}), {}}; }

// A list of pages 1 to listLength on a document of just that length, centred. pageNumber chooses
// where the sheet starts in the list.
TPDFPrintOptions Sheet(int pagesPerSheet, int order, int rotation, int listLength, int pageNumber = 1) {
    TPDFPrintOptions o;
    o.PageCount = listLength;
    o.AddPages(1, listLength);
    o.PageNumber = pageNumber;
    o.PagePerSheet = pagesPerSheet;
    o.PageOrder = order;
    o.Rotation = rotation;
    o.Center = true;
    return o;
}

// Page number per cell (0 for an empty cell), row by row.
std::vector<int> PagesByCell(const TPDFPrintOptions &o, const QRect &area, const Doc &doc) {
    // Cells that LayoutSheet does not return stay 0. pageIndex is 0-based, so 1 is added to get
    // the page number.
    std::vector<int> byCell(size_t(o.PagePerSheet), 0);
    for (const Cell &c : LayoutSheet(o, area, 1, 1, doc.source()))
        byCell[size_t(c.cell)] = c.pageIndex + 1;
    return byCell;
}

} // namespace

TEST(PrintOptions, AddPagesClampsRangesAndPicksOddOrEven) {
    struct Case {
        int pageType;
        std::initializer_list<pagerange::Range> ranges;
        std::vector<int> pages;
    };
    // With ten pages: start 0 is raised to 1, the open end becomes 10, and a reversed, negative or
    // past-the-end range adds nothing. The odd and even filters go by page number.
    const Case cases[] = {
        {ptAll, {{0, 3}}, {1, 2, 3}},
        {ptAll, {{8, OPEN_RANGE_END}}, {8, 9, 10}},
        {ptAll, {{5, 3}}, {}},
        {ptAll, {{-7, -1}}, {}},
        {ptAll, {{11, OPEN_RANGE_END}}, {}},
        {ptOdd, {{1, 6}}, {1, 3, 5}},
        {ptEven, {{1, 6}}, {2, 4, 6}},
        {ptAll, {{2, 3}, {2, 3}}, {2, 3, 2, 3}}, // duplicates stay
    };
    for (const Case &c : cases)
        EXPECT_EQ(Added(10, c.pageType, c.ranges), c.pages) << "type " << c.pageType;
}

TEST(PrintOptions, CurrentPageIsZeroOutsideTheList) {
    TPDFPrintOptions o;
    o.PageCount = 10;
    o.AddPages(4, 6);
    // The list is {4, 5, 6}. Positions 1 and 3 give pages 4 and 6, while 0, negatives and
    // positions past the third give 0.
    for (auto [pageNumber, page] : std::map<int, int>{{-1, 0}, {0, 0}, {1, 4}, {3, 6}, {4, 0}, {100, 0}}) {
        o.PageNumber = pageNumber;
        EXPECT_EQ(o.CurrentPage(), page) << pageNumber;
    }
}

TEST(PageRangeParser, ReadsRangesAsTyped) {
    using R = pagerange::Range;
    struct Case {
        QString text;
        std::vector<R> ranges;
    };
    // A space after the dash makes "5" open-ended and "8" a separate page. A tab before the dash
    // is accepted. Semicolons, spaces and letters split numbers, and a leading dash is dropped, so
    // "-4" is page 4. Numbers beyond int saturate to the open end, while 2147483647 is kept.
    const Case cases[] = {
        {"1-3, 7, 10-", {{1, 3}, {7, 7}, {10, OPEN_RANGE_END}}},
        {"5 - 8", {{5, OPEN_RANGE_END}, {8, 8}}}, // no digit right after the dash
        {"8-5", {{8, 5}}},
        {"2-4,9-", {{2, 4}, {9, OPEN_RANGE_END}}},
        {"5\t-7", {{5, 7}}},
        {"1;1 x 1", {{1, 1}, {1, 1}, {1, 1}}},
        {"", {}},
        {"abc - ,", {}},
        {"-4", {{4, 4}}},
        {"99999999999999999999", {{OPEN_RANGE_END, OPEN_RANGE_END}}},  // saturates
        {"3-4294967296", {{3, OPEN_RANGE_END}}},
        {"2147483647", {{2147483647, 2147483647}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(pagerange::Parse(c.text), c.ranges) << c.text.toStdString();
}

TEST(PageRangeParser, PagesOfTypedRanges) {
    struct Case {
        int pageType;
        QString text;
        std::vector<int> pages;
    };
    // "5 - 8" parses as 5 to the end plus 8, so 8 appears twice. "0-2" starts at 1 after clamping,
    // and the saturated number lies beyond page 10, so it adds nothing.
    const Case cases[] = {
        {ptAll, "2-4,9-", {2, 3, 4, 9, 10}},
        {ptOdd, "2-4,9-", {3, 9}},
        {ptEven, "2-4,9-", {2, 4, 10}},
        {ptAll, "1-3, 7, 10-", {1, 2, 3, 7, 10}},
        {ptAll, "5 - 8", {5, 6, 7, 8, 9, 10, 8}},
        {ptAll, "8-5", {}},
        {ptAll, "99999999999999999999", {}},
        {ptAll, "0-2", {1, 2}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ParsedPages(10, c.pageType, c.text), c.pages) << c.text.toStdString();
}

TEST(SheetGridShape, FollowsTheAreasShape) {
    struct Case {
        int pps;
        QSize area;
        Grid grid;
    };
    // Grids are columns by rows, with more cells along the longer side; a square area counts as
    // wide. Six on a 200 x 300 area gives 2 x 3, and on a 300 x 200 area gives 3 x 2.
    const QSize portrait(200, 300), landscape(300, 200), square(300, 300);
    const Case cases[] = {
        {1, portrait, {1, 1}},  {2, portrait, {1, 2}},  {2, landscape, {2, 1}}, {2, square, {2, 1}},
        {4, portrait, {2, 2}},  {6, portrait, {2, 3}},  {6, landscape, {3, 2}}, {9, landscape, {3, 3}},
        {16, portrait, {4, 4}}, {16, landscape, {4, 4}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SheetGrid(c.pps, c.area), c.grid) << c.pps << " " << c.area.width() << "x" << c.area.height();
}

// Six pages per sheet on a portrait sheet, pages 1 to 6, read row by row.
TEST(SheetOrder, SixPerSheetInEveryOrder) {
    // The grid is 2 columns by 3 rows. Order 0 fills rows left to right, and order 1 fills rows
    // right to left. Order 2 fills the left column top to bottom, then the right. Order 3 fills
    // each column bottom to top, so the left column reads 3, 2, 1 from the top.
    const std::map<int, std::vector<int>> expected{
        {0, {1, 2, 3, 4, 5, 6}},
        {1, {2, 1, 4, 3, 6, 5}},
        {2, {1, 4, 2, 5, 3, 6}},
        {3, {3, 6, 2, 5, 1, 4}},
    };
    const Doc doc = Portrait(6);
    for (const auto &[order, pages] : expected)
        EXPECT_EQ(PagesByCell(Sheet(6, order, 0, 6), QRect(0, 0, 400, 600), doc), pages) << "order " << order;
}

// A sheet turned onto the printer's page holds every page of its run exactly once,
// in every order and sheet count; so does an upright one.
TEST(SheetOrder, EverySheetShowsEachPageOnce) {
    const Doc doc = Portrait(40);
    for (int rotation : {0, 1})
        for (int pps : {2, 4, 6, 9, 16})
            for (int order = 0; order < 4; ++order)
                for (const QRect &area : {QRect(0, 0, 400, 600), QRect(0, 0, 600, 400)}) {
                    // Starting at page 5, each sheet must hold pages 5 to 4 + pps once each,
                    // whatever the order, rotation or shape of the area.
                    std::vector<int> pages = PagesByCell(Sheet(pps, order, rotation, 40, 5), area, doc);
                    std::sort(pages.begin(), pages.end());
                    EXPECT_EQ(pages, Range(5, 4 + pps)) << "rotation " << rotation << " pps " << pps << " order "
                                                       << order << " area " << area.width();
                }
}

// Turned sheets read like the upright preview once the paper is turned back: the
// preview's rows are the printed page's columns, right to left.
TEST(SheetOrder, TurnedSheetMatchesTheUprightPreview) {
    const Doc doc = Portrait(6);
    for (int order = 0; order < 4; ++order) {
        // The upright 600 x 400 area gives 3 columns by 2 rows, and the turned 400 x 600 area
        // gives 2 columns by 3 rows. Upright row 0, column 0 maps to turned index 1, the right
        // cell of the top row.
        const std::vector<int> upright = PagesByCell(Sheet(6, order, 0, 6), QRect(0, 0, 600, 400), doc); // 3 x 2
        const std::vector<int> turned = PagesByCell(Sheet(6, order, 1, 6), QRect(0, 0, 400, 600), doc);  // 2 x 3
        for (int row = 0; row < 2; ++row)
            for (int col = 0; col < 3; ++col)
                EXPECT_EQ(upright[size_t(row * 3 + col)], turned[size_t(col * 2 + (1 - row))])
                    << "order " << order << " row " << row << " col " << col;
    }
}

TEST(SheetOrder, NinePerSheetWithSevenPagesLeftLeavesTwoCellsEmpty) {
    const Doc doc = Portrait(16);
    // Starting at the 10th of 16 entries, seven pages remain: row order leaves the last two cells
    // empty.
    EXPECT_EQ(PagesByCell(Sheet(9, 0, 0, 16, 10), QRect(0, 0, 600, 600), doc),
              (std::vector<int>{10, 11, 12, 13, 14, 15, 16, 0, 0}));
    // Column order puts 10 to 12 down the first column, 13 to 15 down the second, and 16 at the
    // top of the third.
    EXPECT_EQ(PagesByCell(Sheet(9, 2, 0, 16, 10), QRect(0, 0, 600, 600), doc),
              (std::vector<int>{10, 13, 16, 11, 14, 0, 12, 15, 0}));
}

TEST(SheetOrder, EntriesThatAreNoPageOfTheDocumentStayEmpty) {
    TPDFPrintOptions o = Sheet(4, 2, 0, 4);
    o.Pages = {1, 9, 0, 2};
    // Entries 9 and 0 are not pages of the four-page document, so their cells stay empty while
    // page 2 keeps its own cell. Column order maps {1, 9, 0, 2} onto rows as {1, 0, 0, 2}.
    EXPECT_EQ(PagesByCell(o, QRect(0, 0, 400, 600), Portrait(4)), (std::vector<int>{1, 0, 0, 2}));
}

TEST(SheetTurn, PagesTurnToMatchTheirCell) {
    struct Case {
        const char *what;
        int orientation, rotation;
        TPointsSizeF page;
        int ownRotation;
        QRect area;
        int turn;
        QSize size; // of the rendered page, 1 pixel per point, fit to the cell
    };
    const QRect portrait(0, 0, 300, 400), landscape(0, 0, 400, 300);
    // Sizes come from fitting the turned footprint into the cell. An 800 x 600 footprint scaled by
    // 300/800 gives 300 x 225 in a portrait cell, and a 600 x 800 page in a 400 x 300 cell scales
    // by 300/800 to 225 x 300. With its own rotation the landscape page's turn comes out as 3
    // rather than 1.
    const Case cases[] = {
        {"landscape page, portrait cell", orAuto, 0, {800, 600}, 0, portrait, 1, {300, 400}},
        {"landscape page with its own rotation", orAuto, 0, {800, 600}, 1, portrait, 3, {300, 400}},
        {"portrait page, portrait cell", orAuto, 0, {600, 800}, 0, portrait, 0, {300, 400}},
        {"portrait page, landscape cell", orAuto, 0, {600, 800}, 0, landscape, 1, {400, 300}},
        {"landscape orientation, portrait cell", orLandscape, 0, {600, 800}, 0, portrait, 1, {300, 225}},
        {"landscape orientation, landscape cell", orLandscape, 0, {600, 800}, 0, landscape, 0, {225, 300}},
        {"portrait orientation keeps the page", orPortrait, 0, {800, 600}, 0, portrait, 0, {300, 225}},
        {"portrait orientation on a turned sheet", orPortrait, 1, {600, 800}, 0, landscape, 1, {400, 300}},
        {"auto on a turned sheet", orAuto, 1, {800, 600}, 0, portrait, 1, {300, 400}},
    };
    for (const Case &c : cases) {
        Doc doc{{c.page}, {c.ownRotation}};
        TPDFPrintOptions o = Sheet(1, 0, c.rotation, 1);
        o.Orientation = c.orientation;
        const auto cells = LayoutSheet(o, c.area, 1, 1, doc.source());
        ASSERT_EQ(cells.size(), 1u) << c.what;
        EXPECT_EQ(cells[0].turn, c.turn) << c.what;
        EXPECT_EQ(cells[0].pageRect.size(), c.size) << c.what;
    }
}

TEST(SheetScale, ModesSizeAndPlacePages) {
    struct Case {
        const char *what;
        int mode;
        float pageScale;
        bool center;
        QRect page; // cell 300 x 400 at (10, 20), page 150 x 100 points, 2 pixels per point
    };
    // At 2 pixels per point the page is 300 x 200. Fitting it in the 300 x 400 cell keeps that
    // size, centred at y = 20 + 100 = 120. At 50 % it is 150 x 100, centred at (85, 170). At 300 %
    // it is 900 x 600, centred at (-290, -80), hanging outside the cell. Shrink keeps 50 % but
    // lowers 300 % to the fitted size.
    const Case cases[] = {
        {"fit", psFit, 1, true, {10, 120, 300, 200}},
        {"actual size", psActualSize, 1, true, {10, 120, 300, 200}},
        {"custom 50 %", psCustom, 0.5f, true, {85, 170, 150, 100}},
        {"custom 50 % at the corner", psCustom, 0.5f, false, {10, 20, 150, 100}},
        {"custom 300 % stays oversized", psCustom, 3, true, {-290, -80, 900, 600}},
        {"shrink keeps small pages", psShrink, 0.5f, true, {85, 170, 150, 100}},
        {"shrink lowers big pages", psShrink, 3, true, {10, 120, 300, 200}},
    };
    Doc doc{{{150, 100}}, {}};
    for (const Case &c : cases) {
        TPDFPrintOptions o = Sheet(1, 0, 0, 1);
        o.Orientation = orPortrait;
        o.PageSize = c.mode;
        o.PageScale = c.pageScale;
        o.Center = c.center;
        const auto cells = LayoutSheet(o, QRect(10, 20, 300, 400), 2, 2, doc.source());
        ASSERT_EQ(cells.size(), 1u) << c.what;
        EXPECT_EQ(cells[0].pageRect, c.page) << c.what;
    }
}

// A factor changed by fitting or shrinking one cell carries over to the later cells.
TEST(SheetScale, ShrunkFactorsCarryOverToLaterCells) {
    Doc doc{{{400, 400}, {100, 100}}, {}};
    TPDFPrintOptions o = Sheet(2, 0, 0, 2);
    o.PageSize = psShrink;
    o.Center = false;
    // The 400 x 200 area holds two 200 x 200 cells. The 400-point page is shrunk by half, and that
    // half carries over, so the 100-point page becomes 50 x 50.
    const auto cells = LayoutSheet(o, QRect(0, 0, 400, 200), 1, 1, doc.source());
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[0].pageRect, QRect(0, 0, 200, 200));
    EXPECT_EQ(cells[1].pageRect, QRect(200, 0, 50, 50)); // not 100 x 100
}

TEST(SheetLandscapeTest, ByOrientationAndSheetCount) {
    struct Case {
        int orientation, pps;
        bool pageLandscape, across;
    };
    std::vector<Case> cases;
    // Portrait turns the sheet across only for 2 and 6 per sheet, and landscape turns it for every
    // other count. Auto acts like portrait for portrait pages and is always across for landscape
    // pages.
    for (int pps : {1, 2, 4, 6, 9, 16}) {
        const bool twoOrSix = pps == 2 || pps == 6;
        cases.push_back({orPortrait, pps, false, twoOrSix});
        cases.push_back({orPortrait, pps, true, twoOrSix});
        cases.push_back({orLandscape, pps, false, !twoOrSix});
        cases.push_back({orAuto, pps, false, twoOrSix});
        cases.push_back({orAuto, pps, true, true});
    }
    for (const Case &c : cases)
        EXPECT_EQ(IsLandscape(c.orientation, c.pps, c.pageLandscape), c.across)
            << "orientation " << c.orientation << " pps " << c.pps << " page landscape " << c.pageLandscape;
}

TEST(PrintScale, ModesForAPrinterPage) {
    const QSize printer(600, 600); // 6 x 6 inches at 100 dpi
    struct Case {
        int mode;
        bool hasPages;
        QSizeF page;
        float scale;
    };
    // The printer page is 6 inches square. The 864 x 432-point page is 12 x 6 inches, so fit and
    // shrink give 0.5. A 216-point page is 3 inches, so fit doubles it while shrink keeps 1.
    // Custom returns the 0.75 passed in. With no pages or a zero-sized page the factor is 1.
    const Case cases[] = {
        {psFit, true, {864, 432}, 0.5f},   {psShrink, true, {864, 432}, 0.5f}, {psFit, true, {216, 216}, 2.0f},
        {psShrink, true, {216, 216}, 1.0f}, {psActualSize, true, {864, 432}, 1.0f},
        {psCustom, true, {864, 432}, 0.75f}, {psFit, false, {864, 432}, 1.0f},   {psFit, true, {0, 0}, 1.0f},
    };
    for (const Case &c : cases)
        EXPECT_FLOAT_EQ(ComputeScale(c.mode, 0.75f, c.hasPages, printer, 100, 100, c.page), c.scale) << c.mode;
}

TEST(PrintPreviewBox, A4OnA96DpiScreen) {
    // A4's 297 mm at 96 dpi is about 1123 pixels. The box is 380 pixels high, so the scale is
    // 380/1123.
    const PreviewBox portrait = ResizePreview(2100, 2970, 96, false);
    EXPECT_EQ(portrait.box, QRect(25, 55, 269, 380));
    EXPECT_NEAR(portrait.scale, 380.0 / 1123, 1e-6);
    const PreviewBox landscape = ResizePreview(2100, 2970, 96, true);
    EXPECT_EQ(landscape.box, QRect(15, 142, 290, 205));
    // A zero paper width gives a null box.
    EXPECT_TRUE(ResizePreview(0, 2970, 96, false).box.isNull());

    // The default locale is saved and restored so that later tests are not left with German number
    // formats.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(PaperSizeText(2100, 2970), "21.00 x 29.70 cm");
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(PaperSizeText(2100, 2970), "21,00 x 29,70 cm");
    QLocale::setDefault(saved);
}

TEST(SheetNavigation, FourPerSheetOverTenPages) {
    struct Case {
        int pageNumber;
        int sheet, first;
    };
    // Sheet starts stay; a position inside a sheet goes on to the next sheet, so that the
    // last button's target (10 - 4 + 1 = 7) is the sheet holding the last pages.
    const Case cases[] = {{1, 1, 1}, {2, 2, 5}, {5, 2, 5}, {6, 3, 9}, {7, 3, 9}, {9, 3, 9}, {40, 3, 9}, {0, 1, 1}};
    for (const Case &c : cases) {
        // Arguments are position, pages per sheet and list length. A page past the end (40) goes
        // to the last sheet, and 0 goes to the first.
        const SheetPosition s = OnPageNumber(c.pageNumber, 4, 10);
        EXPECT_EQ(s.sheet, c.sheet) << c.pageNumber;
        EXPECT_EQ(s.pageNumber, c.first) << c.pageNumber;
        EXPECT_EQ(s.sheets, 3);
    }
    EXPECT_EQ(SheetText(OnPageNumber(1, 4, 10), 1), "1/3");
    EXPECT_EQ(SheetText(OnPageNumber(9, 4, 10), 9), "3/3 (9)");
    // "Current page" while the frame shows page 5: one page in the list.
    EXPECT_EQ(SheetText(OnPageNumber(1, 1, 1), 5), "1/1 (5)");
    // With an empty list there are no sheets, and the position stays at 1.
    const SheetPosition none = OnPageNumber(1, 4, 0);
    EXPECT_EQ(none.sheets, 0);
    EXPECT_EQ(none.pageNumber, 1);

    // Reads the digits at the start after skipping spaces. Text that starts with another character
    // gives 0.
    EXPECT_EQ(LeadingNumber("2/3 (5)"), 2);
    EXPECT_EQ(LeadingNumber(" 12x"), 12);
    EXPECT_EQ(LeadingNumber("/3"), 0);
}

TEST(PrintCopies, PrinterWithoutCopiesRepeatsListOrSheets) {
    struct Case {
        bool printerCopies, collate;
        std::vector<int> sheets;
        int printerCount;
    };
    // Five pages, two per sheet: sheets start at 1, 3 and 5; three copies.
    const Case cases[] = {
        {false, true, {1, 3, 5, 1, 3, 5, 1, 3, 5}, 1},
        {false, false, {1, 1, 1, 3, 3, 3, 5, 5, 5}, 1},
        {true, true, {1, 3, 5}, 3},
        {true, false, {1, 3, 5}, 3},
    };
    for (const Case &c : cases) {
        // Without printer copies, the printer gets one copy and the job repeats whole lists
        // (collated) or each sheet. With printer copies, the printer gets all three, and collation
        // is handed to the printer only in that case.
        const CopyPlan plan = PlanCopies(c.printerCopies, 3, c.collate);
        EXPECT_EQ(JobSheets(5, 2, plan), c.sheets) << c.printerCopies << c.collate;
        EXPECT_EQ(plan.printerCopies, c.printerCount);
        EXPECT_EQ(plan.printerCollate, c.printerCopies && c.collate);
    }
}

namespace {

// A printer that records its calls.
class RecordingPrinter final : public ISheetPrinter {
public:
    // Every sheet is drawn onto this one image; the recorder keeps only the calls.
    QImage page{200, 300, QImage::Format_RGB32};
    QPainter painter;
    std::vector<std::string> calls;
    bool beginOk = true;
    int failNewPageAt = -1; // 0-based page number whose NewPage fails
    int pages = 0;

    // The first page counts as page 1, so failNewPageAt = 2 fails the call that would start the
    // third page.
    bool BeginDocument() override {
        calls.push_back("begin");
        if (!beginOk)
            return false;
        page.fill(Qt::white);
        // The painter starts only when begin succeeds, and EndDocument ends it on both the normal
        // and the abort path.
        painter.begin(&page);
        pages = 1;
        return true;
    }
    bool NewPage() override {
        calls.push_back("new");
        if (pages == failNewPageAt)
            return false;
        ++pages;
        return true;
    }
    QPainter *Painter() override { return &painter; }
    QSize PrintableSize() const override { return page.size(); }
    double DpiX() const override { return 72; }
    double DpiY() const override { return 72; }
    bool EndDocument(bool abort) override {
        calls.push_back(abort ? "abort" : "end");
        painter.end();
        return true;
    }
    QString ErrorText() const override { return "paper jam"; }
};

// A job over pages 1 to pages, in row order, with the given copy plan.
PrintJobSetup Job(int pages, int pps, CopyPlan copies) {
    PrintJobSetup s;
    s.options = Sheet(pps, 0, 0, pages);
    s.options.Pages = Range(1, pages);
    s.options.PageCount = pages;
    s.copies = copies;
    return s;
}

} // namespace

TEST(PrintJobRun, PrintsEverySheetAndAlwaysEndsTheDocument) {
    fakepdf::Library pdf(std::vector<fakepdf::PageShape>(5));
    pdf.LoadFromFile("x", "");
    {
        RecordingPrinter printer;
        // Five pages at two per sheet make 3 sheets. Two copies repeated by the job make 6, each
        // sheet after the first opened with NewPage, then a normal end.
        const PrintJobResult r = RunPrintJob(printer, &pdf, Job(5, 2, PlanCopies(false, 2, false)));
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.sheets, 6);
        EXPECT_EQ(printer.calls, (std::vector<std::string>{"begin", "new", "new", "new", "new", "new", "end"}));
    }
    {
        RecordingPrinter printer;
        printer.beginOk = false;
        // A failed begin stops at once, with the printer's error text and no end call.
        const PrintJobResult r = RunPrintJob(printer, &pdf, Job(5, 2, {}));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, "paper jam");
        EXPECT_EQ(printer.calls, (std::vector<std::string>{"begin"}));
    }
    {
        RecordingPrinter printer;
        printer.failNewPageAt = 2;
        // NewPage fails when the third page would start. The result counts the 2 sheets already
        // printed and the document is aborted.
        const PrintJobResult r = RunPrintJob(printer, &pdf, Job(5, 1, {}));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.sheets, 2);
        EXPECT_EQ(r.error, "paper jam");
        EXPECT_EQ(printer.calls.back(), "abort");
    }
    {
        RecordingPrinter printer;
        PrintJobSetup s = Job(5, 1, {});
        // The callback refuses once it is given sheet 3, with 5 sheets in total. The job reports
        // cancelled with 3 sheets and aborts.
        s.progress = [](int sheet, int total) { return sheet < 3 && total == 5; };
        const PrintJobResult r = RunPrintJob(printer, &pdf, s);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.cancelled);
        EXPECT_EQ(r.sheets, 3);
        EXPECT_EQ(printer.calls.back(), "abort");
    }
}

// The preview outlines every page in dotted silver; the printer outlines only with
// the border option, then in black.
TEST(SheetDrawing, OutlinesInThePreviewAndWithTheBorderOption) {
    // One 100 x 100-point page.
    fakepdf::Library pdf({{100, 100, {}, false}});
    pdf.LoadFromFile("x", "");
    struct Case {
        bool printer, contour;
        QColor outline;
    };
    const Case cases[] = {
        {false, false, QColor(192, 192, 192)},
        {false, true, Qt::black},
        {true, true, Qt::black},
        {true, false, Qt::white},
    };
    for (const Case &c : cases) {
        QImage img(300, 300, QImage::Format_RGB32);
        img.fill(Qt::white);
        TPDFPrintOptions o = Sheet(1, 0, 0, 1);
        o.PageSize = psActualSize;
        o.PageContour = c.contour;
        {
            QPainter p(&img);
            // Actual size at 2 pixels per point makes the page 200 x 200, centred in 300 x 300, so
            // it covers 50 to 249.
            DrawSheet(&p, &pdf, QRect(0, 0, 300, 300), o, 2, 2, c.printer);
        }
        // The page fills (50, 50) - (249, 249); its outline runs one pixel outside.
        for (int x : {49, 250}) {
            std::set<QRgb> colours;
            for (int y = 50; y < 250; ++y)
                colours.insert(img.pixel(x, y));
            std::set<QRgb> expected{c.outline.rgb()};
            // The dotted preview outline alternates silver with the white background. The other
            // cases are one solid colour, and the printer without the border option leaves the
            // edge white.
            if (!c.printer && !c.contour)
                expected.insert(QColor(Qt::white).rgb()); // the gaps between the dots
            EXPECT_EQ(colours, expected) << "printer " << c.printer << " border " << c.contour << " x " << x;
        }
        // The outline is one pixel wide, so x = 48 stays white.
        EXPECT_EQ(img.pixelColor(48, 50), QColor(Qt::white));
        if (!c.printer) { // the fake renders a light grey page; the printer's bands come from bitmaps
            EXPECT_EQ(img.pixelColor(50, 50), QColor(250, 250, 250));
        }
    }
}
