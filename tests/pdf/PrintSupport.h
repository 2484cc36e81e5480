#pragma once
// Test documents whose pages show their own numbers, and a reader that tells which
// page (and which quarter turn of it) fills each cell of a printed sheet.

#include "PDFium.h"

#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QString>
#include <QTransform>

#include <cmath>
#include <limits>
#include <vector>

namespace printtest {

// Pages of the given size in points, each with a thick black rim, a black square in
// its top-left corner and its number in large type.
inline bool WriteNumberedPdf(const QString &path, int pages, QSizeF points = QSizeF(595, 842),
                             const QString &title = QString()) {
    QPdfWriter writer(path);
    if (!title.isEmpty())
        writer.setTitle(title);
    writer.setResolution(72);
    writer.setPageSize(QPageSize(points, QPageSize::Point, QString(), QPageSize::ExactMatch));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter p;
    if (!p.begin(&writer))
        return false;
    for (int i = 1; i <= pages; ++i) {
        if (i > 1)
            writer.newPage();
        const QRect page(0, 0, int(points.width()), int(points.height()));
        p.fillRect(page, Qt::white);
        p.setPen(QPen(Qt::black, 16, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        p.setBrush(Qt::NoBrush);
        p.drawRect(page.adjusted(8, 8, -8, -8));
        p.fillRect(QRect(40, 40, page.width() / 5, page.width() / 5), Qt::black);
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(int(std::min(points.width(), points.height()) * 0.45));
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::black);
        p.drawText(page.adjusted(0, page.height() / 8, 0, 0), Qt::AlignCenter, QString::number(i));
    }
    return p.end();
}

// A page of a document rendered whole at dpi.
inline QImage RenderPage(IPDFium &pdf, int index, double dpi) {
    TPointsSizeF s;
    if (pdf.GetPageSize(index, s) != FPDF_ERR_SUCCESS)
        return {};
    IPDFPagePtr page;
    if (pdf.GetPage(index, page) != FPDF_ERR_SUCCESS)
        return {};
    const QRect r(0, 0, int(std::lround(s.cx * dpi / 72)), int(std::lround(s.cy * dpi / 72)));
    QImage img(r.size(), QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    page->Render(&p, r, 0, FPDF_ANNOT);
    p.end();
    return img;
}

constexpr int kSide = 24;

// The image reduced to kSide x kSide grey values.
inline std::vector<int> Signature(const QImage &img) {
    const QImage small = img.scaled(kSide, kSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_Grayscale8);
    std::vector<int> v;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            v.push_back(qGray(small.pixel(x, y)));
    return v;
}

// The smallest rectangle of dark pixels within area; null when there are none.
inline QRect DarkBox(const QImage &img, const QRect &area) {
    int l = INT32_MAX, t = INT32_MAX, r = -1, b = -1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(img.pixel(x, y)) < 100) {
                l = std::min(l, x);
                t = std::min(t, y);
                r = std::max(r, x);
                b = std::max(b, y);
            }
    return r < 0 ? QRect() : QRect(QPoint(l, t), QPoint(r, b));
}

struct Placed {
    int page = 0; // 1-based; 0 when the cell is empty
    int turn = 0; // quarter turns clockwise
    bool operator==(const Placed &) const = default;
};

// Tells the pages of a source document apart on printed sheets.
class PageReader {
public:
    explicit PageReader(IPDFium &source) {
        for (int i = 0; i < source.GetPageCount(); ++i) {
            const QImage img = RenderPage(source, i, 36);
            for (int turn = 0; turn < 4; ++turn)
                m_refs.push_back({i + 1, turn, Signature(img.transformed(QTransform().rotate(90 * turn)))});
        }
    }
    // Which page fills the area of the sheet image.
    Placed Read(const QImage &sheet, const QRect &area) const {
        const QRect box = DarkBox(sheet, area);
        if (box.isNull() || box.width() < 8 || box.height() < 8)
            return {};
        const std::vector<int> sig = Signature(sheet.copy(box));
        Placed best;
        long bestScore = std::numeric_limits<long>::max();
        for (const Ref &ref : m_refs) {
            long score = 0;
            for (size_t k = 0; k < sig.size(); ++k)
                score += std::abs(sig[k] - ref.sig[k]);
            if (score < bestScore) {
                bestScore = score;
                best = {ref.page, ref.turn};
            }
        }
        return best;
    }

private:
    struct Ref {
        int page, turn;
        std::vector<int> sig;
    };
    std::vector<Ref> m_refs;
};

// Pages printed on each sheet of a PDF file, cell by cell (row by row on the printed
// page), for a grid of cols x rows over the printable area (inches from the paper's corner).
inline std::vector<std::vector<Placed>> ReadSheets(const QString &file, IPDFium &source, const QRectF &printable,
                                                   int cols, int rows) {
    IPDFiumPtr out;
    PDF_Create(PDFIUM_VERSION, out);
    std::vector<std::vector<Placed>> sheets;
    if (!out || out->LoadFromFile(file.toUtf8().constData(), "") != FPDF_ERR_SUCCESS)
        return sheets;
    const PageReader reader(source);
    constexpr double dpi = 72;
    for (int i = 0; i < out->GetPageCount(); ++i) {
        const QImage img = RenderPage(*out, i, dpi);
        const QRectF area(printable.left() * dpi, printable.top() * dpi, printable.width() * dpi,
                          printable.height() * dpi);
        std::vector<Placed> cells;
        for (int row = 0; row < rows; ++row)
            for (int col = 0; col < cols; ++col) {
                const QRectF cell(area.left() + area.width() * col / cols, area.top() + area.height() * row / rows,
                                  area.width() / cols, area.height() / rows);
                cells.push_back(reader.Read(img, cell.toAlignedRect().adjusted(1, 1, -1, -1) & img.rect()));
            }
        sheets.push_back(cells);
    }
    return sheets;
}

} // namespace printtest
