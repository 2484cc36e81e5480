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
        QCOMPARE(panel.QRCodeBitmap().width(), 21 + 2);
        QCOMPARE(panel.size(), QSize(228, 75));
        QVERIFY(panel.findChild<QWidget*>("PaintBox1"));
        QVERIFY(panel.findChild<QLabel*>("LCOAEmail"));
        QCOMPARE(panel.findChild<QLabel*>("LCOALogin")->text(), QString("186"));
        QCOMPARE(panel.findChild<QLabel*>("LCOAExpired")->text(), QString("Expired : 2024-02-29 22:59:59"));
    }

    void settingsRebuildTheCode() {
        TCertificatePanel panel;
        const QImage before = panel.QRCodeBitmap();
        panel.setEdtText("a@b.c  |  token");
        QVERIFY(panel.QRCodeBitmap() != before);
        panel.setEdtQuietZone("0");
        QCOMPARE(panel.QRCodeBitmap().width(), panel.QRCodeBitmap().height());
        const int size0 = panel.QRCodeBitmap().width();
        panel.setEdtQuietZone("x");
        QCOMPARE(panel.QRCodeBitmap().width(), size0 + 8);
        // A failing encoding keeps the last bitmap and reports why.
        const QImage kept = panel.QRCodeBitmap();
        panel.setCmbEncoding(1);
        QCOMPARE(panel.QRCodeBitmap(), kept);
        QVERIFY(!panel.lastError().isEmpty());
    }

    void paintsAtTheTopLeft() {
        TCertificatePanel panel;
        panel.setEdtQuietZone("0");
        QWidget* box = panel.findChild<QWidget*>("PaintBox1");
        QCOMPARE(box->size(), QSize(57, 58));
        const QImage shot = box->grab().toImage();
        QCOMPARE(qGray(shot.pixel(0, 0)), 0);        // a dark finder module at the corner
        QCOMPARE(qGray(shot.pixel(56, 57)), 255);    // the last row lies below the code
    }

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

QTEST_MAIN(CertificatePanelTest)
#include "CertificatePanelTest.moc"
