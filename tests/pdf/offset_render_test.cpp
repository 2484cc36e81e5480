// A page drawn by a widget that sits away from its window's top-left corner: the window
// paints it through an offset, and every pixel of the page must still be drawn.

#include "CorpusSupport.h"
#include "PDFium.h"

#include <QPainter>
#include <QTest>
#include <QWidget>

namespace {

// Paints pure red, then the page over the whole widget: red left over is a gap.
class PageWidget : public QWidget {
public:
    PageWidget(IPDFPagePtr page, QWidget *parent) : QWidget(parent), m_page(std::move(page)) {}

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::red);
        m_page->Render(&p, rect(), 0, 0);
    }

private:
    IPDFPagePtr m_page;
};

int redPixels(const QImage &img, const QRect &area) {
    const QImage rgb = img.convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (rgb.pixel(x, y) == qRgb(255, 0, 0))
                ++n;
    return n;
}

} // namespace

class OffsetRenderTest : public QObject {
    Q_OBJECT
private slots:
    void pageBelowAndBesideOtherWidgetsIsDrawnWhole_data() {
        QTest::addColumn<QPoint>("offset");
        QTest::newRow("below a toolbar") << QPoint(0, 40);
        QTest::newRow("beside a side panel") << QPoint(60, 0);
        QTest::newRow("both") << QPoint(60, 40);
    }
    void pageBelowAndBesideOtherWidgetsIsDrawnWhole() {
        QFETCH(QPoint, offset);
        IPDFiumPtr pdf;
        QCOMPARE(PDF_Create(PDFIUM_VERSION, pdf), FPDF_ERR_SUCCESS);
        QCOMPARE(pdf->LoadFromFile(corpus::path("freeculture.pdf").toUtf8().constData(), ""), FPDF_ERR_SUCCESS);
        IPDFPagePtr page;
        QCOMPARE(pdf->GetPage(0, page), FPDF_ERR_SUCCESS);

        QWidget window;
        window.resize(300 + offset.x(), 400 + offset.y());
        auto *view = new PageWidget(page, &window);
        view->setGeometry(QRect(offset, QSize(300, 400)));
        const QImage shot = window.grab().toImage();
        const qreal dpr = shot.devicePixelRatio();
        const QRect area(QPointF(offset.x() * dpr, offset.y() * dpr).toPoint(), QSize(300 * dpr, 400 * dpr));
        QCOMPARE(redPixels(shot, area), 0);
    }
};

QTEST_MAIN(OffsetRenderTest)
#include "offset_render_test.moc"
