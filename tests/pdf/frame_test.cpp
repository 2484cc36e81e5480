// The scrolling PDF view: loading, layout, zoom, navigation, painting, selection,
// search, keys and wheel.

#include "CorpusSupport.h"
#include "FakePDF.h"
#include "PDFiumFrame.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

namespace {

// Text of n characters with "abc" only at the given positions.
std::u16string textWithHits(int n, std::initializer_list<int> hits) {
    std::u16string t(size_t(n), u'x');
    for (int i = 0; i < n; ++i)
        t[size_t(i)] = char16_t(u'd' + i % 20); // d..w: never forms "abc"
    for (int h : hits) {
        t[size_t(h)] = u'a';
        t[size_t(h + 1)] = u'b';
        t[size_t(h + 2)] = u'c';
    }
    return t;
}

struct FakeDoc {
    std::vector<fakepdf::PageShape> pages;
    std::u16string title;
};

// A frame over a fake library with the given pages, laid out at 96 dpi in a client
// area of exactly the given size.
std::unique_ptr<TPDFiumFrame> makeFrame(const FakeDoc &doc, QSize client = QSize(900, 700)) {
    TPDFiumFrame::SetLibraryFactory([doc](int, IPDFiumPtr &pdf) {
        auto lib = std::make_shared<fakepdf::Library>(doc.pages);
        lib->title = doc.title;
        pdf = lib;
        return 0;
    });
    auto f = std::make_unique<TPDFiumFrame>();
    TPDFiumFrame::SetLibraryFactory(nullptr);
    f->setFrameShape(QFrame::NoFrame);
    f->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    f->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    f->SetPixelsPerInch(96);
    f->resize(client);
    f->show();
    if (!doc.pages.empty())
        f->LoadFromMemory("x", 1);
    f->LoadVisiblePages();
    return f;
}

FakeDoc pages(int n, float w = 400, float h = 600, std::u16string text = u"") {
    FakeDoc d;
    for (int i = 0; i < n; ++i)
        d.pages.push_back({w, h, text, false});
    return d;
}

// Client point at the centre of character i of a page laid out at rect (fake grid).
QPoint charPoint(const QRect &rect, int i, float pageW = 400, float pageH = 600) {
    const TRectD b = fakepdf::charBox(i);
    return {rect.left() + int((b.Left + b.Right) / 2 * rect.width() / pageW),
            rect.top() + int((b.Top + b.Bottom) / 2 * rect.height() / pageH)};
}

} // namespace

class FrameTest : public QObject {
    Q_OBJECT
private slots:
    void missingLibraryShowsTheLabel();
    void emptyDocumentPaintsWhiteWithoutNotification();
    void zoomClampsAndNotifies();
    void fitZoomsBeforeTheFirstLayout();
    void zoomModesFollowTheWindow();
    void narrowPageIsCentred();
    void fittedPageRefitsWhenTheViewNarrowsOrWidens_data();
    void fittedPageRefitsWhenTheViewNarrowsOrWidens();
    void navigationBounds();
    void pageNumberProperty();
    void pageObjectsAgeOutUnlessSelected();
    void pageSizeQueries();
    void properties();
    void searchRecordsTheHit();
    void searchBackwardAndShow();
    void viewDataSearchSelectsAndShows();
    void zoomKeys();
    void letterKeys();
    void wheel_data();
    void wheel();
    void wheelWithModifiers();
    void dragSelectionWithinAPage();
    void dragSelectionAcrossPages();
    void handToolPans();
    void copyToClipboard();
    void corpusPasswordsAndStreams();
    void corpusDamagedFilesOpenOrShowNothing();
    void paintsPagesAndSelection();
    void searchWalksTheWholeCorpusDocument();
    void eventsReachTheHandlers();
    void passwordRetryIsBounded();
    void showSelectionMovesOnlyTheAxisThatNeedsIt();
    void showSelectionOfAWideSelectionTakesTheSmallerShift();
};

void FrameTest::missingLibraryShowsTheLabel() {
    TPDFiumFrame::SetLibraryFactory([](int, IPDFiumPtr &) -> int { throw std::runtime_error("no library"); });
    TPDFiumFrame f;
    TPDFiumFrame::SetLibraryFactory(nullptr);
    auto *label = f.findChild<QLabel *>();
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("Unable to load library"));
    QCOMPARE(label->alignment(), Qt::AlignCenter);
    f.LoadFromFile(corpus::path("trivial.pdf"));
    f.LoadFromMemory("abc", 3);
    f.CloseDocument();
    QCOMPARE(f.PageCount(), 0);
    QVERIFY(!f.Search(QStringLiteral("a"), true, true));

    TPDFiumFrame::SetLibraryFactory([](int, IPDFiumPtr &) { return 1; });
    TPDFiumFrame g;
    TPDFiumFrame::SetLibraryFactory(nullptr);
    QVERIFY(g.findChild<QLabel *>());
}

void FrameTest::emptyDocumentPaintsWhiteWithoutNotification() {
    auto f = makeFrame({});
    QSignalSpy painted(f.get(), &TPDFiumFrame::OnPaint);
    const QImage img = f->viewport()->grab().toImage();
    QCOMPARE(img.pixelColor(10, 10), QColor(Qt::white));
    QCOMPARE(img.pixelColor(450, 350), QColor(Qt::white));
    QCOMPARE(painted.count(), 0);
    QCOMPARE(f->PageIndex(), -1);
    // Input on an empty view changes nothing.
    f->MouseDown(Qt::LeftButton, Qt::NoModifier, 100, 100);
    f->MouseMove(Qt::NoModifier, 120, 120);
    f->MouseUp(Qt::LeftButton);
    f->KeyDown(Qt::Key_End, Qt::NoModifier);
    QCOMPARE(f->GetSelectionText(), QString());
}

void FrameTest::zoomClampsAndNotifies() {
    auto f = makeFrame(pages(2));
    QSignalSpy resized(f.get(), &TPDFiumFrame::OnResize);
    f->SetZoom(0.1f);
    QCOMPARE(f->Zoom(), 0.65f);
    f->SetZoom(10000);
    QCOMPARE(f->Zoom(), 6400.0f);
    f->SetZoom(250);
    QCOMPARE(f->Zoom(), 250.0f);
    QCOMPARE(resized.count(), 3);
    // The scroll range follows the zoom: 600 pt at 250 % and 96 dpi is 2000 px a page.
    f->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QCOMPARE(f->verticalScrollBar()->maximum(), 4000 + 15 - 700);
}

void FrameTest::fitZoomsBeforeTheFirstLayout() {
    TPDFiumFrame::SetLibraryFactory([](int, IPDFiumPtr &pdf) {
        pdf = std::make_shared<fakepdf::Library>(std::vector<fakepdf::PageShape>{{400, 600, u"", false}});
        return 0;
    });
    TPDFiumFrame f;
    TPDFiumFrame::SetLibraryFactory(nullptr);
    f.LoadFromMemory("x", 1);
    QCOMPARE(f.PageLevelZoom(), 100.0f);
    QCOMPARE(f.PageWidthZoom(), 100.0f);
}

void FrameTest::zoomModesFollowTheWindow() {
    auto f = makeFrame(pages(3, 612, 792), QSize(826, 1066));
    f->SetZoomMode(pdfview::zmPageWidth);
    QVERIFY(qAbs(f->Zoom() - 100) < 0.01);
    f->resize(418, 1066); // (418 - 10) / 816 of the page width
    QVERIFY(qAbs(f->Zoom() - 50) < 0.01);
    f->SetZoomMode(pdfview::zmActualSize);
    QCOMPARE(f->Zoom(), 100.0f);
    f->resize(900, 548); // height limits: (548 - 10) / 1056 * 100 / ... at 96 dpi
    f->LoadVisiblePages();
    f->SetZoomMode(pdfview::zmPageLevel);
    QVERIFY(qAbs(f->Zoom() - 50.947f) < 0.01);
    f->SetZoomMode(pdfview::zmCustom);
    f->resize(1200, 800);
    QVERIFY(qAbs(f->Zoom() - 50.947f) < 0.01);
}

void FrameTest::narrowPageIsCentred() {
    auto f = makeFrame(pages(1, 400, 600), QSize(900, 700));
    for (int h : {0, 30}) {
        f->SetHorzPosition(h);
        f->LoadVisiblePages();
        QCOMPARE(f->Pages().size(), size_t(1));
        const QRect r = f->Pages().front()->Rect;
        QCOMPARE(r.width(), 533);
        QCOMPARE(r.left(), 183);
        QCOMPARE(r.top(), 5);
    }
}

void FrameTest::fittedPageRefitsWhenTheViewNarrowsOrWidens_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QSize>("page");
    QTest::addRow("whole landscape page") << int(pdfview::zmPageLevel) << QSize(842, 595);
    QTest::addRow("whole portrait page") << int(pdfview::zmPageLevel) << QSize(595, 842);
    QTest::addRow("page width, landscape") << int(pdfview::zmPageWidth) << QSize(842, 595);
    QTest::addRow("page width, portrait") << int(pdfview::zmPageWidth) << QSize(595, 842);
}

// A side panel shown or hidden beside the view: a fitted page fits again, with no
// horizontal scroll bar left over from the old width.
void FrameTest::fittedPageRefitsWhenTheViewNarrowsOrWidens() {
    QFETCH(int, mode);
    QFETCH(QSize, page);
    auto f = makeFrame(pages(4, page.width(), page.height()), QSize(1400, 700));
    f->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    f->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    f->SetZoomMode(pdfview::TZoomMode(mode));
    for (int width : {1000, 1400, 700, 1400, 1000}) {
        f->resize(width, 700);
        QApplication::processEvents();
        f->LoadVisiblePages();
        QVERIFY(!f->Pages().empty());
        const QRect r = f->Pages().front()->Rect;
        const QString at = QStringLiteral("width %1: page %2..%3, viewport %4, bar max %5")
                               .arg(width).arg(r.left()).arg(r.right()).arg(f->viewport()->width())
                               .arg(f->horizontalScrollBar()->maximum());
        QVERIFY2(r.left() >= 0 && r.right() < f->viewport()->width(), qPrintable(at));
        QVERIFY2(f->horizontalScrollBar()->maximum() == 0, qPrintable(at));
        // Fitted to what is there now, not to the previous width.
        if (mode == pdfview::zmPageWidth)
            QVERIFY2(r.width() > f->viewport()->width() - 40, qPrintable(at));
    }
}

void FrameTest::navigationBounds() {
    auto f = makeFrame(pages(6));
    QCOMPARE(f->PageIndex(), 0);
    f->GoPage(-1);
    f->GoPage(6);
    QCOMPARE(f->VertPosition(), 0);
    f->PrevPage(); // on the first page
    QCOMPARE(f->VertPosition(), 0);
    f->GoPage(3);
    QCOMPARE(f->VertPosition(), f->GetPageY(3));
    QCOMPARE(f->GetPageY(3), 3 * 5 + 3 * 800);
    f->LoadVisiblePages();
    QCOMPARE(f->PageIndex(), 3);
    f->NextPage();
    f->LoadVisiblePages();
    QCOMPARE(f->PageIndex(), 4);
    f->GoPage(5);
    f->LoadVisiblePages();
    QCOMPARE(f->PageIndex(), 5);
    const int atEnd = f->VertPosition();
    f->NextPage(); // on the last page
    QCOMPARE(f->VertPosition(), atEnd);
    f->LoadVisiblePages();
    QCOMPARE(f->PageIndex(), 5);
}

void FrameTest::pageNumberProperty() {
    auto f = makeFrame(pages(6));
    QCOMPARE(f->PageNumber(), 1);
    f->SetPageNumber(3);
    QCOMPARE(f->PageIndex(), 2);
    QCOMPARE(f->VertPosition(), f->GetPageY(2));
    f->SetPageNumber(0);
    f->SetPageNumber(7);
    QCOMPARE(f->PageIndex(), 2);
}

void FrameTest::pageObjectsAgeOutUnlessSelected() {
    auto f = makeFrame(pages(10, 400, 600, textWithHits(100, {})));
    QCOMPARE(f->Pages().size(), size_t(1)); // page 1 fills the 700-pixel client
    // Select on page 1, then move far away.
    TPDFPage *first = f->Pages().front().get();
    first->Select(2);
    first->SelectTo(5);
    f->GoPage(8);
    for (int pass = 0; pass < 7; ++pass)
        f->LoadVisiblePages();
    QVERIFY(f->FindPage(0)); // kept: it holds the selection
    QCOMPARE(f->FindPage(0)->Visible, 0);
    first->ClearSelection();
    f->GoPage(3);
    for (int pass = 0; pass < 6; ++pass)
        f->LoadVisiblePages();
    QVERIFY(f->FindPage(8)); // six passes away: still kept
    f->LoadVisiblePages();
    QVERIFY(!f->FindPage(8)); // the seventh frees it
    QVERIFY(!f->FindPage(0));
    QVERIFY(f->FindPage(3));
}

void FrameTest::pageSizeQueries() {
    FakeDoc d = pages(2);
    d.pages[1] = {800, 500, u"", false};
    auto f = makeFrame(d);
    QCOMPARE(f->PageWidth(0), 1.0);
    QCOMPARE(f->PageHeight(3), 1.0);
    QCOMPARE(f->PageWidth(1), 400.0);
    QCOMPARE(f->PageHeight(2), 500.0);
    QVERIFY(!f->IsLandscape(0));
    QVERIFY(!f->IsLandscape(1));
    QVERIFY(f->IsLandscape(2));
}

void FrameTest::properties() {
    FakeDoc d = pages(1);
    auto f = makeFrame(d);
    QCOMPARE(f->GetProperty("Title"), QString());
    QCOMPARE(f->GetProperties(), QString());
    d.title = u"Manual";
    auto g = makeFrame(d);
    QCOMPARE(g->GetProperty("Title"), QStringLiteral("Title: Manual\r"));
    QCOMPARE(g->GetProperties(), QStringLiteral("Title: Manual\r"));
}

// abc only at character 10 of page 4 of 6, searched from page 1 with recording on.
void FrameTest::searchRecordsTheHit() {
    FakeDoc d = pages(6, 400, 600, textWithHits(60, {}));
    d.pages[3].text = textWithHits(60, {10});
    auto f = makeFrame(d);
    QCOMPARE(f->PageIndex(), 0);
    QVERIFY(!f->Search(QString(), true, true));
    QVERIFY(f->Search(QStringLiteral("abc"), true, true));
    QCOMPARE(f->GetSearchText(), QStringLiteral("abc@4@10@3\r\n"));
    pdfview::HitRecord hit;
    QVERIFY(pdfview::ParseHitRecord(f->GetSearchText(), hit));
    QCOMPARE(hit.page, 4);
    // Exactly the hit is selected.
    QCOMPARE(f->GetSelectionText(), QStringLiteral("abc"));
    QVERIFY(!f->Search(QStringLiteral("abc"), true, true));
    // A search that ran off the end starts again at the current page.
    QVERIFY(f->Search(QStringLiteral("abc"), true, true));
    QCOMPARE(f->GetSearchText(), QStringLiteral("abc@4@10@3\r\n"));
}

void FrameTest::searchBackwardAndShow() {
    FakeDoc d = pages(6, 400, 600, textWithHits(60, {}));
    d.pages[1].text = textWithHits(60, {5, 30});
    auto f = makeFrame(d, QSize(500, 400));
    f->GoPage(5);
    f->LoadVisiblePages();
    QCOMPARE(f->PageIndex(), 5);
    QVERIFY(f->Search(QStringLiteral("abc"), false, false));
    QCOMPARE(f->GetSelectionText(), QStringLiteral("abc"));
    QCOMPARE(f->FindPage(1)->SelFirst(), 30);
    // Not recording: the hit was scrolled into view, 292 pixels from the top.
    f->LoadVisiblePages();
    QRect r;
    QVERIFY(f->FindPage(1)->GetSelectRange(r));
    QCOMPARE(r.top(), 292);
    QVERIFY(f->Search(QStringLiteral("abc"), false, false));
    QCOMPARE(f->FindPage(1)->SelFirst(), 5);
    QVERIFY(!f->Search(QStringLiteral("abc"), false, false));
    QCOMPARE(f->GetSelectionText(), QStringLiteral("abc")); // a failed search keeps the selection
}

void FrameTest::viewDataSearchSelectsAndShows() {
    FakeDoc d = pages(6, 400, 600, textWithHits(60, {}));
    d.pages[4].text = textWithHits(60, {20, 40});
    auto f = makeFrame(d, QSize(500, 400));
    QCOMPARE(f->ViewDataSearch(QStringLiteral("abc"), 4, 20, 3), QStringLiteral("4"));
    QVERIFY(f->ZoomFocus());
    QCOMPARE(f->GetSelectionText(), QStringLiteral("abc"));
    f->LoadVisiblePages();
    QRect r;
    QVERIFY(f->FindPage(4)->GetSelectRange(r));
    QCOMPARE(r.top(), 292);
    // A later search continues after the shown hit.
    QVERIFY(f->Search(QStringLiteral("abc"), true, true));
    QCOMPARE(f->GetSearchText(), QStringLiteral("abc@5@40@3\r\n"));
    QVERIFY(!f->ZoomFocus());
    // Zooming by key with the hit focus shows the remembered hit again.
    f->ViewDataSearch(QStringLiteral("abc"), 4, 20, 3);
    f->KeyDown(Qt::Key_W, Qt::NoModifier);
    QCOMPARE(f->FindPage(4)->SelFirst(), 20);
    f->LoadVisiblePages();
    r = QRect();
    QVERIFY(f->FindPage(4)->GetSelectRange(r));
    QVERIFY(r.top() >= 0 && r.top() < 400);
    // A page that does not exist changes nothing but is returned.
    QCOMPARE(f->ViewDataSearch(QStringLiteral("abc"), 9, 0, 3), QStringLiteral("9"));
}

void FrameTest::zoomKeys() {
    auto f = makeFrame(pages(3));
    f->SetZoom(95);
    QVERIFY(!f->KeyDown(Qt::Key_W, Qt::NoModifier));
    QCOMPARE(f->Zoom(), 107.0f);
    f->SetZoom(105);
    f->KeyDown(Qt::Key_S, Qt::NoModifier);
    QCOMPARE(f->Zoom(), 100.0f); // 93 is below the floor of 100
    f->SetZoomMode(pdfview::zmPageWidth);
    f->KeyDown(Qt::Key_W, Qt::NoModifier);
    QCOMPARE(f->ZoomMode(), pdfview::zmCustom);
    f->KeyDown(Qt::Key_E, Qt::NoModifier);
    QCOMPARE(f->ZoomMode(), pdfview::zmPageLevel);
    f->KeyDown(Qt::Key_Q, Qt::NoModifier);
    QCOMPARE(f->ZoomMode(), pdfview::zmPageWidth);
}

void FrameTest::letterKeys() {
    auto f = makeFrame(pages(6, 2000, 600), QSize(900, 700));
    f->GoPage(3);
    f->LoadVisiblePages();
    QCOMPARE(f->PageIndex(), 3);
    // Ctrl+A does nothing and is consumed; A alone goes to the previous page.
    QVERIFY(f->KeyDown(Qt::Key_A, Qt::ControlModifier));
    f->LoadVisiblePages();
    QCOMPARE(f->PageIndex(), 3);
    QVERIFY(f->KeyDown(Qt::Key_A, Qt::NoModifier));
    f->LoadVisiblePages();
    QCOMPARE(f->PageIndex(), 2);
    QVERIFY(!f->KeyDown(Qt::Key_D, Qt::NoModifier));
    f->LoadVisiblePages();
    QCOMPARE(f->PageIndex(), 3);
    // Shift+W / Shift+S scroll vertically, Shift+A / Shift+D horizontally by 52.
    const int v = f->VertPosition();
    QVERIFY(f->KeyDown(Qt::Key_W, Qt::ShiftModifier));
    QCOMPARE(f->VertPosition(), v + 52);
    QVERIFY(f->KeyDown(Qt::Key_S, Qt::ShiftModifier));
    QCOMPARE(f->VertPosition(), v);
    QVERIFY(f->KeyDown(Qt::Key_A, Qt::ShiftModifier));
    QCOMPARE(f->HorzPosition(), 52);
    QVERIFY(f->KeyDown(Qt::Key_D, Qt::ShiftModifier));
    QCOMPARE(f->HorzPosition(), 0);
    f->KeyDown(Qt::Key_End, Qt::NoModifier);
    QCOMPARE(f->VertPosition(), std::min(f->GetPageTop(5), f->verticalScrollBar()->maximum()));
    f->KeyDown(Qt::Key_Home, Qt::NoModifier);
    QCOMPARE(f->VertPosition(), 0);
    f->KeyDown(Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(f->HorzPosition(), 52);
    f->KeyDown(Qt::Key_H, Qt::NoModifier);
    QVERIFY(f->HandTool());
    f->KeyDown(Qt::Key_G, Qt::NoModifier);
    QVERIFY(!f->HandTool());
    QVERIFY(f->AllowUserPageChange());
}

void FrameTest::wheel_data() {
    QTest::addColumn<int>("pageCount");
    QTest::addColumn<int>("delta");
    QTest::addColumn<QPoint>("mouse");
    QTest::addColumn<float>("startZoom");
    QTest::addColumn<float>("zoom");
    QTest::addColumn<int>("dx");
    QTest::addColumn<int>("dy");
    QTest::newRow("away, several pages") << 6 << 120 << QPoint(410, 300) << 100.f << 101.f << 50 << 165;
    QTest::newRow("toward, one page") << 1 << -120 << QPoint(140, 170) << 100.f << 100.f << -10 << -10;
    QTest::newRow("toward, one page, zoomed") << 1 << -120 << QPoint(140, 170) << 150.f << 143.f << -10 << -10;
}

void FrameTest::wheel() {
    QFETCH(int, pageCount);
    QFETCH(int, delta);
    QFETCH(QPoint, mouse);
    QFETCH(float, startZoom);
    QFETCH(float, zoom);
    QFETCH(int, dx);
    QFETCH(int, dy);
    auto f = makeFrame(pages(pageCount, 3000, 3000));
    f->SetZoom(startZoom);
    f->SetHorzPosition(500);
    f->SetVertPosition(500);
    QVERIFY(f->DoMouseWheel(Qt::NoModifier, delta, mouse));
    QCOMPARE(f->Zoom(), zoom);
    QCOMPARE(f->HorzPosition(), 500 + dx);
    QCOMPARE(f->VertPosition(), 500 + dy);
}

void FrameTest::wheelWithModifiers() {
    auto f = makeFrame(pages(3, 3000, 3000));
    f->SetZoomMode(pdfview::zmActualSize);
    const float z = f->Zoom();
    f->SetVertPosition(1000);
    f->SetHorzPosition(1000);
    QVERIFY(f->DoMouseWheel(Qt::ControlModifier, 120, QPoint(10, 10)));
    QCOMPARE(f->VertPosition(), 880);
    QCOMPARE(f->ZoomMode(), pdfview::zmActualSize); // Ctrl keeps the zoom mode
    QVERIFY(f->DoMouseWheel(Qt::ShiftModifier, -120, QPoint(10, 10)));
    QCOMPARE(f->HorzPosition(), 1120);
    QCOMPARE(f->ZoomMode(), pdfview::zmCustom);
    QCOMPARE(f->Zoom(), z);
}

// Dragging from character 3 to character 7 of one page selects 3..7; copying gives them.
void FrameTest::dragSelectionWithinAPage() {
    auto f = makeFrame(pages(2, 400, 600, textWithHits(100, {})));
    const QRect rect = f->Pages().front()->Rect;
    const QPoint a = charPoint(rect, 3), b = charPoint(rect, 7);
    f->MouseMove(Qt::NoModifier, a.x(), a.y());
    QCOMPARE(f->viewport()->cursor().shape(), Qt::IBeamCursor);
    f->MouseDown(Qt::LeftButton, Qt::NoModifier, a.x(), a.y());
    f->MouseMove(Qt::NoModifier, b.x(), b.y());
    f->MouseUp(Qt::LeftButton);
    const std::u16string t = textWithHits(100, {});
    QCOMPARE(f->GetSelectionText(), QString::fromStdU16String(t.substr(3, 5)));
    // Backward: 7 to 3 selects 3..6.
    f->MouseDown(Qt::LeftButton, Qt::NoModifier, b.x(), b.y());
    f->MouseMove(Qt::NoModifier, a.x(), a.y());
    f->MouseUp(Qt::LeftButton);
    QCOMPARE(f->GetSelectionText(), QString::fromStdU16String(t.substr(3, 4)));
    // Outside the text: the arrow cursor; a press there clears the selection.
    f->MouseMove(Qt::NoModifier, rect.right() - 3, rect.bottom() - 3);
    QCOMPARE(f->viewport()->cursor().shape(), Qt::ArrowCursor);
    f->MouseDown(Qt::LeftButton, Qt::NoModifier, rect.right() - 3, rect.bottom() - 3);
    QCOMPARE(f->GetSelectionText(), QString());
}

// From page 2 down onto page 3: page 2 to its end and page 3 from its start to the
// mouse; back up: page 3 is cleared again.
void FrameTest::dragSelectionAcrossPages() {
    const std::u16string t = textWithHits(100, {});
    auto f = makeFrame(pages(4, 400, 300, t), QSize(900, 1000));
    f->GoPage(1);
    f->LoadVisiblePages();
    TPDFPage *p2 = f->FindPage(1);
    TPDFPage *p3 = f->FindPage(2);
    QVERIFY(p2 && p3 && p2->Visible == 1 && p3->Visible == 1);
    const QPoint start = charPoint(p2->Rect, 90, 400, 300);
    const QPoint onP3 = charPoint(p3->Rect, 12, 400, 300);
    f->MouseMove(Qt::NoModifier, start.x(), start.y());
    f->MouseDown(Qt::LeftButton, Qt::NoModifier, start.x(), start.y());
    f->MouseMove(Qt::NoModifier, onP3.x(), onP3.y());
    QCOMPARE(p2->SelFirst(), 90);
    QCOMPARE(p2->SelFirst() + p2->SelLength(), 100);
    QCOMPARE(p3->SelFirst(), 0);
    QCOMPARE(p3->SelLength(), 13);
    QCOMPARE(f->GetSelectionText(), QString::fromStdU16String(t.substr(90) + t.substr(0, 13)));
    // Back up into page 2.
    const QPoint back = charPoint(p2->Rect, 95, 400, 300);
    f->MouseMove(Qt::NoModifier, back.x(), back.y());
    QVERIFY(p3->Selection.empty());
    QCOMPARE(p2->SelFirst(), 90);
    QCOMPARE(p2->SelLength(), 6);
    f->MouseUp(Qt::LeftButton);
    QCOMPARE(f->GetSelectionText(), QString::fromStdU16String(t.substr(90, 6)));
}

void FrameTest::handToolPans() {
    auto f = makeFrame(pages(3, 3000, 3000));
    f->SetHandTool(true);
    f->SetHorzPosition(400);
    f->SetVertPosition(400);
    f->MouseDown(Qt::LeftButton, Qt::NoModifier, 100, 100);
    f->MouseMove(Qt::NoModifier, 60, 130);
    QCOMPARE(f->HorzPosition(), 440);
    QCOMPARE(f->VertPosition(), 370);
    QCOMPARE(f->viewport()->cursor().shape(), Qt::PointingHandCursor);
    f->MouseUp(Qt::LeftButton);
    f->MouseMove(Qt::NoModifier, 0, 0);
    QCOMPARE(f->HorzPosition(), 440);
    QCOMPARE(f->GetSelectionText(), QString());
}

void FrameTest::copyToClipboard() {
    auto f = makeFrame(pages(1, 400, 600, u"Hello schematic world"));
    QApplication::clipboard()->setText(QStringLiteral("previous"));
    f->CopyToClipboard();
    QCOMPARE(QApplication::clipboard()->text(), QString());
    TPDFPage *p = f->Pages().front().get();
    p->Select(6);
    p->SelectTo(14);
    QVERIFY(f->KeyDown(Qt::Key_C, Qt::ControlModifier));
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("schematic"));
}

void FrameTest::corpusPasswordsAndStreams() {
    TPDFiumFrame f;
    f.resize(800, 600);
    f.show();
    const QString aes = corpus::path("aes-256.pdf");
    f.LoadFromFile(aes);
    QCOMPARE(f.Error(), FPDF_ERR_PASSWORD);
    QCOMPARE(f.PageCount(), 0);
    f.SetPassword(QStringLiteral("wrong"));
    f.LoadFromFile(aes);
    QCOMPARE(f.Error(), FPDF_ERR_PASSWORD);
    QCOMPARE(f.PageCount(), 0);
    f.SetPassword(QStringLiteral("baz"));
    f.LoadFromFile(aes);
    QCOMPARE(f.Error(), FPDF_ERR_SUCCESS);
    QCOMPARE(f.PageCount(), 1);
    // The stored password is given to memory loads at once; UTF-8 passwords work.
    QFile file(corpus::path("issue6010_2.pdf"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    f.SetPassword(QString::fromUtf8("æøå"));
    f.LoadFromMemory(bytes.constData(), bytes.size());
    QCOMPARE(f.PageCount(), 1);

    // A memory stream is read whole whatever its position; other streams from their
    // position to the end (here: from the start of the file).
    f.SetPassword(QString());
    QFile tm(corpus::path("tracemonkey.pdf"));
    QVERIFY(tm.open(QIODevice::ReadOnly));
    QBuffer buffer;
    buffer.setData(tm.readAll());
    buffer.open(QIODevice::ReadOnly);
    buffer.seek(5000);
    f.LoadFromStream(&buffer);
    QCOMPARE(f.PageCount(), 14);
    tm.seek(0);
    f.LoadFromStream(&tm);
    QCOMPARE(f.PageCount(), 14);
    f.CloseDocument();
    QCOMPARE(f.PageCount(), 0);
}

void FrameTest::corpusDamagedFilesOpenOrShowNothing() {
    TPDFiumFrame f;
    f.resize(600, 500);
    f.show();
    QSignalSpy painted(&f, &TPDFiumFrame::OnPaint);
    for (const corpus::Entry &e : corpus::manifest()) {
        if (!e.has("damaged"))
            continue;
        f.SetPassword(e.password);
        f.LoadFromFile(corpus::path(e.file));
        QCOMPARE(f.PageCount(), std::max(0, e.pages));
        f.viewport()->grab(); // paints without crashing
    }
    QVERIFY(painted.count() > 0); // files that open paint and notify
}

void FrameTest::paintsPagesAndSelection() {
    TPDFiumFrame f;
    f.setFrameShape(QFrame::NoFrame);
    f.SetPixelsPerInch(96);
    f.resize(900, 700);
    f.show();
    QSignalSpy painted(&f, &TPDFiumFrame::OnPaint);
    f.LoadFromFile(corpus::path("tracemonkey.pdf"));
    QCOMPARE(f.PageCount(), 14);
    QImage img = f.viewport()->grab().toImage();
    QCOMPARE(painted.count(), 1);
    QCOMPARE(f.PageIndex(), 0);
    auto dark = [](const QImage &img) {
        int n = 0;
        for (int y = 0; y < img.height(); y += 3)
            for (int x = 0; x < img.width(); x += 3)
                n += qGray(img.pixel(x, y)) < 128;
        return n;
    };
    // Pages are rasterised in the background and appear shortly after.
    QTRY_VERIFY(dark(f.viewport()->grab().toImage()) > 200);
    QTRY_COMPARE(f.Library()->PendingRenders(), 0);
    // Without background rendering the first paint is complete.
    TPDFiumFrame g;
    g.SetBackgroundRendering(false);
    g.resize(900, 700);
    g.show();
    g.LoadFromFile(corpus::path("tracemonkey.pdf"));
    QVERIFY(dark(g.viewport()->grab().toImage()) > 200);
    // Select the first characters of the title: an aqua tint appears over them.
    TPDFPage *p = f.FindPage(0);
    QVERIFY(p && p->HasText());
    p->Select(0);
    p->SelectTo(4);
    QRect r;
    QVERIFY(p->GetSelectRange(r));
    f.SetBackgroundRendering(false);
    f.Invalidate();
    img = f.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int tinted = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = img.pixelColor(x * img.width() / 900, y * img.height() / 700);
            tinted += c.red() < 140 && c.green() > 200 && c.blue() > 200;
        }
    QVERIFY(tinted > r.width() * r.height() / 4);
    f.GoPage(13);
    f.viewport()->grab();
    QCOMPARE(f.PageIndex(), 13);
}

// The viewer's hit list: Search(text, true, true) until it fails lists every hit of
// the document from the current page on, the same hits the library finds page by page.
void FrameTest::searchWalksTheWholeCorpusDocument() {
    TPDFiumFrame f;
    f.resize(900, 700);
    f.show();
    f.LoadFromFile(corpus::path("tracemonkey.pdf"));
    QCOMPARE(f.PageCount(), 14);
    f.viewport()->grab();
    QStringList records;
    while (f.Search(QStringLiteral("Trace"), true, true))
        records << f.GetSearchText();
    QStringList expected;
    for (int i = 0; i < f.PageCount(); ++i) {
        IPDFPagePtr page;
        QCOMPARE(f.Library()->GetPage(i, page), 0);
        IPDFTextPtr text;
        page->GetText(text);
        if (!text)
            continue;
        IPDFSearchTextPtr s;
        text->Search(u"trace", 0, 0, s);
        while (s->FindNext()) {
            int start = 0, len = 0;
            s->GetPosition(start, len);
            expected << pdfview::FormatHitRecord({QStringLiteral("Trace"), i + 1, start, len});
        }
    }
    QVERIFY(expected.size() > 20);
    QCOMPARE(records, expected);
    QVERIFY(!f.GetSelectionText().isEmpty());
}

// Key, wheel and mouse events of the widget go through the same handlers.
void FrameTest::eventsReachTheHandlers() {
    auto f = makeFrame(pages(6, 3000, 3000, textWithHits(100, {})));
    f->setFocus();
    QTest::keyClick(f.get(), Qt::Key_W);
    QCOMPARE(f->Zoom(), 112.0f);
    QTest::keyClick(f.get(), Qt::Key_H);
    QVERIFY(f->HandTool());
    QTest::keyClick(f.get(), Qt::Key_G);
    QVERIFY(!f->HandTool());
    // Arrow keys scroll as in any scrolling view.
    const int v = f->VertPosition();
    QTest::keyClick(f.get(), Qt::Key_Down);
    QVERIFY(f->VertPosition() > v);

    // One notch away from the user, reported at screen position (410, 300).
    f->SetHorzPosition(500);
    f->SetVertPosition(500);
    QWheelEvent wheel(QPointF(10, 10), QPointF(410, 300), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(f->viewport(), &wheel);
    QCOMPARE(f->Zoom(), 113.0f);
    QCOMPARE(f->HorzPosition(), 550);
    QCOMPARE(f->VertPosition(), 665);

    // A drag with the mouse selects text.
    f->SetZoom(100);
    f->SetHorzPosition(0);
    f->SetVertPosition(0);
    f->LoadVisiblePages();
    const QRect rect = f->FindPage(0)->Rect;
    const QPoint a = charPoint(rect, 3, 3000, 3000), b = charPoint(rect, 7, 3000, 3000);
    QTest::mousePress(f->viewport(), Qt::LeftButton, Qt::NoModifier, a);
    QTest::mouseMove(f->viewport(), b);
    QTest::mouseRelease(f->viewport(), Qt::LeftButton, Qt::NoModifier, b);
    QCOMPARE(f->GetSelectionText().size(), 5);
}

// A file that keeps asking for a password is tried once without one and once with
// the stored password, then the view gives up and shows no pages.
void FrameTest::passwordRetryIsBounded() {
    auto lib = std::make_shared<fakepdf::Library>(std::vector<fakepdf::PageShape>{{400, 600, u"", false}});
    lib->loadResult = FPDF_ERR_PASSWORD;
    TPDFiumFrame::SetLibraryFactory([lib](int, IPDFiumPtr &pdf) {
        pdf = lib;
        return 0;
    });
    TPDFiumFrame f;
    TPDFiumFrame::SetLibraryFactory(nullptr);
    f.LoadFromFile(QStringLiteral("locked.pdf"));
    QCOMPARE(lib->passwords, (std::vector<std::string>{""})); // no stored password: no retry
    f.SetPassword(QStringLiteral("kunci"));
    lib->passwords.clear();
    f.LoadFromFile(QStringLiteral("locked.pdf"));
    QCOMPARE(lib->passwords, (std::vector<std::string>{"", "kunci"}));
    QCOMPARE(f.Error(), FPDF_ERR_PASSWORD);
    QCOMPARE(f.PageCount(), 0);
    // Memory loads give the stored password at once.
    lib->passwords.clear();
    f.LoadFromMemory("x", 1);
    QCOMPARE(lib->passwords, (std::vector<std::string>{"kunci"}));
}

// A hit beside the window but at a visible height moves the view sideways only.
void FrameTest::showSelectionMovesOnlyTheAxisThatNeedsIt() {
    FakeDoc d = pages(2, 2000, 600, textWithHits(120, {}));
    d.pages[0].text = textWithHits(120, {110}); // line 2 at x 310 pt: 1240 px at 300 %
    auto f = makeFrame(d, QSize(700, 800));
    f->SetZoom(300);
    f->LoadVisiblePages();
    const int v = f->VertPosition();
    f->ViewDataSearch(QStringLiteral("abc"), 0, 110, 3);
    QCOMPARE(f->VertPosition(), v);
    f->LoadVisiblePages();
    QRect r;
    QVERIFY(f->FindPage(0)->GetSelectRange(r));
    QCOMPARE(r.left(), 129);
    QVERIFY(r.top() > 0 && r.bottom() < 800);
}

// Past the right edge the shift is the smaller of (client width + position) - right edge
// and -left edge: a selection wider than the window is placed by its right end.
void FrameTest::showSelectionOfAWideSelectionTakesTheSmallerShift() {
    FakeDoc d = pages(2, 2000, 600, textWithHits(120, {}));
    auto f = makeFrame(d, QSize(700, 800));
    f->SetZoom(300);
    const struct {
        int from, to;
    } cases[] = {{41, 78}, {70, 71}};  // line 2 nearly whole (1500 px wide), and two characters
    for (const auto& c : cases) {
        f->SetHorzPosition(0);
        f->LoadVisiblePages();
        TPDFPage *p = f->FindPage(0);
        p->ClearSelection();
        p->Select(c.from);
        p->SelectTo(c.to);
        QRect r;
        QVERIFY(p->GetSelectRange(r));
        QVERIFY(r.left() >= 0 && r.right() > 700);
        f->ShowSelection();
        // By its right end: that end comes to rest 129 pixels past the right edge, the
        // scroll moving the view by right - width; by its left end: 129 from the left.
        QCOMPARE(f->HorzPosition(), r.width() > 700 ? r.right() - 700 - 129 : r.left() - 129);
    }
}

QTEST_MAIN(FrameTest)
#include "frame_test.moc"
