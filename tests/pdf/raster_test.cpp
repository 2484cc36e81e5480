// Page pixels reach every kind of target unchanged: drawn straight into a 32-bit
// image, through the tile cache, offset, clipped, at a device pixel ratio.

#include "CraftedPdf.h"
#include "PDFium.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>

namespace {

// A one-page PDF of w x h points with the given content stream and resources.
QByteArray makePdf(int w, int h, const QByteArray &content, const QByteArray &resources = "<< >>") {
    return crafted::assemble({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + QByteArray::number(w) + " " +
                                  QByteArray::number(h) + "] /Contents 4 0 R /Resources " + resources + " >>",
                              "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content +
                                  "\nendstream"});
}

// 300 x 400 points: pure red, green and blue squares (PDF y runs up), a grey
// diagonal line with anti-aliased edges, and a half-covered pixel column.
const QByteArray kContent = "1 0 0 rg 10 340 50 50 re f\n"
                            "0 1 0 rg 70 340 50 50 re f\n"
                            "0 0 1 rg 130 340 50 50 re f\n"
                            "0.5 g 3 w 20 20 m 280 300 l S\n"
                            "0 g 200.5 10 40 200 re f\n";

struct Library {
    IPDFiumPtr pdf;
    IPDFPagePtr page;
    QByteArray bytes;

    explicit Library(QByteArray document = makePdf(300, 400, kContent)) : bytes(std::move(document)) {
        EXPECT_EQ(PDF_Create(PDFIUM_VERSION, pdf), FPDF_ERR_SUCCESS);
        EXPECT_EQ(pdf->LoadFromMemory(bytes.constData(), bytes.size(), ""), FPDF_ERR_SUCCESS);
        EXPECT_EQ(pdf->GetPage(0, page), FPDF_ERR_SUCCESS);
    }
};

// The page at size pixels, drawn through the tile cache: a 24-bit target is never
// drawn into directly, so this is the view's way of getting pixels.
QImage throughTiles(QSize size) {
    Library lib;
    QImage img(size, QImage::Format_RGB888);
    img.fill(Qt::white);
    QPainter p(&img);
    lib.page->Render(&p, img.rect(), 0, FPDF_ANNOT);
    p.end();
    return img.convertToFormat(QImage::Format_RGB32);
}

constexpr QRgb kFill = 0x80123456; // the target's colour where the page must not draw

struct TargetCase {
    const char *name;
    QImage::Format format;
    double ratio;    // device pixel ratio of the target
    QPointF origin;  // where the page's top-left corner lies, in logical pixels
    QRect clip;      // logical; empty for none
    // Drawn in the same passes as the tiles, so equal to the last bit; otherwise
    // MuPDF's anti-aliasing differs a little at the edges of a pass.
    bool exact;
};

class RasterTargets : public testing::TestWithParam<TargetCase> {};

TEST_P(RasterTargets, PagePixelsAreTheSameAndNothingElseIsTouched) {
    const TargetCase &c = GetParam();
    const QSize page(400, 533); // 300 x 400 pt at 96 dpi
    const QImage expected = throughTiles(page * c.ratio);

    Library lib; // fresh: nothing of this page is cached yet
    QImage target(QSize(600, 700) * c.ratio, c.format);
    target.fill(kFill);
    target.setDevicePixelRatio(c.ratio);
    {
        QPainter p(&target);
        if (!c.clip.isEmpty())
            p.setClipRect(c.clip);
        p.translate(c.origin);
        ASSERT_EQ(lib.page->Render(&p, QRect(QPoint(0, 0), page), 0, FPDF_ANNOT), FPDF_ERR_SUCCESS);
    }
    target.setDevicePixelRatio(1);
    const QImage got = target.convertToFormat(QImage::Format_ARGB32);
    QImage probe(1, 1, c.format);
    probe.fill(kFill);
    const QRgb fill = probe.convertToFormat(QImage::Format_ARGB32).pixel(0, 0);

    // Device pixels the page covers, and those the painter may draw on.
    const QRectF pageRect(c.origin * c.ratio, QSizeF(page) * c.ratio);
    const QRectF allowed = c.clip.isEmpty() ? QRectF(got.rect()) : QRectF(QRectF(c.clip).topLeft() * c.ratio,
                                                                          QRectF(c.clip).size() * c.ratio);
    const bool whole = c.origin == c.origin.toPoint();
    int wrong = 0, outside = 0, translucent = 0;
    for (int y = 0; y < got.height(); ++y)
        for (int x = 0; x < got.width(); ++x) {
            const QRgb px = got.pixel(x, y);
            const QRectF cell(x, y, 1, 1);
            if (!pageRect.intersects(cell) || !allowed.intersects(cell)) {
                outside += px != fill;
            } else if (whole && pageRect.contains(cell) && allowed.contains(cell)) {
                // Page pixels: those of the tiled rendering.
                const QPoint src = QPoint(x, y) - (c.origin * c.ratio).toPoint();
                const QRgb want = expected.pixel(src);
                const int d = std::max({std::abs(qRed(px) - qRed(want)), std::abs(qGreen(px) - qGreen(want)),
                                        std::abs(qBlue(px) - qBlue(want))});
                wrong += d > (c.exact ? 0 : 32);
                translucent += qAlpha(px) != 255;
            }
        }
    EXPECT_EQ(outside, 0) << "pixels drawn outside the page or the clip";
    EXPECT_EQ(wrong, 0) << "page pixels that differ from the tiled rendering";
    EXPECT_EQ(translucent, 0) << "page pixels that are not opaque";
}

INSTANTIATE_TEST_SUITE_P(
    Engine, RasterTargets,
    testing::Values(TargetCase{"rgb32", QImage::Format_RGB32, 1, {0, 0}, {}, true},
                    TargetCase{"premultiplied_on_translucent", QImage::Format_ARGB32_Premultiplied, 1, {0, 0}, {}, true},
                    TargetCase{"argb32_offset", QImage::Format_ARGB32, 1, {37, 11}, {}, true},
                    TargetCase{"offset_at_ratio_2", QImage::Format_RGB32, 2, {25, 40}, {}, true},
                    TargetCase{"partly_off_the_image", QImage::Format_RGB32, 1, {350, 300}, {}, false},
                    TargetCase{"clipped", QImage::Format_RGB32, 1, {10, 10}, {50, 60, 200, 150}, false},
                    TargetCase{"half_pixel_offset", QImage::Format_RGB32, 1, {10.5, 3}, {}, false}),
    [](const testing::TestParamInfo<TargetCase> &info) { return std::string(info.param.name); });

// The colours come out in the target's channel order (pure red stays red), on a
// plain page, on one with transparency (drawn in RGB order and swapped) and on one
// that blends (drawn without alpha and widened): yellow multiplied over cyan is green.
struct ColourCase {
    const char *name;
    QByteArray extra;     // content drawn after kContent
    QByteArray resources; // of the page
};

class RasterColours : public testing::TestWithParam<ColourCase> {};

TEST_P(RasterColours, PrimariesKeepTheirChannels) {
    const ColourCase &c = GetParam();
    const QByteArray document = makePdf(300, 400, kContent + c.extra, c.resources);
    // Square centres in points from the top: red, green, blue, then a corner left
    // white and the middle of the square drawn by the case (cyan, then whatever the
    // case put over it).
    const struct {
        double x, y;
        QRgb colour;
    } probes[] = {{35, 35, 0xFFFF0000u}, {95, 35, 0xFF00FF00u}, {155, 35, 0xFF0000FFu}, {290, 390, 0xFFFFFFFFu}};
    const QRgb middle = c.resources.contains("Multiply") ? 0xFF00FF00u : 0xFF00FFFFu;
    auto check = [&](const QImage &img, const char *how) {
        auto at = [&](double xPt, double yPt) { return img.pixel(int(xPt * 4 / 3), int(yPt * 4 / 3)) | 0xFF000000; };
        for (const auto &p : probes) {
            EXPECT_EQ(at(p.x, p.y), p.colour) << how << " at " << p.x << "," << p.y;
        }
        if (!c.extra.isEmpty()) {
            EXPECT_EQ(at(240, 35), middle) << how;
        }
    };
    QImage firstDirect;
    for (QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB888}) {
        Library lib(document);
        QImage img(400, 533, format);
        img.fill(Qt::white);
        {
            QPainter p(&img);
            lib.page->Render(&p, img.rect(), 0, FPDF_ANNOT);
        }
        check(img, format == QImage::Format_RGB888 ? "tiles" : "direct");
        // Straight into the image or through the tiles: the same pixels.
        const QImage rgb = img.convertToFormat(QImage::Format_RGB32);
        if (firstDirect.isNull()) {
            firstDirect = rgb;
            continue;
        }
        EXPECT_TRUE(rgb == firstDirect) << "format " << format << " differs from RGB32";
    }
    // The bitmap a page with form fields is drawn from has the same colours.
    Library lib(document);
    IPDFBitmapPtr bmp;
    ASSERT_EQ(lib.page->GetBitmap(QRect(0, 0, 400, 533), QRect(0, 0, 400, 533), 0, FPDF_ANNOT, bmp), 0);
    QImage img(400, 533, QImage::Format_RGB32);
    img.fill(Qt::black);
    {
        QPainter p(&img);
        bmp->Draw(&p, 0, 0);
    }
    check(img, "bitmap");
    EXPECT_TRUE(img == firstDirect) << "bitmap differs from the direct render";
}

INSTANTIATE_TEST_SUITE_P(
    Engine, RasterColours,
    testing::Values(ColourCase{"plain", "", "<< >>"},
                    ColourCase{"translucent", "0 1 1 rg 210 340 40 40 re f /Half gs 1 0 1 rg 250 300 20 20 re f\n",
                               "<< /ExtGState << /Half << /ca 0.5 >> >> >>"},
                    ColourCase{"multiply", "0 1 1 rg 210 340 40 40 re f /Mul gs 1 1 0 rg 200 330 60 60 re f\n",
                               "<< /ExtGState << /Mul << /BM /Multiply >> >> >>"}),
    [](const testing::TestParamInfo<ColourCase> &info) { return std::string(info.param.name); });

// A page whose pixel width is not a multiple of four is drawn straight into an image
// of its own width; its pixels are those of the tiles (whose passes are rounded up to
// four pixels) to the last bit, whether the page holds only vector shapes and text,
// an image or a shading (whose pixels depend on the pass's width), or blends.
struct WidthCase {
    const char *name;
    QByteArray content;
    QByteArray resources;
};

// A scan-like image: 1600 x 2048 one-bit pixels of noise, shrunk to the page's
// height and wider than the page. MuPDF decodes and scales only the part of it that
// a pass covers, so its pixels depend on the pass's width.
QByteArray noiseImage() {
    QByteArray bits(1600 / 8 * 2048, Qt::Uninitialized);
    quint32 state = 12345;
    for (char &b : bits) {
        state = state * 1103515245u + 12345u;
        b = char(state >> 24);
    }
    return "q 400 0 0 380 -40.3 10.7 cm BI /W 1600 /H 2048 /CS /G /BPC 1 ID\n" + bits + "\nEI Q\n";
}

void PrintTo(const WidthCase &c, std::ostream *os) { *os << c.name; }

class RasterWidths : public testing::TestWithParam<WidthCase> {};

TEST_P(RasterWidths, OddWidthsDrawnStraightInMatchTheTiles) {
    const WidthCase &c = GetParam();
    for (const int widthPt : {301, 302, 303}) {
        const QByteArray document = makePdf(widthPt, 400, kContent + c.content, c.resources);
        for (const int zoom : {100, 250}) {
            const QSize size(int(widthPt * 96 / 72.0 * zoom / 100 + 0.5), int(400 * 96 / 72.0 * zoom / 100 + 0.5));
            QImage tiles(size, QImage::Format_RGB888);
            tiles.fill(Qt::white);
            {
                Library lib(document);
                QPainter p(&tiles);
                ASSERT_EQ(lib.page->Render(&p, tiles.rect(), 0, FPDF_ANNOT), FPDF_ERR_SUCCESS);
            }
            QImage direct(size, QImage::Format_RGB32);
            direct.fill(Qt::black);
            {
                Library lib(document);
                QPainter p(&direct);
                ASSERT_EQ(lib.page->Render(&p, direct.rect(), 0, FPDF_ANNOT), FPDF_ERR_SUCCESS);
            }
            const QImage want = tiles.convertToFormat(QImage::Format_RGB32);
            int wrong = 0;
            for (int y = 0; y < size.height(); ++y)
                for (int x = 0; x < size.width(); ++x)
                    wrong += (direct.pixel(x, y) | 0xFF000000u) != (want.pixel(x, y) | 0xFF000000u);
            EXPECT_EQ(wrong, 0) << widthPt << " pt at " << zoom << " %: " << size.width() << " pixels wide";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Engine, RasterWidths,
    testing::Values(
        WidthCase{"vector", "BT /F1 24 Tf 30 200 Td (Rounded widths) Tj ET\n",
                  "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"},
        WidthCase{"image", noiseImage(), "<< >>"},
        WidthCase{"shading", "q 0 0 300 150 re W n /Sh sh Q\n",
                  "<< /Shading << /Sh << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 300 0] /Function "
                  "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> >> >>"},
        WidthCase{"blends", "0 1 1 rg 210 340 40 40 re f /Mul gs 1 1 0 rg 200 330 60 60 re f\n",
                  "<< /ExtGState << /Mul << /BM /Multiply >> >> >>"}),
    [](const testing::TestParamInfo<WidthCase> &info) { return std::string(info.param.name); });

} // namespace
