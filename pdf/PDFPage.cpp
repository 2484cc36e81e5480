/*
 * Gives one page its text layer, character hit-testing, search, selection and painting. The text
 * layer is loaded on first use and cached in Text, and NoText records that loading failed. A
 * selection is a character range from SelStart to SelStop, and Selection holds that range's
 * rectangles in page space. Those rectangles become screen rectangles through Rect, so Rect must
 * match the current layout (or be recomputed by the host) before painting or measuring. Select
 * sets the anchor, and SelectTo then moves the other end.
 */
#include "PDFPage.h"

#include <QPainter>
#include <QString>

#include <algorithm>
#include <cstdlib>

// Stops at the first widget annotation. Annotations that fail to load are skipped, and a page
// without a Handle keeps false.
void TPDFPage::CheckWidgets() {
    HasWidgets = false;
    if (!Handle)
        return;
    const int n = Handle->GetAnnotationCount();
    for (int i = 0; i < n; ++i) {
        IPDFAnnotationPtr a;
        if (Handle->GetAnnotation(i, a) == FPDF_ERR_SUCCESS && a && a->GetSubtype() == FPDF_ANNOT_WIDGET) {
            HasWidgets = true;
            return;
        }
    }
}

// The load is tried once. After a failure NoText stays true, so GetText is not asked again. A page
// without a Handle also ends with NoText true.
bool TPDFPage::HasText() {
    if (!Text && !NoText) {
        if (Handle)
            Handle->GetText(Text);
        NoText = !Text;
    }
    return !NoText;
}

// Converts the client point to page space through Rect, so the answer is only right when Rect is
// where the page is drawn now.
int TPDFPage::CharIndex(int x, int y, int distance) {
    if (!HasText())
        return -1;
    TPointsSize p;
    Handle->DeviceToPage(Rect, x, y, p.cx, p.cy);
    return Text->CharIndexAtPos(p, distance);
}

int TPDFPage::CharCount() {
    return HasText() ? Text->CharCount() : 0;
}

IPDFSearchTextPtr TPDFPage::Search(const QString &text, int start) {
    if (!HasText() || text.isEmpty())
        return nullptr;
    IPDFSearchTextPtr s;
    // The copy into std::u16string gives the zero-terminated text that IPDFText::Search expects.
    const std::u16string t(reinterpret_cast<const char16_t *>(text.utf16()), size_t(text.size()));
    Text->Search(t.c_str(), 0, start, s);
    return s;
}

// Collapses the selection to an anchor. A negative start, or a page without text, anchors at 0.
// The result tells whether rectangles were dropped, so the caller knows to repaint.
bool TPDFPage::Select(int start) {
    const bool had = !Selection.empty();
    if (!HasText() || start < 0)
        start = 0;
    SelStart = start;
    SelStop = start;
    Selection.clear();
    return had;
}

bool TPDFPage::SelectTo(int stop) {
    if (stop < 0)
        return false;
    // For example, SelStart 3 with the mouse on character 7 gives stop 8, which covers characters
    // 3 to 7.
    if (SelStart < stop)
        ++stop; // a forward selection includes the character under the mouse
    if (HasText())
        stop = std::min(stop, Text->CharCount()); // never past the last character
    // An unchanged end returns false, so the caller skips the repaint.
    if (stop == SelStop)
        return false;
    SelStop = stop;
    const int length = SelStop - SelStart;
    if (length == 0 || !HasText()) {
        Selection.clear();
        return true;
    }
    // A backward selection is read from its lower end: SelStart 10 and SelStop 4 give first 4 and
    // count 6.
    const int first = length > 0 ? SelStart : SelStop;
    const int count = length > 0 ? length : -length;
    const int n = Text->GetRectCount(first, count);
    // A negative rectangle count gives an empty selection, and the loop then does not run.
    Selection.assign(size_t(std::max(0, n)), TRectD{});
    for (int i = 0; i < n; ++i)
        Text->GetRect(i, Selection[size_t(i)]);
    return true;
}

bool TPDFPage::ClearSelection() {
    if (Selection.empty())
        return false;
    Selection.clear();
    SelStart = 0;
    SelStop = 0;
    return true;
}

QRect TPDFPage::DeviceRect(const TRectD &r) const {
    int l = 0, t = 0, rr = 0, b = 0;
    Handle->PageToDevice(Rect, r.Left, r.Top, l, t);
    Handle->PageToDevice(Rect, r.Right, r.Bottom, rr, b);
    // Min and abs order the corners, so the result is a valid QRect even when the conversion swaps
    // left and right or top and bottom.
    return QRect(std::min(l, rr), std::min(t, b), std::abs(rr - l), std::abs(b - t));
}

bool TPDFPage::GetSelectRange(QRect &rect) {
    if (Selection.empty() || !Handle)
        return false;
    // A page that the last layout did not place gets its Rect from the host first, so an
    // off-screen selection is measured where its page would be drawn.
    if (Visible < 1 && Frame)
        Frame->ComputePageRect(*this);
    for (const TRectD &s : Selection) {
        const QRect r = DeviceRect(s);
        // A rect with height 0 counts as empty, so the first rectangle replaces it and the later
        // ones are united into it.
        if (rect.height() == 0)
            rect = r;
        else
            rect = QRect(QPoint(std::min(rect.left(), r.left()), std::min(rect.top(), r.top())),
                         QPoint(std::max(rect.right(), r.right()), std::max(rect.bottom(), r.bottom())));
    }
    return true;
}

QString TPDFPage::SelectedText() {
    const int n = SelLength();
    if (n <= 0 || !HasText())
        return {};
    // One unit more than n leaves room for the zero that GetText writes. A negative count from
    // GetText becomes an empty string.
    std::u16string buf(size_t(n) + 1, u'\0');
    const int got = Text->GetText(SelFirst(), n, buf.data());
    return QString::fromUtf16(buf.data(), std::max(0, got));
}

void TPDFPage::Paint(QPainter *dc) {
    if (!Handle || !dc || Rect.isEmpty())
        return;
    // Form fields are drawn with the annotations, clipped to the visible part and
    // at the screen's pixel density like every other page.
    const int flags = Frame ? Frame->PaintFlags() : FPDF_ANNOT;
    // Both branches render the page over Rect. The first shifts the painter and passes a rect at
    // the origin. Restore undoes the shift before the next page is drawn with the same painter.
    if (Rect.topLeft() != QPoint(0, 0)) {
        dc->save();
        dc->translate(Rect.topLeft());
        Handle->Render(dc, QRect(QPoint(0, 0), Rect.size()), 0, flags);
        dc->restore();
    } else {
        Handle->Render(dc, Rect, 0, flags);
    }
}

void TPDFPage::DrawSelection(QPainter *dc, const QImage &bmp, int alpha, const QRect &client) {
    if (Selection.empty() || !Handle || !dc)
        return;
    // Only up to 100 x 50 pixels of bmp are stretched. Opacity 127 gives about 0.5. Rectangles
    // that do not meet client are skipped, and restore resets the opacity.
    const QRect src(0, 0, std::min(100, bmp.width()), std::min(50, bmp.height()));
    dc->save();
    dc->setOpacity(alpha / 255.0);
    for (const TRectD &s : Selection) {
        const QRect r = DeviceRect(s);
        if (r.intersects(client))
            dc->drawImage(r, bmp, src);
    }
    dc->restore();
}
