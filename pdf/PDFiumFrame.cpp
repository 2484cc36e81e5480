/*
 * Provides a scrolling document view built on the PDF library interfaces. It owns the library
 * object, loads documents, keeps every page's size in FGeometry, and creates page objects only for
 * pages that are laid out, selected or searched. Loading fills the geometry through SetPageCount.
 * Scrolling, zooming and input then set FReload, and the next paint runs LoadVisiblePages before
 * it draws the placed pages and their selections. Mouse drags spread a text selection across
 * pages, and Search walks page by page while letting the event loop run. FDocSerial is increased
 * each time the page objects are dropped, which lets a running search notice that the document
 * changed.
 */
#include "PDFiumFrame.h"

#include "PrintDlg.h"
#include "SheetLayout.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QIODevice>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

using namespace pdfview;

namespace {

// The hit last shown through ViewDataSearch, shared by all views: zooming by key or
// wheel shows it again while the view has the hit focus.
QString AVText;
int AVPage = 0;
int AVStart = 0;
int AVLen = 0;

// A function-local static, so a factory set through SetLibraryFactory is used by every view
// constructed afterwards.
TPDFiumFrame::LibraryFactory &libraryFactory() {
    static TPDFiumFrame::LibraryFactory f = [](int version, IPDFiumPtr &pdf) { return PDF_Create(version, pdf); };
    return f;
}

// Passed to DrawSelection as alpha, giving an opacity of 127/255, about 0.5.
constexpr int kSelectionAlpha = 127;
// Pages a search goes through between two turns of the event loop.
constexpr int kSearchPagesPerStep = 16;
// Pixels scrolled by one scroll-bar step on either axis.
constexpr int kLineStep = 27;

} // namespace

void TPDFiumFrame::SetLibraryFactory(LibraryFactory factory) {
    // A null factory restores the default one, which calls PDF_Create.
    libraryFactory() = factory ? std::move(factory)
                               : [](int version, IPDFiumPtr &pdf) { return PDF_Create(version, pdf); };
}

TPDFiumFrame::TPDFiumFrame(QWidget *owner) : QAbstractScrollArea(owner) {
    setObjectName(QStringLiteral("PDFium"));
    viewport()->setCursor(Qt::SizeAllCursor);
    // paintEvent fills its whole update region itself, so Qt does not need to clear the viewport
    // first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAutoFillBackground(false);
    // Mouse tracking lets MouseMove run without a pressed button, which keeps the cursor shape
    // current over text.
    viewport()->setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    verticalScrollBar()->setSingleStep(kLineStep);
    horizontalScrollBar()->setSingleStep(kLineStep);

    // The selection colour is a uniform cyan image. DrawSelection uses only its top-left 100 x 50
    // pixels.
    FSelBmp = QImage(191, 129, QImage::Format_RGB32);
    FSelBmp.fill(QColor(0, 255, 255));

    int rc = FPDF_ERR_UNKNOWN;
    // An exception from the factory counts as a failure, just like an error code or a null object.
    try {
        rc = libraryFactory()(PDFIUM_VERSION, FPDF);
    } catch (...) {
        rc = FPDF_ERR_UNKNOWN;
    }
    // Without a library FPDF stays null: the document methods return early and the label fills the
    // viewport.
    if (rc != FPDF_ERR_SUCCESS || !FPDF) {
        FPDF.reset();
        FStatus = new QLabel(QStringLiteral("Unable to load library"), viewport());
        FStatus->setObjectName(QStringLiteral("FStatus"));
        FStatus->setAlignment(Qt::AlignCenter);
        auto *layout = new QVBoxLayout(viewport());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(FStatus);
    }
    // With no library this only stores the flag.
    SetBackgroundRendering(true);
}

// The callback captures this. The destructor removes it before the frame is gone.
void TPDFiumFrame::SetBackgroundRendering(bool on) {
    FBackground = on;
    if (!FPDF)
        return;
    if (on) {
        // Called on the worker's thread: the repaint is queued to this view's thread.
        FPDF->SetRenderCallback([this] {
            QMetaObject::invokeMethod(this, [this] { Invalidate(); }, Qt::QueuedConnection);
        });
    } else {
        FPDF->SetRenderCallback(nullptr);
    }
}

TPDFiumFrame::~TPDFiumFrame() {
    // FDestroying keeps CloseDocument from touching the scroll bars and from repainting a view
    // being destroyed.
    FDestroying = true;
    if (FPDF)
        FPDF->SetRenderCallback(nullptr); // no more repaint requests from the worker
    CloseDocument();
    ClearPages();
}

// --- documents -----------------------------------------------------------------

void TPDFiumFrame::ClearPages() {
    // The new serial tells a Search that is running that the page objects were discarded. The raw
    // pointers are cleared before the pages they point into are freed.
    ++FDocSerial;
    FCurPage = nullptr;
    FSelPage = nullptr;
    FPages.clear();
}

// The search and the page objects are released before the library closes its document.
void TPDFiumFrame::CloseDocument() {
    if (!FPDF)
        return;
    FSearchText.clear();
    FSearch.reset();
    ClearPages();
    FPDF->CloseDocument();
    if (!FDestroying) {
        SetPageCount(0);
        Invalidate();
    }
}

void TPDFiumFrame::LoadFromFile(const QString &fileName) {
    if (!FPDF)
        return; // the library is missing: the view keeps its failure label
    ClearPages();
    FSearch.reset();
    const QByteArray name = fileName.toUtf8();
    // Tries an empty password first, then tries again only when a stored password exists.
    FError = FPDF->LoadFromFile(name.constData(), "");
    // One more attempt with the stored password: asking again with the same
    // password cannot give another answer.
    if (FError == FPDF_ERR_PASSWORD && !FSPassword.isEmpty())
        FError = FPDF->LoadFromFile(name.constData(), FSPassword.toUtf8().constData());
    OnLoad();
}

void TPDFiumFrame::LoadFromMemory(const void *data, qint64 size) {
    if (!FPDF)
        return;
    ClearPages();
    FSearch.reset();
    // The library keeps its own copy of the block while the document is open.
    FError = FPDF->LoadFromMemory(data, size, FSPassword.toUtf8().constData());
    OnLoad();
}

void TPDFiumFrame::LoadFromStream(QIODevice *stream) {
    if (!stream)
        return;
    // A QBuffer's bytes are used as they are, without reading the device. Any other device is read
    // in 1 MiB blocks from its current position until a read returns nothing.
    if (auto *buffer = qobject_cast<QBuffer *>(stream)) {
        const QByteArray &data = buffer->data();
        LoadFromMemory(data.constData(), data.size());
        return;
    }
    QByteArray copy;
    constexpr qint64 kBlock = 1048576;
    for (;;) {
        const QByteArray block = stream->read(kBlock);
        if (block.isEmpty())
            break;
        copy += block;
    }
    LoadFromMemory(copy.constData(), copy.size());
}

void TPDFiumFrame::OnLoad() {
    // A failed load shows zero pages, and FError keeps the library's code.
    SetPageCount(FError != FPDF_ERR_SUCCESS ? 0 : FPDF->GetPageCount());
    FReload = true;
    Invalidate();
}

// Sizes come from the library, and ClampPageSize may shrink one. A page it flags gets the note
// drawn in paintEvent. FPageIndex stays -1 until the next layout, and the view returns to the top.
void TPDFiumFrame::SetPageCount(int value) {
    FPageCount = value;
    if (value > 0) {
        FGeometry.pages.assign(size_t(value), TPointsSizeF{});
        FTooLarge.assign(size_t(value), false);
        for (int i = 0; i < value; ++i) {
            FPDF->GetPageSize(i, FGeometry.pages[size_t(i)]);
            FTooLarge[size_t(i)] = ClampPageSize(FGeometry.pages[size_t(i)]);
        }
    } else {
        FGeometry.pages.clear();
        FTooLarge.clear();
    }
    FGeometry.recompute();
    FPageIndex = -1;
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    SetScrollSize();
}

void TPDFiumFrame::SetScrollSize() {
    // Each range is the content size minus the viewport, never negative: content 2000 pixels tall
    // in a 600-pixel viewport gives 0 to 1400 with a page step of 600.
    const QSize range = ScrollRange(FGeometry, ScaleToScreen(FZoom, PixelsPerInch()));
    const QSize client = viewport()->size();
    horizontalScrollBar()->setRange(0, std::max(0, range.width() - client.width()));
    horizontalScrollBar()->setPageStep(std::max(1, client.width()));
    verticalScrollBar()->setRange(0, std::max(0, range.height() - client.height()));
    verticalScrollBar()->setPageStep(std::max(1, client.height()));
}

// --- geometry ------------------------------------------------------------------

int TPDFiumFrame::PixelsPerInch() const {
    // A value set through SetPixelsPerInch wins. Zero or less falls back to the widget's logical
    // DPI, never below 1.
    return FPixelsPerInch > 0 ? FPixelsPerInch : std::max(1, logicalDpiX());
}

void TPDFiumFrame::SetPixelsPerInch(int ppi) {
    FPixelsPerInch = ppi;
    SetScrollSize();
    FReload = true;
    Invalidate();
}

int TPDFiumFrame::HorzPosition() const { return horizontalScrollBar()->value(); }
int TPDFiumFrame::VertPosition() const { return verticalScrollBar()->value(); }
// Only marks the layout as stale. The repaint comes from scrollContentsBy when the value actually
// changes, or from the caller.
void TPDFiumFrame::SetHorzPosition(int v) {
    horizontalScrollBar()->setValue(v);
    FReload = true;
}
void TPDFiumFrame::SetVertPosition(int v) {
    verticalScrollBar()->setValue(v);
    FReload = true;
}

// A snapshot of zoom, resolution, scroll offsets and viewport size, used by the layout functions.
ViewState TPDFiumFrame::View() const {
    ViewState v;
    v.zoom = FZoom;
    v.pixelsPerInch = PixelsPerInch();
    v.hpos = HorzPosition();
    v.vpos = VertPosition();
    v.client = viewport()->size();
    return v;
}

// A linear scan. FPages holds only pages placed recently, holding a selection, or made for a
// search.
TPDFPage *TPDFiumFrame::FindPage(int index) const {
    for (const auto &p : FPages)
        if (p->Index == index)
            return p.get();
    return nullptr;
}

// A page whose library page fails to load keeps a null Handle, and its methods then do nothing.
// Pointers stay valid until the page is erased.
TPDFPage *TPDFiumFrame::GetPage(int index) {
    if (TPDFPage *p = FindPage(index))
        return p;
    auto page = std::make_unique<TPDFPage>();
    page->Frame = this;
    page->Index = index;
    if (FPDF)
        FPDF->GetPage(index, page->Handle);
    page->CheckWidgets();
    FPages.push_back(std::move(page));
    return FPages.back().get();
}

// Only pages placed by the last layout can be hit, and the first page containing the point wins.
TPDFPage *TPDFiumFrame::GetPageAt(QPoint pt) const {
    for (const auto &p : FPages)
        if (p->Visible > 0 && p->Rect.contains(pt))
            return p.get();
    return nullptr;
}

void TPDFiumFrame::ComputePageRect(TPDFPage &page) {
    // Same geometry as the layout pass, so a selection off screen lines up with
    // where its page will be drawn.
    page.Rect = PageRect(FGeometry, View(), page.Index);
}

// Pages age by one per pass. A page holding a selection is reset to 0 and so is never freed.
// Placed pages are set to 1, and FPageIndex becomes the first placed page. A page dropped from the
// screen reaches -6, and is freed, on the seventh pass after it was last placed. Erasing from the
// back keeps the remaining indices valid.
void TPDFiumFrame::LoadVisiblePages() {
    FPageIndex = -1;
    FCurPage = nullptr;
    for (auto &p : FPages)
        p->Visible = p->Selection.empty() ? p->Visible - 1 : 0;
    const std::vector<PlacedPage> placed = LayoutVisiblePages(FGeometry, View());
    for (const PlacedPage &pp : placed) {
        if (FPageIndex < 0)
            FPageIndex = pp.index;
        TPDFPage *page = GetPage(pp.index);
        page->Rect = pp.rect;
        page->Visible = 1;
    }
    for (size_t i = FPages.size(); i-- > 0;) {
        if (FPages[i]->Visible < -5) {
            if (FSelPage == FPages[i].get())
                FSelPage = nullptr;
            FPages.erase(FPages.begin() + long(i));
        }
    }
}

// --- zoom and navigation ---------------------------------------------------------

void TPDFiumFrame::SetZoom(float value) {
    // ClampZoom bounds the value before the scroll range is recomputed for it.
    FZoom = ClampZoom(value);
    SetScrollSize();
    FReload = true;
    Invalidate();
    emit OnResize();
}

void TPDFiumFrame::SetZoomMode(TZoomMode value) {
    FZoomMode = value;
    AdjustZoom();
}

// zmCustom keeps the current zoom. The fit modes recompute it from the current page and the
// viewport, which is why resizing calls this.
void TPDFiumFrame::AdjustZoom() {
    switch (FZoomMode) {
    case zmActualSize: SetZoom(100); break;
    case zmPageLevel: SetZoom(PageLevelZoom()); break;
    case zmPageWidth: SetZoom(PageWidthZoom()); break;
    case zmCustom: break;
    }
}

float TPDFiumFrame::PageLevelZoom() const {
    // Before the first layout no page is current, so the fit zooms fall back to 100.
    if (FPageIndex < 0 || FPageIndex >= FPageCount)
        return 100;
    return pdfview::PageLevelZoom(FGeometry.pages[size_t(FPageIndex)], viewport()->size(), PixelsPerInch());
}

float TPDFiumFrame::PageWidthZoom() const {
    if (FPageIndex < 0 || FPageIndex >= FPageCount)
        return 100;
    return pdfview::PageWidthZoom(FGeometry.pages[size_t(FPageIndex)], viewport()->size(), PixelsPerInch());
}

int TPDFiumFrame::GetPageY(int index) const {
    return pdfview::GetPageY(FGeometry, index, ScaleToScreen(FZoom, PixelsPerInch()));
}

int TPDFiumFrame::GetPageTop(int index) const {
    return pdfview::GetPageTop(FGeometry, index, ScaleToScreen(FZoom, PixelsPerInch()));
}

// Out-of-range indices are ignored. FPageIndex is updated by the layout that the repaint triggers.
void TPDFiumFrame::GoPage(int index) {
    if (index < 0 || index >= FPageCount)
        return;
    FReload = true;
    SetVertPosition(GetPageY(index));
    Invalidate();
}

void TPDFiumFrame::NextPage() { GoPage(FPageIndex + 1); }
void TPDFiumFrame::PrevPage() { GoPage(FPageIndex - 1); }

void TPDFiumFrame::SetPageNumber(int value) {
    // Takes a 1-based number. FPageIndex is set at once, so asking again for the same page before
    // the repaint does nothing.
    const int i = value - 1;
    if (i < 0 || i >= FPageCount || i == FPageIndex)
        return;
    FPageIndex = i;
    FReload = true;
    SetVertPosition(GetPageY(i));
    Invalidate();
}

bool TPDFiumFrame::IsTooLarge(int index) const {
    return index >= 0 && size_t(index) < FTooLarge.size() && FTooLarge[size_t(index)];
}

QString TPDFiumFrame::TooLargeText(int pageNumber) {
    return QStringLiteral("Page %1 is too large to display at its own size; it is shown reduced.").arg(pageNumber);
}

double TPDFiumFrame::PageWidth(int pageNumber) const {
    // Takes a 1-based number and returns the width in points. An out-of-range number gives 1.0,
    // not 0.
    if (pageNumber < 1 || pageNumber > FPageCount)
        return 1.0;
    return FGeometry.pages[size_t(pageNumber - 1)].cx;
}

double TPDFiumFrame::PageHeight(int pageNumber) const {
    if (pageNumber < 1 || pageNumber > FPageCount)
        return 1.0;
    return FGeometry.pages[size_t(pageNumber - 1)].cy;
}

bool TPDFiumFrame::IsLandscape(int pageNumber) const {
    if (pageNumber < 1 || pageNumber > FPageCount)
        return false;
    const TPointsSizeF &p = FGeometry.pages[size_t(pageNumber - 1)];
    return p.cx > p.cy;
}

// --- painting ------------------------------------------------------------------

void TPDFiumFrame::Invalidate() {
    // Requests are merged until paintEvent clears the flag.
    if (FInvalide)
        return;
    viewport()->update();
    FInvalide = true;
}

void TPDFiumFrame::paintEvent(QPaintEvent *event) {
    FInvalide = false;
    QPainter dc(viewport());
    const QRect client = viewport()->rect();
    dc.fillRect(event->rect(), Qt::white);
    if (FPageCount == 0)
        return;
    // The layout runs only when something marked it stale, or when no page objects exist yet.
    if (FReload || FPages.empty()) {
        LoadVisiblePages();
        FReload = false;
    }
    dc.setClipRect(event->rect());
    for (const auto &p : FPages) {
        if (p->Visible <= 0)
            continue;
        dc.fillRect(p->Rect & client, Qt::white);
        p->Paint(&dc);
        p->DrawSelection(&dc, FSelBmp, kSelectionAlpha, client);
        if (IsTooLarge(p->Index)) {
            // Said where the page shows, at the top of its visible part.
            const QRect shown = p->Rect & client;
            const QString note = TooLargeText(p->Index + 1);
            // The note wraps within the page's visible part, inset by 8 pixels, and gets a pale
            // box 6 pixels wider and 4 pixels taller on each side.
            const QRect box = dc.fontMetrics().boundingRect(shown.adjusted(8, 8, -8, -8), Qt::TextWordWrap, note);
            dc.fillRect(box.adjusted(-6, -4, 6, 4), QColor(255, 244, 206));
            dc.setPen(Qt::black);
            dc.drawText(box, Qt::TextWordWrap, note);
        }
    }
    emit OnPaint();
}

void TPDFiumFrame::resizeEvent(QResizeEvent *event) {
    QAbstractScrollArea::resizeEvent(event);
    // The scroll range is set before AdjustZoom. A fit mode then changes the zoom and sets the
    // range again.
    SetScrollSize();
    AdjustZoom();
    FReload = true;
    Invalidate();
}

void TPDFiumFrame::scrollContentsBy(int, int) {
    // The deltas are ignored: page positions come from the scroll values at the next layout.
    FReload = true;
    Invalidate();
}

// --- metadata ------------------------------------------------------------------

void TPDFiumFrame::Print() {
    TPrintDlg::Execute(this);
}

void TPDFiumFrame::PrintPreview(QPainter *canvas, const QRect &rect, const TPDFPrintOptions &options, float scaleX,
                                float scaleY, bool printer) {
    if (FPageCount > 0)
        sheet::DrawSheet(canvas, FPDF.get(), rect, options, scaleX, scaleY, printer);
}

QString TPDFiumFrame::GetProperty(const QByteArray &name) const {
    if (!FPDF)
        return {};
    // The first call only asks for the size in bytes, including the zero. Fewer than 3 bytes means
    // there is not even one character. For example, a two-character title gives 6 bytes, a 3-unit
    // buffer and a value of 2 characters.
    const int len = FPDF->GetMetaText(name.constData(), nullptr, 0);
    if (len < 3)
        return {};
    std::u16string buf(size_t(len / 2), u'\0');
    FPDF->GetMetaText(name.constData(), buf.data(), len);
    const QString value = QString::fromUtf16(buf.data(), len / 2 - 1);
    return FormatProperty(QString::fromLatin1(name), value);
}

QString TPDFiumFrame::GetProperties() const {
    QString out;
    // Empty entries add nothing, because GetProperty returns an empty string for them.
    for (const char *tag : {"Title", "Author", "Subject", "Keywords", "Creator", "Producer", "CreationDate", "ModDate"})
        out += GetProperty(tag);
    return out;
}

// --- selection -----------------------------------------------------------------

void TPDFiumFrame::ClearSelection() {
    bool any = false;
    for (auto &p : FPages)
        any = p->ClearSelection() || any;
    if (any)
        Invalidate();
}

QString TPDFiumFrame::GetSelectionText() {
    // Selections live only in page objects, and a page holding one is never freed,
    // so the pages alive now hold the whole selection.
    std::vector<TPDFPage *> pages;
    for (auto &p : FPages)
        if (p->SelLength() > 0)
            pages.push_back(p.get());
    // Sorting by index puts the text in page order, whatever the order the pages were created in.
    std::sort(pages.begin(), pages.end(), [](TPDFPage *a, TPDFPage *b) { return a->Index < b->Index; });
    QString out;
    for (TPDFPage *p : pages)
        out += p->SelectedText();
    return out;
}

void TPDFiumFrame::CopyToClipboard() {
    if (QClipboard *cb = QGuiApplication::clipboard())
        cb->setText(GetSelectionText());
}

void TPDFiumFrame::ShowSelection() {
    // A rect with height 0 means no page contributed a selection.
    QRect r;
    for (auto &p : FPages)
        p->GetSelectRange(r);
    if (r.height() == 0)
        return;
    const QSize client = viewport()->size();
    // The view scrolls vertically when the selection's top is above the viewport or below its
    // bottom edge.
    const int dy = (r.top() < 0 || r.top() > client.height()) ? -r.top() : 0;
    // Past the right edge: the smaller of what brings the right end in and what brings
    // the left end to the edge, so that a selection wider than the window shows its end.
    int dx = 0;
    if (r.left() < 0)
        dx = -r.left();
    else if (r.right() > client.width())
        dx = std::min(client.width() + HorzPosition() - r.right(), -r.left());
    if (dx == 0 && dy == 0)
        return;
    const int h = HorzPosition(), v = VertPosition();
    // Only the axes that had to move are placed at the resting offsets.
    if (dx != 0)
        SetHorzPosition(h - dx - SHOW_HIT_LEFT);
    if (dy != 0)
        SetVertPosition(v - dy - SHOW_HIT_TOP);
    FReload = true;
    Invalidate();
}

// --- search --------------------------------------------------------------------

bool TPDFiumFrame::Search(const QString &text, bool next, bool show) {
    FZoomFocus = false;
    if (text.isEmpty() || FPageCount == 0 || FSearching)
        return false;
    // Long searches let the window paint and its timers run between pages; what runs
    // meanwhile may close or replace the document (or the view), which ends the search.
    const QPointer<TPDFiumFrame> self(this);
    const quint64 document = FDocSerial;
    struct Running {
        QPointer<TPDFiumFrame> frame;
        ~Running() {
            if (frame)
                frame->FSearching = false;
        }
    } running{self};
    FSearching = true;
    int madeForSearch = -1; // a page object made only to search its page
    // New text, or no running search, restarts on the current page: forward from its first
    // character, backward from its end.
    if (text != FSearchText || !FSearch) {
        FSearchText = text;
        // Before the first layout no page is current: start at the first page.
        FSearchPage = std::clamp(FPageIndex, 0, FPageCount - 1);
        if (!FindPage(FSearchPage))
            madeForSearch = FSearchPage;
        FSearch = GetPage(FSearchPage)->Search(text, next ? 0 : -1);
    }
    // Each round first asks the current page for another hit, then moves one page. The search
    // stops at the last or first page without wrapping, and FSearch is reset.
    for (int searched = 1;; ++searched) {
        if (FSearch && (next ? FSearch->FindNext() : FSearch->FindPrev()))
            break;
        // A page without a hit that the search alone needed goes again, so that a
        // search through thousands of pages does not keep thousands of them.
        if (TPDFPage *done = madeForSearch >= 0 ? FindPage(madeForSearch) : nullptr;
            done && done->Visible <= 0 && done->Selection.empty()) {
            FPages.erase(std::find_if(FPages.begin(), FPages.end(), [done](const auto &p) { return p.get() == done; }));
        }
        madeForSearch = -1;
        if (next ? FSearchPage >= FPageCount - 1 : FSearchPage <= 0) {
            FSearch.reset();
            return false;
        }
        FSearchPage += next ? 1 : -1;
        if (!FindPage(FSearchPage))
            madeForSearch = FSearchPage;
        FSearch = GetPage(FSearchPage)->Search(text, next ? 0 : -1);
        // Every 16 pages the event loop runs without user input. The search gives up when the view
        // was destroyed, the document was reloaded, or another search changed the text.
        if (searched % kSearchPagesPerStep == 0) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            if (!self)
                return false;
            if (FDocSerial != document || FSearchText != text) {
                FSearch.reset();
                return false;
            }
        }
    }
    ClearSelection();
    int start = 0, len = 0;
    FSearch->GetPosition(start, len);
    TPDFPage *page = GetPage(FSearchPage);
    page->Select(start);
    // The selection covers exactly the hit.
    page->SelectTo(start + std::max(len, 1) - 1);
    // With show, the hit is recorded in FListGetSearch instead of scrolling the view.
    if (show)
        FListGetSearch = FormatHitRecord({text, FSearchPage + 1, start, len});
    else
        ShowSelection();
    Invalidate();
    return true;
}

QString TPDFiumFrame::ViewDataSearch(const QString &text, int page, int start, int length) {
    // The shared AV values and FZoomFocus let ReshowHit place the same hit again after a zoom. A
    // page out of range only records them.
    FZoomFocus = true;
    AVText = text;
    AVPage = page;
    AVStart = start;
    AVLen = length;
    LastPageSearch = page;
    if (page >= 0 && page < FPageCount) {
        ClearSelection();
        TPDFPage *p = GetPage(page);
        // Continue a later search of the same text after this hit.
        FSearchText = text;
        FSearchPage = page;
        FSearch = p->Search(text, start);
        // A search with no hit after this one is dropped, so the next Search starts afresh on the
        // current page.
        if (FSearch && !FSearch->FindNext())
            FSearch.reset();
        p->Select(start);
        p->SelectTo(start + std::max(length, 1) - 1);
        ShowSelection();
        Invalidate();
    }
    return QString::number(page);
}

void TPDFiumFrame::ReshowHit() {
    if (!FZoomFocus)
        return;
    // Pending events, including the repaint queued by the zoom change, run before the hit is
    // placed again.
    QCoreApplication::processEvents();
    ViewDataSearch(AVText, AVPage, AVStart, AVLen);
    FReload = true;
}

// --- input ---------------------------------------------------------------------

void TPDFiumFrame::SetCursorShape(Qt::CursorShape shape) {
    if (viewport()->cursor().shape() != shape)
        viewport()->setCursor(shape);
}

void TPDFiumFrame::SetHandTool(bool v) {
    FHandTool = v;
}

void TPDFiumFrame::MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers, int x, int y, bool doubleClick) {
    setFocus(Qt::MouseFocusReason);
    PagePress = FPageIndex;
    if (FHandTool) {
        if (button == Qt::LeftButton) {
            // Stores the scroll position plus the pointer, so MouseMove keeps the grabbed point
            // under the pointer: horizontal position 200 with x 50 gives 250, and moving to x 80
            // scrolls to 170.
            geser = true;
            SetCursorShape(Qt::PointingHandCursor);
            Xdiff = HorzPosition() + x;
            Ydiff = VertPosition() + y;
        }
        return;
    }
    if (button != Qt::LeftButton)
        return;
    const QPoint pt(x, y);
    // A pending layout runs first, so the page rectangles match the screen before the hit test.
    if (FReload && FPageCount > 0) {
        LoadVisiblePages();
        FReload = false;
    }
    if (!FCurPage || !FCurPage->Rect.contains(pt))
        FCurPage = GetPageAt(pt);
    if (FCurPage) {
        ClearSelection();
        // Starting a selection needs a character within 5 points. FSelStart keeps the page on
        // which the drag started.
        const int c = FCurPage->CharIndex(x, y, 5);
        if (c >= 0) {
            FSelPage = FCurPage;
            FSelStart = FSelPage->Index;
            FSelPage->Select(c);
        }
    }
    if (doubleClick)
        FZoomFocus = false;
}

void TPDFiumFrame::MouseMove(Qt::KeyboardModifiers, int x, int y) {
    if (FHandTool) {
        if (geser) {
            SetHorzPosition(Xdiff - x);
            SetVertPosition(Ydiff - y);
            FReload = true;
        }
        SetCursorShape(Qt::PointingHandCursor);
        return;
    }
    const QPoint pt(x, y);
    if (!FCurPage || !FCurPage->Rect.contains(pt))
        FCurPage = GetPageAt(pt);
    int i = -1;
    if (FCurPage)
        i = FCurPage->CharIndex(x, y, FCurPage == FSelPage ? 0xFFFF : 5);
    if (FSelPage) {
        if (FSelPage == FCurPage) {
            if (FSelPage->SelectTo(i))
                Invalidate();
            return;
        }
        // When the pointer leaves the selecting page upward, that page is cleared if it lies after
        // the start page, or else extended to its first character. Downward, it is cleared if it
        // lies before the start page, or else extended to its end.
        if (y < FSelPage->Rect.top()) {
            if (FSelPage->Index > FSelStart)
                FSelPage->ClearSelection();
            else
                FSelPage->SelectTo(0);
        } else {
            if (FSelPage->Index < FSelStart)
                FSelPage->ClearSelection();
            else
                FSelPage->SelectTo(FSelPage->CharCount());
        }
        Invalidate();
        if (FCurPage && i >= 0) {
            FSelPage = FCurPage;
            // A page newly entered is anchored at its start when it follows the start page, and at
            // its end when it precedes it.
            if (FSelPage->Selection.empty()) {
                if (FSelPage->Index > FSelStart)
                    FSelPage->Select(0);
                else
                    FSelPage->Select(FSelPage->CharCount());
            }
            FSelPage->SelectTo(i);
        }
        return;
    }
    // Outside a drag, the cursor only shows whether text is under the pointer.
    SetCursorShape(i == -1 ? Qt::ArrowCursor : Qt::IBeamCursor);
}

void TPDFiumFrame::MouseUp(Qt::MouseButton) {
    // Ends the hand drag and the selection drag. The selection itself stays.
    geser = false;
    FSelPage = nullptr;
}

void TPDFiumFrame::ZoomStep(int delta) {
    FZoomMode = zmCustom;
    SetZoom(FZoom + float(delta));
    // DefaultWidth is the lowest zoom that stepping can reach.
    if (FZoom < float(DefaultWidth))
        SetZoom(float(DefaultWidth));
    ReshowHit();
}

bool TPDFiumFrame::KeyDown(int key, Qt::KeyboardModifiers mods) {
    FAllowUserPageChange = true;
    FAllowUserTextSelection = true;
    FSelectionActive = true;
    // Every key marks the layout stale, and the Invalidate below repaints even for keys with no
    // action.
    FReload = true;
    const KeyCommand c = MapKey(key, mods);
    switch (c.action) {
    case KeyAction::None: break;
    case KeyAction::Scroll:
        if (c.dx)
            SetHorzPosition(HorzPosition() + c.dx);
        if (c.dy)
            SetVertPosition(VertPosition() + c.dy);
        break;
    case KeyAction::GoFirstPage: SetVertPosition(GetPageTop(0)); break;
    // With no pages the last page is taken as index 0.
    case KeyAction::GoLastPage: SetVertPosition(GetPageTop(std::max(0, FPageCount - 1))); break;
    case KeyAction::Copy: CopyToClipboard(); break;
    case KeyAction::PrevPage: PrevPage(); break;
    case KeyAction::NextPage: NextPage(); break;
    case KeyAction::ZoomIn: ZoomStep(KEY_ZOOM_STEP); break;
    case KeyAction::ZoomOut: ZoomStep(-KEY_ZOOM_STEP); break;
    case KeyAction::FitPage: SetZoomMode(zmPageLevel); break;
    case KeyAction::FitWidth: SetZoomMode(zmPageWidth); break;
    case KeyAction::HandToolOn: SetHandTool(true); break;
    case KeyAction::HandToolOff: SetHandTool(false); break;
    }
    Invalidate();
    return c.consumed;
}

bool TPDFiumFrame::DoMouseWheel(Qt::KeyboardModifiers mods, int wheelDelta, QPoint mousePos) {
    FReload = true;
    // Ctrl scrolls vertically, and Shift scrolls horizontally. Only Shift and plain wheel turns
    // switch to zmCustom. A plain turn zooms, and the step also adjusts both scroll positions.
    if (mods & Qt::ControlModifier) {
        SetVertPosition(VertPosition() - wheelDelta);
        Invalidate();
        return true;
    }
    FZoomMode = zmCustom;
    if (mods & Qt::ShiftModifier) {
        SetHorzPosition(HorzPosition() - wheelDelta);
        Invalidate();
        return true;
    }
    const WheelStep step = ComputeWheelStep(wheelDelta, mousePos, WheelDivisorsFor(FPageCount));
    SetZoom(FZoom + float(step.zoomDelta));
    SetHorzPosition(HorzPosition() + step.dx);
    SetVertPosition(VertPosition() + step.dy);
    if (FZoom < float(DefaultWidth))
        SetZoom(float(DefaultWidth));
    ReshowHit();
    Invalidate();
    return true;
}

void TPDFiumFrame::mousePressEvent(QMouseEvent *event) {
    MouseDown(event->button(), event->modifiers(), event->position().toPoint().x(),
              event->position().toPoint().y());
    event->accept();
}

void TPDFiumFrame::mouseDoubleClickEvent(QMouseEvent *event) {
    MouseDown(event->button(), event->modifiers(), event->position().toPoint().x(),
              event->position().toPoint().y(), true);
    event->accept();
}

void TPDFiumFrame::mouseMoveEvent(QMouseEvent *event) {
    MouseMove(event->modifiers(), event->position().toPoint().x(), event->position().toPoint().y());
}

void TPDFiumFrame::mouseReleaseEvent(QMouseEvent *event) {
    MouseUp(event->button());
}

void TPDFiumFrame::keyPressEvent(QKeyEvent *event) {
    const KeyCommand c = MapKey(event->key(), event->modifiers());
    // Keys with no mapping go to the base class's scrolling. KeyDown still runs for them, but its
    // result is not used.
    if (c.action == KeyAction::None && !c.consumed) {
        // Arrows and page keys scroll as in any scrolling view.
        QAbstractScrollArea::keyPressEvent(event);
        KeyDown(event->key(), event->modifiers());
        return;
    }
    if (KeyDown(event->key(), event->modifiers()))
        event->accept();
    else
        event->ignore();
}

void TPDFiumFrame::wheelEvent(QWheelEvent *event) {
    // The vertical delta is used, or the horizontal one when the vertical is 0.
    const int delta = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
    DoMouseWheel(event->modifiers(), delta, event->globalPosition().toPoint());
    event->accept();
}
