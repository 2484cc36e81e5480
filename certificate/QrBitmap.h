// The certificate's QR code as a bitmap with one pixel per module, and its placement.
#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

namespace tamvik::certificate {

// Rebuilds bitmap from the encoder for text, encoding index and quiet-zone text (an
// integer, else 4). Returns false when the encoder fails; the bitmap then keeps what it
// had reached.
bool updateQrBitmap(QImage& bitmap, const QString& text, int encoding, const QString& quietZone,
                    QString* error = nullptr);

// Where the bitmap is drawn in a paint box: at the top-left, scaled by the box's shorter
// side. An empty rectangle when there is nothing to draw.
QRect qrPaintRect(const QSize& box, const QSize& bitmap);

} // namespace tamvik::certificate
