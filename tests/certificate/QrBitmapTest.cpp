/*
 * Tests for updateQrBitmap, which fills a QImage with one black or white pixel per module, and for
 * qrPaintRect. The cases check that generated codes decode back to their text through the external
 * zbarimg tool, and that the quiet zone string sets the margin, falling back to 4. They also check
 * that failed encodings return false without touching the bitmap, and how a bitmap is fitted into
 * a paint box.
 */
#include "QrBitmap.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

using namespace tamvik::certificate;

namespace {

// Reads a QR bitmap back with zbarimg (scaled up, as a camera would see it).
QString decode(const QImage& bitmap) {
    // The temporary directory and the PNG in it are removed when `dir` goes out of scope.
    QTemporaryDir dir;
    const QString file = dir.filePath("qr.png");
    // Fast transformation scales by nearest neighbour, so each module becomes a sharp 6×6 block.
    bitmap.scaled(bitmap.size() * 6, Qt::IgnoreAspectRatio, Qt::FastTransformation).save(file);
    QProcess zbar;
    // Binary mode hands back the encoded bytes as they are, without charset guessing.
    zbar.start(ZBARIMG, {"--raw", "-q", "-Sbinary", file});
    zbar.waitForFinished(20000);
    QString out = QString::fromUtf8(zbar.readAllStandardOutput());
    // zbarimg ends its output with a newline, which would make the comparison with the text fail.
    if (out.endsWith('\n'))
        out.chop(1);
    return out;
}

// Counts pixels whose gray value is 0, so two bitmaps of the same code can be compared whatever
// their margins.
int darkModules(const QImage& img) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += qGray(img.pixel(x, y)) == 0;
    return n;
}

} // namespace

// The encodings tested are 0 for general text, 1 for digits, 2 for upper case with the listed
// symbols and 4 for accented text.
TEST(QrBitmap, CertificateTextDecodesBack) {
    const struct {
        QString text;
        int encoding;
    } cases[] = {
        {"student@example.org  |  ABCDEFGHIJK", 0},
        {"CERT-2025-000123-TAMVIK", 0},
        {"0123456789", 1},
        {"HELLO WORLD $%*+-./:", 2},
        {QString::fromUtf8("caf\xc3\xa9 r\xc3\xa9paration"), 4},
    };
    for (const auto& c : cases) {
        QImage bitmap;
        ASSERT_TRUE(updateQrBitmap(bitmap, c.text, c.encoding, "4")) << c.text.toStdString();
        EXPECT_EQ(decode(bitmap), c.text) << c.encoding;
    }
}

TEST(QrBitmap, OnePixelPerModuleWithTheQuietZoneIncluded) {
    QImage zone0, zone3, zoneBad, zoneOut;
    ASSERT_TRUE(updateQrBitmap(zone0, "Hello world", 0, "0"));
    ASSERT_TRUE(updateQrBitmap(zone3, "Hello world", 0, "3"));
    ASSERT_TRUE(updateQrBitmap(zoneBad, "Hello world", 0, "three"));
    ASSERT_TRUE(updateQrBitmap(zoneOut, "Hello world", 0, "101"));
    // Version 1 is 21 modules wide. Zone "3" adds 3 per side, giving 27. Zone "three" and zone
    // "101" both get 4 per side, giving 29.
    EXPECT_EQ(zone0.width(), 21);  // version 1
    EXPECT_EQ(zone0.height(), 21);
    EXPECT_EQ(zone3.width(), 27);
    EXPECT_EQ(zoneBad.width(), 21 + 8);  // not an integer: 4
    EXPECT_EQ(zoneOut.width(), 21 + 8);  // out of range: the encoder keeps 4
    // Quiet zone 0: the finder pattern's dark corner sits at the very top-left.
    EXPECT_EQ(qGray(zone0.pixel(0, 0)), 0);
    // With zone 3, the pixel at (2, 2) is still in the white margin and the pixel at (3, 3) is the
    // dark corner of the finder pattern.
    EXPECT_EQ(qGray(zone3.pixel(2, 2)), 255);
    EXPECT_EQ(qGray(zone3.pixel(3, 3)), 0);
    // The quiet zone adds only white pixels, so both bitmaps have the same number of dark ones.
    EXPECT_EQ(darkModules(zone0), darkModules(zone3));
    // Only pure black and pure white.
    for (int y = 0; y < zone3.height(); ++y)
        for (int x = 0; x < zone3.width(); ++x)
            EXPECT_TRUE(zone3.pixel(x, y) == 0xFF000000u || zone3.pixel(x, y) == 0xFFFFFFFFu);
}

// The failures are letters in digit mode, lower case in encoding 2, and 5000 bytes, which is more
// than the largest QR version holds. The error out-parameter is optional.
TEST(QrBitmap, EncoderFailureKeepsTheBitmap) {
    QImage bitmap;
    ASSERT_TRUE(updateQrBitmap(bitmap, "Hello world", 0, "1"));
    const QImage before = bitmap;
    QString error;
    EXPECT_FALSE(updateQrBitmap(bitmap, "not digits", 1, "1", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(bitmap, before);
    EXPECT_FALSE(updateQrBitmap(bitmap, "lower case", 2, "1"));
    EXPECT_FALSE(updateQrBitmap(bitmap, QString(5000, 'x'), 0, "1", &error));
    EXPECT_EQ(bitmap, before);
}

TEST(QrBitmap, ByteOrderMarkOnlyInTheBomEncoding) {
    QImage plain, bom;
    ASSERT_TRUE(updateQrBitmap(plain, "abc", 4, "4"));
    ASSERT_TRUE(updateQrBitmap(bom, "abc", 5, "4"));
    // Encoding 5 adds a byte-order mark, so its code differs from encoding 4's, while encoding 4
    // decodes to exactly "abc".
    EXPECT_NE(plain, bom);
    EXPECT_EQ(decode(plain), "abc");
}

// The result is a square with the side of the shorter box side, at the top-left, whatever the
// bitmap size, so a 10×58 box gives 10×10. An empty bitmap gives a null QRect.
TEST(QrPaintRect, ScalesByTheShorterSide) {
    const struct {
        QSize box, bitmap;
        QRect rect;
    } cases[] = {
        {{57, 58}, {27, 27}, {0, 0, 57, 57}},
        {{100, 50}, {25, 25}, {0, 0, 50, 50}},   // wider than high: by the height
        {{50, 50}, {25, 25}, {0, 0, 50, 50}},
        {{57, 58}, {29, 29}, {0, 0, 57, 57}},
        {{10, 58}, {27, 27}, {0, 0, 10, 10}},
        {{57, 58}, {0, 0}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qrPaintRect(c.box, c.bitmap), c.rect) << c.box.width() << "x" << c.box.height();
}
