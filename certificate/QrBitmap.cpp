/*
 * Turns the encoder's module matrix into an image with one pixel per module and works out the
 * rectangle a paint box stretches it into.
 */
#include "QrBitmap.h"

#include "qr/QrEncoder.h"

namespace tamvik::certificate {

bool updateQrBitmap(QImage& bitmap, const QString& text, int encoding, const QString& quietZone, QString* error) {
    try {
        auto encoder = qr::createEncoder();
        encoder->SetData(text);
        encoder->SetEncoding(encoding);
        bool ok = false;
        const int zone = quietZone.trimmed().toInt(&ok);
        // Blank or non-numeric text falls back to 4; a number outside 0..100 is ignored by the
        // encoder, which keeps its own 4.
        encoder->SetQuietZone(ok ? zone : 4);
        const int rows = encoder->Rows();
        const int columns = encoder->Columns();
        bitmap = QImage(rows, columns, QImage::Format_RGB32);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c)
                bitmap.setPixel(c, r, encoder->IsBlack(r, c) ? 0xFF000000u : 0xFFFFFFFFu);
        return true;
    } catch (const std::exception& e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        return false;
    }
}

QRect qrPaintRect(const QSize& box, const QSize& bitmap) {
    // The scale follows the shorter box side: a 57x58 box and a 27-module bitmap give 57/27,
    // drawing 57x57.
    if (bitmap.width() < 1 || bitmap.height() <= 0)
        return QRect();
    const double scale = box.width() < box.height() ? double(box.width()) / bitmap.width()
                                                    : double(box.height()) / bitmap.height();
    // A hair above the product, so that 57 / 27 * 27 truncates to 57 and not 56.
    return QRect(0, 0, int(bitmap.width() * scale + 1e-9), int(bitmap.height() * scale + 1e-9));
}

} // namespace tamvik::certificate
