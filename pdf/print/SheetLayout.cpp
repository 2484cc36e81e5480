/*
 * Lays out and paints one printed or previewed sheet, and holds the print dialog's geometry and
 * counting helpers. DrawSheet wraps the document in a PageSource for LayoutSheet, which places
 * list positions into SheetGrid's cells in CellPosition's order, turning and scaling each page;
 * DrawSheet then renders each page in bands on a printer or through an offscreen image in the
 * preview. PlanCopies and JobSheets give the sheet order RunPrintJob walks.
 */
#include "SheetLayout.h"

#include "PDFLayout.h"

#include <QLocale>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <map>

namespace sheet {

using pdfview::RoundEven;

// rows is pagesPerSheet / cols: 6 gives 3 x 2 and 16 gives 4 x 4; any other count, such as 3, gets
// 4 columns and max(1, 0) = 1 row.
Grid SheetGrid(int pagesPerSheet, QSize area) {
    Grid g;
    switch (pagesPerSheet) {
    case 1: g.cols = 1; break;
    case 2:
    case 4: g.cols = 2; break;
    case 6:
    case 9: g.cols = 3; break;
    default: g.cols = 4; break;
    }
    g.rows = std::max(1, pagesPerSheet / g.cols);
    if ((g.cols > g.rows && area.height() > area.width()) || (g.rows > g.cols && area.width() > area.height()))
        std::swap(g.cols, g.rows);
    return g;
}

int CellPosition(const TPDFPrintOptions &o, Grid g, int col, int row, int p, int base) {
    if (o.PagePerSheet < 2)
        return p;
    const int c = g.cols, r = g.rows;
    if (o.Rotation != 1) {
        switch (o.PageOrder) {
        // Row by row the running position suffices; the other orders compute from base, e.g. order
        // 2 on a 2 x 2 grid with base 4 puts col 1, row 0 at 4 + 1 * 2 + 0 = 6.
        case 0: return p;
        case 1: return base + row * c + (c - col - 1);
        case 2: return base + col * r + row;
        default: return base + col * r + (r - row - 1);
        }
    }
    switch (o.PageOrder) {
    case 0: return base + (c - col - 1) * r + row;
    case 1: return base + (c - col - 1) * r + (r - row - 1);
    case 2: return base + row * c + (c - col - 1);
    default: return base + row * c + col;
    }
}

std::vector<Cell> LayoutSheet(const TPDFPrintOptions &o, const QRect &area, float scaleX, float scaleY,
                              const PageSource &pages) {
    std::vector<Cell> cells;
    if (o.Pages.empty())
        return cells;
    // p moves on only when a cell is filled; a rejected position is offered again to the next
    // cell.
    int p = o.PageNumber - 1;
    const int base = o.PageNumber - 1;
    const Grid g = SheetGrid(o.PagePerSheet, area.size());
    const int count = pages.count();
    // Integer division: a 1000-pixel area in 3 columns gives cells of 333, the last pixel unused.
    const int cw = area.width() / g.cols, ch = area.height() / g.rows;
    double sx = scaleX, sy = scaleY;
    const double scale = o.PageScale;
    for (int n = 0; n < o.PagePerSheet; ++n) {
        const int row = n / g.cols, col = n % g.cols;
        const int pn = CellPosition(o, g, col, row, p, base);
        if (pn < 0 || pn >= int(o.Pages.size()))
            continue;
        const int index = o.Pages[size_t(pn)] - 1;
        if (index < 0 || index >= count)
            continue;
        ++p;
        Cell cell;
        cell.cell = n;
        cell.position = pn;
        cell.pageIndex = index;
        cell.cellRect = QRect(area.left() + cw * col, area.top() + ch * row, cw, ch);
        const TPointsSizeF size = pages.size(index);
        double wf = size.cx, hf = size.cy;
        // A landscape orientation in a tall cell, or automatic mode where cell and page shapes
        // disagree, swaps the page's sides: 612 x 792 in a 500 x 300 cell becomes 792 x 612 with
        // turn 1, or 3 when the page has its own rotation.
        if ((o.Orientation == orLandscape && cw < ch) || (o.Orientation == orAuto && (cw > ch) != (wf > hf))) {
            std::swap(wf, hf);
            cell.turn = pages.rotation(index) == 0 ? 1 : 3;
        }
        // When the sheet lies across the printer's page, portrait mode sets a quarter turn on an
        // unturned page and clears any turn otherwise.
        if (o.Rotation == 1 && o.Orientation == orPortrait) {
            std::swap(wf, hf);
            cell.turn = cell.turn == 0 ? 1 : 0;
        }
        if ((o.PageSize == psFit || o.PageSize == psShrink) && wf > 0 && hf > 0 && scale > 0) {
            // A 792 x 612 page at scale 1 in a 400 x 300 cell with 1 pixel per point gives min(400
            // / 792, 300 / 612) = min(0.51, 0.49) = 0.49.
            double s = std::min(cw / (sx * wf * scale), ch / (sy * hf * scale));
            if (o.PageSize == psShrink)
                s = std::min(s, 1.0);
            // The changed factors stay for the following cells of the sheet.
            sx *= s;
            sy *= s;
        }
        const int w = RoundEven(sx * wf * scale), h = RoundEven(sy * hf * scale);
        int left = cell.cellRect.left(), top = cell.cellRect.top();
        if (o.Center) {
            left += (cw - w) / 2;
            top += (ch - h) / 2;
        }
        cell.pageRect = QRect(left, top, w, h);
        cells.push_back(cell);
    }
    return cells;
}

int RenderFlags(const TPDFPrintOptions &o) {
    return (o.GrayScale ? FPDF_GRAYSCALE : 0) | (o.Annotations ? FPDF_ANNOT : 0);
}

namespace {
// Raster memory of one printed band.
constexpr qint64 kBandBytes = 8 << 20;

void RenderBands(QPainter *painter, IPDFPage &page, const QRect &pageRect, const QRect &area, int turn, int flags) {
    const QRect visible = pageRect & area;
    if (visible.isEmpty())
        return;
    const QRect local(0, 0, pageRect.width(), pageRect.height());
    const QRect part = visible.translated(-pageRect.topLeft());
    // Band height fills about kBandBytes of 32-bit pixels, at least 16 rows: a 4800-pixel-wide
    // part gives 8388608 / 19200 = 436 rows.
    const int rows = int(std::clamp<qint64>(kBandBytes / (qint64(part.width()) * 4), 16, part.height()));
    for (int y = part.top(); y <= part.bottom(); y += rows) {
        // The last band is cut to the rows that remain; a band that fails to render is left blank.
        const QRect band(part.left(), y, part.width(), std::min(rows, part.bottom() + 1 - y));
        IPDFBitmapPtr bitmap;
        if (page.GetBitmap(local, band, turn, flags, bitmap) == FPDF_ERR_SUCCESS && bitmap)
            bitmap->Draw(painter, pageRect.left() + band.left(), pageRect.top() + band.top());
    }
}
// The visible part of a page, rendered into an image of its own at the target's pixel
// ratio and then drawn: the renderer sees a plain image device whatever the painter
// is redirected to (a child widget, a grab), and a page scaled far beyond the sheet
// costs only what the sheet shows.
void RenderPreview(QPainter *painter, IPDFPage &page, const QRect &pageRect, const QRect &area, int turn,
                   int flags) {
    QRect visible = pageRect & area;
    if (painter->hasClipping())
        visible &= painter->clipBoundingRect().toAlignedRect();
    if (visible.isEmpty())
        return;
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // Sized in device pixels, rounded up: 201 x 100 logical pixels at ratio 1.25 give 252 x 125.
    QImage img(QSize(int(std::ceil(visible.width() * dpr)), int(std::ceil(visible.height() * dpr))),
               QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::white);
    {
        QPainter ip(&img);
        // Shifts the page origin to its place relative to the visible corner, so only the visible
        // part lands in the image.
        ip.translate(pageRect.topLeft() - visible.topLeft());
        page.Render(&ip, QRect(0, 0, pageRect.width(), pageRect.height()), turn, flags);
    }
    painter->drawImage(visible.topLeft(), img);
}
} // namespace

void DrawSheet(QPainter *painter, IPDFium *pdf, const QRect &area, const TPDFPrintOptions &options, float scaleX,
               float scaleY, bool printer) {
    if (!painter || !pdf || options.Pages.empty())
        return;
    // Page handles opened for this call, shared by the layout's rotation lookups and the
    // rendering, so each page is fetched once per sheet.
    std::map<int, IPDFPagePtr> handles;
    auto handle = [&](int index) -> IPDFPage * {
        auto it = handles.find(index);
        if (it == handles.end()) {
            IPDFPagePtr page;
            if (pdf->GetPage(index, page) != FPDF_ERR_SUCCESS)
                page.reset();
            it = handles.emplace(index, page).first;
        }
        return it->second.get();
    };
    PageSource source;
    source.count = [&] { return pdf->GetPageCount(); };
    source.size = [&](int index) {
        TPointsSizeF s;
        pdf->GetPageSize(index, s);
        return s;
    };
    source.rotation = [&](int index) {
        IPDFPage *page = handle(index);
        return page ? page->GetRotation() : 0;
    };
    const int flags = RenderFlags(options);
    for (const Cell &cell : LayoutSheet(options, area, scaleX, scaleY, source)) {
        IPDFPage *page = handle(cell.pageIndex);
        if (!page || cell.pageRect.isEmpty())
            continue;
        const QRect &r = cell.pageRect;
        if (printer) {
            RenderBands(painter, *page, r, area, cell.turn, flags);
            if (options.PageContour) {
                // The ring of device pixels around the page, filled, and after the page:
                // printer engines draw thin pens as hairlines of their own width, and a
                // rasteriser may widen the page's image by a pixel onto the ring.
                const QColor black(Qt::black);
                painter->fillRect(QRect(r.left() - 1, r.top() - 1, r.width() + 2, 1), black);
                painter->fillRect(QRect(r.left() - 1, r.bottom() + 1, r.width() + 2, 1), black);
                painter->fillRect(QRect(r.left() - 1, r.top(), 1, r.height()), black);
                painter->fillRect(QRect(r.right() + 1, r.top(), 1, r.height()), black);
            }
            continue;
        }
        painter->save();
        QPen pen(options.PageContour ? QColor(Qt::black) : QColor(192, 192, 192));
        pen.setStyle(options.PageContour ? Qt::SolidLine : Qt::DotLine);
        pen.setWidth(0);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        // Drawn before the page with a cosmetic pen; a stroked QRect covers its size plus the pen
        // width, so the frame runs one pixel outside every edge.
        painter->drawRect(QRect(r.left() - 1, r.top() - 1, r.width() + 1, r.height() + 1));
        painter->restore();
        RenderPreview(painter, *page, r, area, cell.turn, flags);
    }
}

bool IsLandscape(int orientation, int pagesPerSheet, bool pageIsLandscape) {
    // Grids of 2 and 6 cells are wider than tall, so they put portrait pages on a landscape sheet;
    // landscape mode turns the sheet only for square grids.
    const bool across = pagesPerSheet == 2 || pagesPerSheet == 6;
    switch (orientation) {
    case orPortrait: return across;
    case orLandscape: return pagesPerSheet == 1 || pagesPerSheet == 4 || pagesPerSheet == 9 || pagesPerSheet == 16;
    default: return across || pageIsLandscape;
    }
}

float ComputeScale(int mode, float currentScale, bool hasPages, QSize printerSize, double dpiX, double dpiY,
                   QSizeF pageSize) {
    if (!hasPages)
        return 1.0f;
    if (mode == psCustom)
        return currentScale;
    if (mode == psActualSize)
        return 1.0f;
    if (pageSize.width() <= 0 || pageSize.height() <= 0 || dpiX <= 0 || dpiY <= 0)
        return 1.0f;
    // Printable inches over page inches: an A4 page of 595 x 842 points on 4800 x 6600 pixels at
    // 600 dpi gives min(8 / 8.26, 11 / 11.69) = 0.94.
    double s = std::min((printerSize.width() / dpiX) / (pageSize.width() / 72.0),
                        (printerSize.height() / dpiY) / (pageSize.height() / 72.0));
    if (mode == psShrink)
        s = std::min(s, 1.0);
    return float(s);
}

PreviewBox ResizePreview(int paperWidth, int paperHeight, double screenDpi, bool landscape) {
    PreviewBox b;
    // Paper 2100 x 2970 at 96 dpi is about 794 x 1123 screen pixels; s = min(290 / 794, 380 /
    // 1123) = 0.34 fits it to the 290 x 380 panel at about 269 x 380, placed at (25, 55).
    int w = RoundEven(paperWidth / 100.0 / 2.54 * screenDpi);
    int h = RoundEven(paperHeight / 100.0 / 2.54 * screenDpi);
    if (w <= 0 || h <= 0)
        return b; // no paper: the caller keeps its box
    if (landscape)
        std::swap(w, h);
    const double s = std::min(290.0 / w, 380.0 / h);
    w = RoundEven(w * s);
    h = RoundEven(h * s);
    b.scale = float(s);
    b.box = QRect((290 - w) / 2 + 15, (380 - h) / 2 + 55, w, h);
    return b;
}

QString PaperSizeText(int paperWidth, int paperHeight) {
    const QLocale locale;
    return QStringLiteral("%1 x %2 cm")
        .arg(locale.toString(paperWidth / 100.0, 'f', 2), locale.toString(paperHeight / 100.0, 'f', 2));
}

SheetPosition OnPageNumber(int pageNumber, int pagesPerSheet, int listLength) {
    const int pps = std::max(1, pagesPerSheet);
    SheetPosition s;
    s.sheets = (listLength + pps - 1) / pps;
    if (s.sheets == 0) {
        s.sheet = 0;
        s.pageNumber = 1;
        return s;
    }
    // A position other than a sheet's first moves to the next sheet: at 4 per sheet, 5 gives (5 +
    // 2) / 4 + 1 = 2 but 6 gives 3, clamped to the last sheet.
    s.sheet = std::clamp((pageNumber + pps - 2) / pps + 1, 1, s.sheets);
    s.pageNumber = (s.sheet - 1) * pps + 1;
    return s;
}

QString SheetText(const SheetPosition &position, int currentPage) {
    QString text = QStringLiteral("%1/%2").arg(position.sheet).arg(position.sheets);
    if (currentPage != position.sheet)
        text += QStringLiteral(" (%1)").arg(currentPage);
    return text;
}

int LeadingNumber(const QString &text) {
    int pos = 0;
    // Trimmed first, so "  12 pages" gives 12, and text without a leading digit gives 0.
    return pagerange::GetNum(text.trimmed(), pos);
}

CopyPlan PlanCopies(bool printerMakesCopies, int copies, bool collate) {
    CopyPlan plan;
    // Zero or negative copies count as one. Two copies of three one-sheet positions print 1, 2, 3,
    // 1, 2, 3 when collated (prints) and 1, 1, 2, 2, 3, 3 otherwise (copies).
    copies = std::max(1, copies);
    if (printerMakesCopies) {
        plan.printerCopies = copies;
        plan.printerCollate = collate;
    } else if (collate) {
        plan.prints = copies;
    } else {
        plan.copies = copies;
    }
    return plan;
}

std::vector<int> JobSheets(int listLength, int pagesPerSheet, const CopyPlan &plan) {
    std::vector<int> sheets;
    const int pps = std::max(1, pagesPerSheet);
    // A 5-entry list at 2 per sheet starts sheets at 1, 3, 5.
    for (int print = 0; print < plan.prints; ++print)
        for (int pn = 1; pn <= listLength; pn += pps)
            for (int copy = 0; copy < plan.copies; ++copy)
                sheets.push_back(pn);
    return sheets;
}

} // namespace sheet
