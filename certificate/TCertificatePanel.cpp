/*
 * Builds the fixed-size certificate badge by hand from child widgets and keeps its QR code in step
 * with three hidden settings. Each setter stores a changed value and calls Update, which rebuilds
 * the panel's bitmap through updateQrBitmap and has the paint box, holding only a pointer to that
 * bitmap, repaint. Clicks on the paint box and on Image5 leave the panel as its own signals.
 */
#include "TCertificatePanel.h"

#include "Platform.h"
#include "QrBitmap.h"
#include "TClickLabel.h"
#include "UiFonts.h"

#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>

namespace tamvik {

// Keeps only a pointer, so every repaint draws whatever the bitmap holds at that moment.
TQrPaintBox::TQrPaintBox(const QImage* bitmap, QWidget* parent) : QWidget(parent), FBitmap(bitmap) {
    setCursor(Qt::PointingHandCursor);
}

void TQrPaintBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    // An empty target means a bitmap with no pixels, so only the white fill shows.
    const QRect target = certificate::qrPaintRect(size(), FBitmap->size());
    if (target.isEmpty())
        return;
    // Modules stay crisp blocks: no smoothing when stretching.
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(target, *FBitmap);
}

void TQrPaintBox::mouseReleaseEvent(QMouseEvent* event) {
    // Fires only when the left button is released inside the box, so pressing and dragging out
    // cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

namespace {

// A plain filled rectangle: the palette's Window colour is drawn because auto-fill is on.
QWidget* shape(QWidget* parent, const char* name, const QColor& color) {
    auto* w = new QWidget(parent);
    w->setObjectName(QString::fromLatin1(name));
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, color);
    w->setPalette(pal);
    return w;
}

QLabel* label(QWidget* parent, const char* name, const QString& text, int pixelSize, Qt::Alignment align) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    QFont f = ui::tahoma();
    f.setPixelSize(pixelSize);
    l->setFont(f);
    // Vertical centring is always added to the requested horizontal alignment.
    l->setAlignment(align | Qt::AlignVCenter);
    return l;
}

} // namespace

TCertificatePanel::TCertificatePanel(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("Panel2"));
    // Set first because the Update call at the end of the constructor may already report a
    // failure.
    FReportError = [this](const QString& message) {
        QMessageBox::critical(window(), platform::applicationTitle(), message);
    };
    setFixedSize(228, 75);
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(2);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
    setPalette(pal);

    // The coloured frame: aqua ends, fuchsia between them.
    shape(this, "Shape5", Qt::cyan)->setGeometry(2, 2, 29, 71);
    // With Shape5 these tile the inner width of the 228-pixel frame: 2..31, 31..197 and 197..226,
    // each 71 high.
    shape(this, "Shape3", Qt::cyan)->setGeometry(197, 2, 29, 71);
    shape(this, "Shape4", Qt::magenta)->setGeometry(31, 2, 166, 71);

    auto* panel3 = new QFrame(this);
    panel3->setObjectName(QStringLiteral("Panel3"));
    panel3->setGeometry(7, 6, 214, 62);
    panel3->setAutoFillBackground(true);
    QPalette silver = panel3->palette();
    silver.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    silver.setColor(QPalette::WindowText, Qt::black);
    panel3->setPalette(silver);

    // The box draws FQRCodeBitmap in place; at 57x58 its shorter side, 57, sets the scale.
    PaintBox1 = new TQrPaintBox(&FQRCodeBitmap, panel3);
    PaintBox1->setObjectName(QStringLiteral("PaintBox1"));
    PaintBox1->setGeometry(2, 2, 57, 58);
    PaintBox1->setToolTip(tr("Open the catalogue"));
    connect(PaintBox1, &TQrPaintBox::clicked, this, &TCertificatePanel::PaintBox1Click);

    Image5 = new ui::TClickLabel(panel3);
    Image5->setObjectName(QStringLiteral("Image5"));
    Image5->setGeometry(59, 2, 155, 57);
    Image5->setCursor(Qt::PointingHandCursor);
    connect(Image5, &ui::TClickLabel::clicked, this, &TCertificatePanel::Image5Click);

    auto* title = label(panel3, "LCOATitle", QStringLiteral("CERTIFICATE OF ATTENDANCE"), 9, Qt::AlignHCenter);
    title->setGeometry(62, 4, 148, 14);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    // Designed widths, centred or right-aligned as designed; a label is wider only where the
    // free font needs it for its designed text.
    LCOAEmail = label(panel3, "LCOAEmail", QString(), 9, Qt::AlignHCenter);
    LCOAEmail->setGeometry(64, 19, 144, 14);
    LCOALogin = label(panel3, "LCOALogin", QStringLiteral("186"), 7, Qt::AlignLeft);
    LCOALogin->setGeometry(64, 33, 146, 12);
    LCOAExpired = label(panel3, "LCOAExpired", QStringLiteral("Expired : 2024-02-29 22:59:59"), 8, Qt::AlignRight);
    // As wide as its text plus 2, kept within 104..148, with the right edge fixed at 210: a
    // 120-pixel text gives width 122 at x 88.
    const int expiredWidth = qMin(148, qMax(104, LCOAExpired->fontMetrics().horizontalAdvance(LCOAExpired->text()) + 2));
    LCOAExpired->setGeometry(62 + 148 - expiredWidth, 45, expiredWidth, 12);

    // Builds the first code from the defaults: "Hello world", Auto encoding, quiet zone "1".
    Update();
}

QStringList TCertificatePanel::encodingNames() {
    return {QStringLiteral("Auto"), QStringLiteral("Numeric"), QStringLiteral("Alphanumeric"),
            QStringLiteral("ISO-8859-1"), QStringLiteral("UTF-8 without BOM"), QStringLiteral("UTF-8 with BOM")};
}

void TCertificatePanel::setEdtText(const QString& text) {
    if (text == FEdtText)
        return;
    FEdtText = text;
    Update();
}

void TCertificatePanel::setCmbEncoding(int index) {
    // Indices outside the six encodingNames entries are dropped without a message, as are repeats
    // of the current value.
    if (index == FCmbEncoding || index < 0 || index >= encodingNames().size())
        return;
    FCmbEncoding = index;
    Update();
}

void TCertificatePanel::setEdtQuietZone(const QString& text) {
    if (text == FEdtQuietZone)
        return;
    FEdtQuietZone = text;
    Update();
}

bool TCertificatePanel::Update() {
    // Cleared first so lastError() is empty after a success and holds only this attempt's message
    // after a failure.
    FLastError.clear();
    if (!certificate::updateQrBitmap(FQRCodeBitmap, FEdtText, FCmbEncoding, FEdtQuietZone, &FLastError)) {
        if (FReportError)
            FReportError(QStringLiteral("The certificate's QR code could not be made: ") + FLastError);
        return false;
    }
    PaintBox1->update();
    return true;
}

} // namespace tamvik
