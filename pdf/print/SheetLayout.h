#pragma once
// Laying out one printed sheet: the grid of cells, which page of the list goes into
// which cell, the quarter turn that matches a page to its cell, scaling and
// centring; and the geometry the print dialog derives from paper and printer.

#include "PDFPrintOptions.h"
#include "PDFium.h"

#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <vector>

class QPainter;

namespace sheet {

struct Grid {
    int cols = 1;
    int rows = 1;
    bool operator==(const Grid &) const = default;
};

// Columns and rows for pagesPerSheet on an area: 1 -> 1 x 1, 2 and 4 -> two columns,
// 6 and 9 -> three, others four; the longer side of the grid follows the area's.
Grid SheetGrid(int pagesPerSheet, QSize area);

// List position (0-based) of the cell at (col, row). p is the running position of
// the next filled cell, base the sheet's first position.
int CellPosition(const TPDFPrintOptions &options, Grid grid, int col, int row, int p, int base);

// What the layout needs to know of the document's pages (index 0-based).
struct PageSource {
    std::function<int()> count;
    std::function<TPointsSizeF(int index)> size;     // points, as displayed
    std::function<int(int index)> rotation;          // the page's own quarter turns
};

struct Cell {
    int cell = 0;       // 0-based, row by row
    int position = 0;   // 0-based position in options.Pages
    int pageIndex = 0;  // 0-based page of the document
    QRect cellRect;     // the grid cell
    QRect pageRect;     // where the page is rendered
    int turn = 0;       // quarter turns clockwise given to the renderer
};

// The filled cells of the sheet starting at options.PageNumber on area, with
// scaleX, scaleY device pixels per point. Cells whose position is past the list
// (or names no page of the document) are left out.
std::vector<Cell> LayoutSheet(const TPDFPrintOptions &options, const QRect &area, float scaleX, float scaleY,
                              const PageSource &pages);

// Draws the sheet: every page rendered into its rectangle, outlined in black with
// PageContour, otherwise (preview only) in dotted silver. On the printer pages are
// rendered band by band so that no page is held whole at the printer's resolution.
void DrawSheet(QPainter *painter, IPDFium *pdf, const QRect &area, const TPDFPrintOptions &options, float scaleX,
               float scaleY, bool printer);

// Render flags for the options.
int RenderFlags(const TPDFPrintOptions &options);

// Whether the sheet lies across the printer's page.
bool IsLandscape(int orientation, int pagesPerSheet, bool pageIsLandscape);

// Page scale for the scale modes "Fit" and "Shrink oversized pages" on a printable
// area of printerSize pixels at dpiX, dpiY, for a page of pageSize points; the
// current scale for "Custom scale", 1 for "Actual size" or without pages.
float ComputeScale(int pageSizeMode, float currentScale, bool hasPages, QSize printerSize, double dpiX, double dpiY,
                   QSizeF pageSize);

// The preview box of the print dialog for paper in tenths of a millimetre.
struct PreviewBox {
    QRect box;         // in the preview panel
    float scale = 1.f; // preview pixels per screen pixel of the paper's true size
};
PreviewBox ResizePreview(int paperWidth, int paperHeight, double screenDpi, bool landscape);

// "21.00 x 29.70 cm" in the locale's form.
QString PaperSizeText(int paperWidth, int paperHeight);

// Sheet position after PageNumber changed: PageNumber moves to the first position of
// its sheet, within the list.
struct SheetPosition {
    int pageNumber = 1; // first position of the sheet
    int sheet = 1;      // 1-based
    int sheets = 0;
};
SheetPosition OnPageNumber(int pageNumber, int pagesPerSheet, int listLength);
// "n/m", followed by " (page)" when the sheet's first page differs from n.
QString SheetText(const SheetPosition &position, int currentPage);
// The leading integer of a text (its digits up to the first other character); 0 when none.
int LeadingNumber(const QString &text);

// How copies are made: by the printer (printerCopies > 1) or by repeating the list
// (prints) or each sheet (copies).
struct CopyPlan {
    int prints = 1;
    int copies = 1;
    int printerCopies = 1;
    bool printerCollate = false;
};
CopyPlan PlanCopies(bool printerMakesCopies, int copies, bool collate);

// The sheets of a job in printing order: the list position each starts at.
std::vector<int> JobSheets(int listLength, int pagesPerSheet, const CopyPlan &plan);

} // namespace sheet
