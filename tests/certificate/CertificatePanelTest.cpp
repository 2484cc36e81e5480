/*
 * Qt Test cases for TCertificatePanel, each slot building its own panel. They check the designed
 * defaults and label geometry, and that changing the text, quiet zone or encoding rebuilds the QR
 * bitmap. They also check that a failed encoding keeps the old bitmap and reports the error once,
 * where the code is painted, and that clicks emit the two signals.
 */
#include "TCertificatePanel.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

using tamvik::TCertificatePanel;

class CertificatePanelTest : public QObject {
    Q_OBJECT
private slots:
    void startsWithHelloWorldAndZone1() {
        TCertificatePanel panel;
        QCOMPARE(panel.edtText(), QString("Hello world"));
        QCOMPARE(panel.edtQuietZone(), QString("1"));
        QCOMPARE(panel.cmbEncoding(), 0);
        // "Hello world" fits QR version 1, which is 21 modules wide, and quiet zone 1 adds one
        // module on each side, so the width is 23.
        QCOMPARE(panel.QRCodeBitmap().width(), 21 + 2);
        QCOMPARE(panel.size(), QSize(228, 75));
        QVERIFY(panel.findChild<QWidget*>("PaintBox1"));
        QVERIFY(panel.findChild<QLabel*>("LCOAEmail"));
        QCOMPARE(panel.findChild<QLabel*>("LCOALogin")->text(), QString("186"));
        QCOMPARE(panel.findChild<QLabel*>("LCOAExpired")->text(), QString("Expired : 2024-02-29 22:59:59"));
    }

    // The designed sizes and fonts; a label is wider only where the free font needs the
    // room for its designed text, and keeps its alignment edge.
    void labelsKeepTheirDesignedSizes() {
        TCertificatePanel panel;
        auto* email = panel.findChild<QLabel*>("LCOAEmail");
        auto* login = panel.findChild<QLabel*>("LCOALogin");
        auto* expired = panel.findChild<QLabel*>("LCOAExpired");
        QCOMPARE(email->width(), 144);
        QCOMPARE(email->font().pixelSize(), 9);
        QCOMPARE(login->font().pixelSize(), 7);
        QCOMPARE(expired->font().pixelSize(), 8);
        // The width needed is measured with the label's own font metrics, so it depends on the
        // font actually used on the test machine.
        const int needed = expired->fontMetrics().horizontalAdvance(expired->text());
        QVERIFY2(expired->width() >= needed, qPrintable(QString("%1 < %2").arg(expired->width()).arg(needed)));
        // The width is the needed width plus 2, kept between 104 and 148. A needed width of 120
        // gives 122, and 160 gives 148.
        QCOMPARE(expired->width(), qMax(104, qMin(148, needed + 2)));
        // The right edge stays at 62 + 148 - 1 = 209 whatever the width, so the label grows to the
        // left. A 122-wide label starts at x = 88.
        QCOMPARE(expired->geometry().right(), 62 + 148 - 1);
    }

    void settingsRebuildTheCode() {
        TCertificatePanel panel;
        const QImage before = panel.QRCodeBitmap();
        panel.setEdtText("a@b.c  |  token");
        QVERIFY(panel.QRCodeBitmap() != before);
        panel.setEdtQuietZone("0");
        QCOMPARE(panel.QRCodeBitmap().width(), panel.QRCodeBitmap().height());
        const int size0 = panel.QRCodeBitmap().width();
        // "x" is not an integer, so the quiet zone falls back to 4. That adds 4 modules on each
        // side, 8 in all.
        panel.setEdtQuietZone("x");
        QCOMPARE(panel.QRCodeBitmap().width(), size0 + 8);
        // A failing encoding keeps the last bitmap and reports why, to the student too.
        QStringList reported;
        panel.setErrorReporter([&](const QString& m) { reported << m; });
        const QImage kept = panel.QRCodeBitmap();
        // Encoding 1 cannot encode text with letters, so the bitmap stays as it was. The reporter
        // gets one message that contains lastError.
        panel.setCmbEncoding(1);
        QCOMPARE(panel.QRCodeBitmap(), kept);
        QVERIFY(!panel.lastError().isEmpty());
        QCOMPARE(reported.size(), 1);
        QVERIFY2(reported[0].contains(panel.lastError()), qPrintable(reported[0]));
        // Going back to encoding 0 succeeds, so nothing new is reported.
        panel.setCmbEncoding(0);
        QCOMPARE(reported.size(), 1);
    }

    void paintsAtTheTopLeft() {
        TCertificatePanel panel;
        panel.setEdtQuietZone("0");
        QWidget* box = panel.findChild<QWidget*>("PaintBox1");
        // The box is 57×58 and the code is scaled by the shorter side to 57×57 at the top-left, so
        // row 57 lies below the code and stays white.
        QCOMPARE(box->size(), QSize(57, 58));
        const QImage shot = box->grab().toImage();
        QCOMPARE(qGray(shot.pixel(0, 0)), 0);        // a dark finder module at the corner
        QCOMPARE(qGray(shot.pixel(56, 57)), 255);    // the last row lies below the code
    }

    // A click on PaintBox1 and a click on Image5 each emit their own signal exactly once.
    void clickingTheCodeAsksForTheCatalogue() {
        TCertificatePanel panel;
        panel.show();
        QSignalSpy spy(&panel, &TCertificatePanel::PaintBox1Click);
        QTest::mouseClick(panel.findChild<QWidget*>("PaintBox1"), Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
        QSignalSpy image(&panel, &TCertificatePanel::Image5Click);
        QTest::mouseClick(panel.findChild<QWidget*>("Image5"), Qt::LeftButton);
        QCOMPARE(image.count(), 1);
    }
};

// QTEST_MAIN provides main(). The .moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(CertificatePanelTest)
#include "CertificatePanelTest.moc"
