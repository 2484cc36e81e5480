// The PDF view on hostile documents: pages too large to lay out, and searches
// through many pages that must not hold the window still.

#include "CraftedPdf.h"
#include "PDFiumFrame.h"

#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

namespace {

std::unique_ptr<TPDFiumFrame> frameWith(const QByteArray &file) {
    auto f = std::make_unique<TPDFiumFrame>();
    f->SetBackgroundRendering(false);
    f->SetPixelsPerInch(96);
    f->resize(800, 600);
    f->show();
    f->LoadFromMemory(file.constData(), file.size());
    return f;
}

} // namespace

class FrameLimitsTest : public QObject {
    Q_OBJECT
private slots:
    void hugePageIsShownReducedAndSaysSo();
    void searchThroughManyPagesKeepsTheWindowAlive();
    void closingTheDocumentDuringASearchEndsIt();
};

void FrameLimitsTest::hugePageIsShownReducedAndSaysSo() {
    crafted::Shape shape;
    shape.pages = 2;
    shape.mediaBox = "[0 0 2147483647 2147483647]";
    shape.text = "tiny";
    auto f = frameWith(crafted::build(shape));
    QCOMPARE(f->Error(), FPDF_ERR_SUCCESS);
    QCOMPARE(f->PageCount(), 2);
    QVERIFY(f->IsTooLarge(0));
    QVERIFY(f->IsTooLarge(1));
    QCOMPARE(f->PageWidth(1), double(pdfview::MAX_PAGE_POINTS));
    // The view scrolls over the reduced pages, at any zoom.
    for (float zoom : {100.0f, pdfview::MAX_ZOOM}) {
        f->SetZoom(zoom);
        QVERIFY(f->verticalScrollBar()->maximum() > 0);
        QVERIFY(f->horizontalScrollBar()->maximum() > 0);
        f->GoPage(1);
        f->LoadVisiblePages();
        QCOMPARE(f->PageIndex(), 1);
        const QImage shot = f->viewport()->grab().toImage();
        QVERIFY(!shot.isNull());
    }
    // An ordinary page is not marked.
    crafted::Shape plain;
    plain.text = "plain";
    auto g = frameWith(crafted::build(plain));
    QVERIFY(!g->IsTooLarge(0));
    QVERIFY(TPDFiumFrame::TooLargeText(3).contains(QLatin1String("Page 3")));
}

void FrameLimitsTest::searchThroughManyPagesKeepsTheWindowAlive() {
    // 200 pages, the text only on the first: a backward search from the last page
    // goes through all of them.
    crafted::Shape shape;
    shape.pages = 200;
    shape.text = "needle";
    auto f = frameWith(crafted::build(shape));
    QCOMPARE(f->PageCount(), 200);
    f->GoPage(199);
    f->LoadVisiblePages();
    QCOMPARE(f->PageIndex(), 199);

    bool returned = false, ranDuringTheSearch = false;
    QTimer::singleShot(0, f.get(), [&] { ranDuringTheSearch = !returned; });
    QVERIFY(f->Search(QStringLiteral("NEEDLE"), false, true));
    returned = true;
    QVERIFY(ranDuringTheSearch);
    // The hit record is as ever, and the pages searched on the way were let go.
    QCOMPARE(f->GetSearchText(), QStringLiteral("NEEDLE@1@0@6\r\n"));
    QCOMPARE(f->GetSelectionText(), QStringLiteral("needle"));
    QVERIFY(f->Pages().size() < 40);
}

void FrameLimitsTest::closingTheDocumentDuringASearchEndsIt() {
    crafted::Shape shape;
    shape.pages = 200;
    shape.text = "needle";
    auto f = frameWith(crafted::build(shape));
    f->GoPage(199);
    f->LoadVisiblePages();
    QTimer::singleShot(0, f.get(), [&] { f->CloseDocument(); });
    QVERIFY(!f->Search(QStringLiteral("needle"), false, true));
    QCOMPARE(f->PageCount(), 0);
    QVERIFY(f->Pages().empty());
}

QTEST_MAIN(FrameLimitsTest)
#include "frame_limits_test.moc"
