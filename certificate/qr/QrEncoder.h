// A QR code encoder: text, encoding and quiet zone in, module matrix out.
#pragma once

#include <QString>
#include <memory>
#include <stdexcept>
#include <vector>

namespace tamvik::qr {

class QrError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Data encodings, by index: 0 Auto, 1 Numeric, 2 Alphanumeric, 3 ISO-8859-1,
// 4 UTF-8 without BOM, 5 UTF-8 with BOM.
class IQrEncoder {
public:
    virtual ~IQrEncoder() = default;
    // Each setter recomputes the matrix; a text the encoding cannot hold throws QrError.
    virtual void SetData(const QString& text) = 0;
    virtual void SetEncoding(int index) = 0;
    // Accepts 0..100 and ignores any other value; a new encoder starts with 4.
    virtual void SetQuietZone(int modules) = 0;
    // Matrix size including the quiet zone on every side.
    virtual int Rows() const = 0;
    virtual int Columns() const = 0;
    // False inside the quiet zone.
    virtual bool IsBlack(int row, int column) const = 0;
};

std::unique_ptr<IQrEncoder> createEncoder();

} // namespace tamvik::qr
