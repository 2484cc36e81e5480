// The QR encoder over qrcodegen.
#include "QrEncoder.h"

#include <qrcodegen/qrcodegen.hpp>

#include <optional>

namespace tamvik::qr {

namespace {

using qrcodegen::QrCode;
using qrcodegen::QrSegment;

// Wraps one optional qrcodegen symbol: SetData and SetEncoding re-encode at once, while the quiet
// zone only pads the reported size and shifts lookups, so it changes without re-encoding. Because
// each setter encodes, setting data before the encoding encodes it under Auto first.
class QrcodegenEncoder final : public IQrEncoder {
public:
    void SetData(const QString& text) override {
        FText = text;
        recompute();
    }
    void SetEncoding(int index) override {
        FEncoding = index;
        recompute();
    }
    void SetQuietZone(int modules) override {
        if (modules < 0 || modules > 100)
            return;
        FQuietZone = modules;
    }
    // Symbol size plus the zone on both sides: a 21-module symbol with zone 4 gives 29; with no
    // symbol only the zones remain.
    int Rows() const override { return size() + 2 * FQuietZone; }
    int Columns() const override { return Rows(); }
    bool IsBlack(int row, int column) const override {
        if (!FCode)
            return false;
        const int x = column - FQuietZone;
        const int y = row - FQuietZone;
        return FCode->getModule(x, y);  // false outside the symbol
    }

private:
    int size() const { return FCode ? FCode->getSize() : 0; }

    void recompute() {
        // Dropped first, so a failed encoding leaves no symbol: Rows() then counts only the quiet
        // zone and IsBlack is false everywhere.
        FCode.reset();
        const auto ecc = QrCode::Ecc::MEDIUM;
        try {
            switch (FEncoding) {
            case 1: {
                // toLatin1 turns characters outside Latin-1 into '?', so such text fails the
                // numeric check; the alphanumeric and ISO-8859-1 cases convert the same way.
                const QByteArray digits = FText.toLatin1();
                if (!QrSegment::isNumeric(digits.constData()))
                    throw QrError("The text is not numeric");
                FCode = QrCode::encodeSegments({QrSegment::makeNumeric(digits.constData())}, ecc);
                break;
            }
            case 2: {
                const QByteArray text = FText.toLatin1();
                if (!QrSegment::isAlphanumeric(text.constData()))
                    throw QrError("The text is not alphanumeric (0-9, A-Z, space, $%*+-./:)");
                FCode = QrCode::encodeSegments({QrSegment::makeAlphanumeric(text.constData())}, ecc);
                break;
            }
            case 3: {
                const QByteArray bytes = FText.toLatin1();
                FCode = QrCode::encodeBinary(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), ecc);
                break;
            }
            case 4:
            case 5: {
                std::vector<std::uint8_t> bytes;
                // Index 5 puts the three UTF-8 mark bytes before the text inside the byte segment.
                if (FEncoding == 5)
                    bytes = {0xEF, 0xBB, 0xBF};
                const QByteArray utf8 = FText.toUtf8();
                bytes.insert(bytes.end(), utf8.begin(), utf8.end());
                FCode = QrCode::encodeBinary(bytes, ecc);
                break;
            }
            // Index 0 and any index outside 1..5: qrcodegen picks the segment mode for the UTF-8
            // text itself.
            default:
                FCode = QrCode::encodeText(FText.toUtf8().constData(), ecc);
                break;
            }
        } catch (const qrcodegen::data_too_long& e) {
            // Only the library's length error is rewrapped; a QrError thrown above for a bad
            // character set passes through unchanged.
            throw QrError(std::string("The text is too long for a QR code: ") + e.what());
        }
    }

    QString FText;
    int FEncoding = 0;
    int FQuietZone = 4;
    std::optional<QrCode> FCode;
};

} // namespace

std::unique_ptr<IQrEncoder> createEncoder() { return std::make_unique<QrcodegenEncoder>(); }

} // namespace tamvik::qr
