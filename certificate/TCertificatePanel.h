// The certificate badge of the workspace header: e-mail, login count, expiry and a QR
// code of the certificate text.
#pragma once

#include <QFrame>
#include <QImage>
#include <functional>

class QLabel;

namespace tamvik::ui {
class TClickLabel;
}

namespace tamvik {

// Draws the QR bitmap at the top-left, scaled by the shorter side.
class TQrPaintBox : public QWidget {
    Q_OBJECT
public:
    explicit TQrPaintBox(const QImage* bitmap, QWidget* parent = nullptr);
signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    const QImage* FBitmap;
};

class TCertificatePanel : public QFrame {
    Q_OBJECT
public:
    explicit TCertificatePanel(QWidget* parent = nullptr);

    // The hidden QR settings; each change rebuilds the code.
    QString edtText() const { return FEdtText; }
    void setEdtText(const QString& text);
    int cmbEncoding() const { return FCmbEncoding; }
    void setCmbEncoding(int index);
    QString edtQuietZone() const { return FEdtQuietZone; }
    void setEdtQuietZone(const QString& text);
    static QStringList encodingNames();

    // Rebuilds QRCodeBitmap and repaints the code. When the encoder fails the bitmap keeps
    // what it had reached, nothing is repainted, the failure is reported and false returned.
    bool Update();
    // Shows encoder failures; by default an error box over the panel's window.
    using ErrorReporter = std::function<void(const QString& message)>;
    void setErrorReporter(ErrorReporter reporter) { FReportError = std::move(reporter); }

    const QImage& QRCodeBitmap() const { return FQRCodeBitmap; }
    QString lastError() const { return FLastError; }

    QLabel* LCOAEmail = nullptr;
    QLabel* LCOALogin = nullptr;
    QLabel* LCOAExpired = nullptr;
    TQrPaintBox* PaintBox1 = nullptr;
    ui::TClickLabel* Image5 = nullptr;

signals:
    // PaintBox1Click: open the catalogue and reload it from the snapshot.
    void PaintBox1Click();
    // Image5Click: load the local catalogue snapshot.
    void Image5Click();

private:
    QString FEdtText = QStringLiteral("Hello world");
    int FCmbEncoding = 0;
    QString FEdtQuietZone = QStringLiteral("1");
    QImage FQRCodeBitmap;
    QString FLastError;
    ErrorReporter FReportError;
};

} // namespace tamvik
