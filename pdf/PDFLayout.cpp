/*
 * Works out the PDF view's geometry and input mapping as plain functions. Page sizes are first
 * limited by ClampPageSize and stored in DocGeometry, whose recompute must run after the pages
 * change, since ScrollRange and the page rectangles read its total. A zoom and pixels per inch
 * give the scale, and from it come scroll ranges, page rectangles, visible pages, fitting zooms
 * and page offsets, each result passed through Coord so that it stays within plus or minus
 * MAX_COORD. The rest maps wheel deltas and keys to commands and turns search hits and metadata
 * entries into text and back.
 */
#include "PDFLayout.h"

#include <QStringList>

#include <algorithm>
#include <climits>
#include <cmath>

namespace pdfview {

// NaN is the only value unequal to itself; values beyond the int range saturate, and
// std::nearbyint in the default rounding mode sends halves to even, so 2.5 gives 2 and 3.5 gives
// 4.
int RoundEven(double v) {
    if (!(v == v))
        return 0;
    if (v >= double(INT_MAX))
        return INT_MAX;
    if (v <= double(INT_MIN))
        return INT_MIN;
    return int(std::nearbyint(v));
}

namespace {

// A layout coordinate: rounded like RoundEven, kept within +-MAX_COORD.
int Coord(double v) {
    return std::clamp(RoundEven(v), -MAX_COORD, MAX_COORD);
}

} // namespace

// Finite sides within the limit are kept, negatives raised to 0, and false is returned. A side
// that is not finite becomes MAX_PAGE_POINTS and a finite partner is clamped alone, so proportions
// are lost. Otherwise both sides scale by one factor, so 2000000 by 500000 becomes 1000000 by
// 250000.
bool ClampPageSize(TPointsSizeF &size) {
    const bool finite = std::isfinite(size.cx) && std::isfinite(size.cy);
    if (finite && size.cx <= MAX_PAGE_POINTS && size.cy <= MAX_PAGE_POINTS) {
        size.cx = std::max(size.cx, 0.0f);
        size.cy = std::max(size.cy, 0.0f);
        return false;
    }
    if (!finite) {
        size.cx = std::isfinite(size.cx) ? std::clamp(size.cx, 0.0f, MAX_PAGE_POINTS) : MAX_PAGE_POINTS;
        size.cy = std::isfinite(size.cy) ? std::clamp(size.cy, 0.0f, MAX_PAGE_POINTS) : MAX_PAGE_POINTS;
        return true;
    }
    // Here the larger side exceeds MAX_PAGE_POINTS, so k is below 1; a negative side scales to a
    // negative value and the clamp makes it 0.
    const float k = MAX_PAGE_POINTS / std::max(size.cx, size.cy);
    size.cx = std::clamp(size.cx * k, 0.0f, MAX_PAGE_POINTS);
    size.cy = std::clamp(size.cy * k, 0.0f, MAX_PAGE_POINTS);
    return true;
}

float ClampZoom(float zoom) {
    if (!(zoom >= MIN_ZOOM)) // also catches NaN
        return MIN_ZOOM;
    if (zoom > MAX_ZOOM)
        return MAX_ZOOM;
    return zoom;
}

float ScaleToScreen(float zoom, int pixelsPerInch) {
    // For example zoom 100 at 96 pixels per inch gives 96 / 72, about 1.333 pixels per point.
    return zoom / 100.0f * float(pixelsPerInch) / 72.0f;
}

// Resets the total, then keeps the widest page and adds up all heights; an empty document gives 0
// by 0.
void DocGeometry::recompute() {
    total = {};
    for (const TPointsSizeF &p : pages) {
        total.cx = std::max(total.cx, double(p.cx));
        total.cy += double(p.cy);
    }
}

// One margin on each side of the widest page, and one margin above every page plus one below the
// last: three pages 792 points high at scale 1 give 2376 + 20 = 2396.
QSize ScrollRange(const DocGeometry &doc, float scale) {
    return {Coord(doc.total.cx * scale + 2 * PAGE_MARGIN),
            Coord(doc.total.cy * scale + double(PAGE_MARGIN) * (doc.count() + 1))};
}

namespace {

// top is the height in points of all pages above, and marge the pixels of margin above this page.
// The page is centred within the widest page, shifted by the left margin and hpos; a page narrower
// than the window minus both margins is instead centred in the window and ignores hpos, so width
// 600 in a window 800 wide gives left 100.
QRect rectAt(const DocGeometry &doc, const ViewState &view, int index, double top, int marge) {
    const double s = view.scale();
    const TPointsSizeF &p = doc.pages[size_t(index)];
    const int w = Coord(p.cx * s);
    const int h = Coord(p.cy * s);
    const int t = Coord(double(RoundEven(top * s)) + marge - view.vpos);
    int l = Coord(double(RoundEven((doc.total.cx - p.cx) / 2 * s)) + PAGE_MARGIN - view.hpos);
    if (w < view.client.width() - 2 * PAGE_MARGIN)
        l = (view.client.width() - w) / 2;
    return {l, t, w, h};
}

} // namespace

QRect PageRect(const DocGeometry &doc, const ViewState &view, int index) {
    if (index < 0 || index >= doc.count())
        return {};
    double top = 0;
    for (int i = 0; i < index; ++i)
        top += doc.pages[size_t(i)].cy;
    // Page index has index + 1 margins above it, the first page one.
    return rectAt(doc, view, index, top, Coord(double(PAGE_MARGIN) * (index + 1)));
}

// Unlike PageRect, adds the heights and margins as it goes, with the margin capped at MAX_COORD.
// Pages above the window are passed over but still walked, and the walk ends after the first page
// whose top is below the window.
std::vector<PlacedPage> LayoutVisiblePages(const DocGeometry &doc, const ViewState &view) {
    std::vector<PlacedPage> out;
    const QRect client(QPoint(0, 0), view.client);
    double top = 0;
    int marge = PAGE_MARGIN;
    for (int i = 0; i < doc.count(); ++i) {
        const QRect r = rectAt(doc, view, i, top, marge);
        if (r.intersects(client))
            out.push_back({i, r});
        if (r.top() > client.bottom())
            break;
        top += doc.pages[size_t(i)].cy;
        marge = std::min(marge + PAGE_MARGIN, MAX_COORD);
    }
    return out;
}

float PageLevelZoom(const TPointsSizeF &page, QSize client, int pixelsPerInch) {
    // A page without a positive width or height gets 100 percent.
    if (page.cx <= 0 || page.cy <= 0)
        return 100;
    const float k = 72.0f / float(pixelsPerInch);
    // Ten pixels of slack on each axis; at 96 pixels per inch (k = 0.75) a page of 600 by 800
    // points in a window of 810 by 1010 gives min(1.0, 0.9375) × 100 = 93.75.
    return std::min(float(client.width() - 10) * k / page.cx, k * float(client.height() - 10) / page.cy) * 100;
}

float PageWidthZoom(const TPointsSizeF &page, QSize client, int pixelsPerInch) {
    if (page.cx <= 0)
        return 100;
    const float k = 72.0f / float(pixelsPerInch);
    // client.width() × 100 − 1000 is (width − 10) × 100, so a window 810 wide at 96 pixels per
    // inch fits a page 600 points wide at 100 percent.
    return float(client.width() * 100 - 1000) * k / page.cx;
}

// The height sum stops at the page count, but the margins still count index, so an index past the
// end keeps adding margins. Two pages of 792 points above, scale 1: 10 + 1584 = 1594.
int GetPageY(const DocGeometry &doc, int index, float scale) {
    double sum = 0;
    for (int i = 0; i < index && i < doc.count(); ++i)
        sum += doc.pages[size_t(i)].cy;
    return Coord(double(PAGE_MARGIN) * index + double(RoundEven(double(scale) * sum)));
}

// Both the sum and its product with the scale are in float, so on long documents the result can
// differ from GetPageY.
int GetPageTop(const DocGeometry &doc, int index, float scale) {
    float sum = 0;
    for (int i = 0; i < index && i < doc.count(); ++i)
        sum += doc.pages[size_t(i)].cy;
    return Coord(double(PAGE_MARGIN) * index + double(RoundEven(scale * sum)));
}

WheelDivisors WheelDivisorsFor(int pageCount) {
    // No pages or one page use the one-page table.
    return pageCount <= 1 ? WHEEL_ONE_PAGE : WHEEL_MANY_PAGES;
}

WheelStep ComputeWheelStep(int wheelDelta, QPoint mousePos, const WheelDivisors &div) {
    // Divisors are compile-time constants above zero; guard anyway.
    const int zd = std::max(1, div.zoom), dd = std::max(1, div.delta);
    const int xd = std::max(1, div.x), yd = std::max(1, div.y);
    // Integer division truncates toward zero: with the many-page table a delta of 120 at (410, 90)
    // gives zoom 1, k = 5 and offsets 5 × 10 = 50 and 5 × 10 = 50; a delta of −120 gives −1 and
    // −50.
    const int k = wheelDelta / dd;
    return {wheelDelta / zd, k * (mousePos.x() / xd), k * (mousePos.y() / yd)};
}

KeyCommand MapKey(int key, Qt::KeyboardModifiers modifiers) {
    // Only Shift, Ctrl, Alt and Meta count, so flags such as the keypad one do not change the
    // mapping.
    const Qt::KeyboardModifiers mods = modifiers & (Qt::ShiftModifier | Qt::ControlModifier |
                                                    Qt::AltModifier | Qt::MetaModifier);
    const bool ctrl = mods & Qt::ControlModifier;
    const bool shift = mods & Qt::ShiftModifier;
    const bool onlyShift = mods == Qt::ShiftModifier;
    const bool onlyCtrl = mods == Qt::ControlModifier;
    KeyCommand c;
    switch (key) {
    case Qt::Key_Home:
    case Qt::Key_End: {
        const int sign = key == Qt::Key_Home ? -1 : 1;
        // Ctrl takes precedence over Shift: Ctrl with Home or End scrolls dx by −52 or +52, Shift
        // alone scrolls dy by the same amounts, and no modifier jumps to the first or last page.
        if (ctrl) {
            c.action = KeyAction::Scroll;
            c.dx = sign * DEFAULT_SCROLL;
        } else if (shift) {
            c.action = KeyAction::Scroll;
            c.dy = sign * DEFAULT_SCROLL;
        } else {
            c.action = key == Qt::Key_Home ? KeyAction::GoFirstPage : KeyAction::GoLastPage;
        }
        break;
    }
    case Qt::Key_Insert:
    case Qt::Key_C:
        c.action = KeyAction::Copy;
        // Insert and C always give Copy, but report it consumed only when Ctrl is held.
        c.consumed = ctrl;
        break;
    case Qt::Key_A:
        // A is consumed with any modifiers: Ctrl alone gives no action, Shift alone a dx of +52,
        // anything else the previous page.
        c.consumed = true;
        if (onlyCtrl) {
            c.action = KeyAction::None;
        } else if (onlyShift) {
            c.action = KeyAction::Scroll;
            c.dx = DEFAULT_SCROLL;
        } else {
            c.action = KeyAction::PrevPage;
        }
        break;
    case Qt::Key_D:
        // D, W and S scroll only with Shift alone and are consumed then; with other modifiers they
        // give their page or zoom action unconsumed.
        if (onlyShift) {
            c.action = KeyAction::Scroll;
            c.dx = -DEFAULT_SCROLL;
            c.consumed = true;
        } else {
            c.action = KeyAction::NextPage;
        }
        break;
    case Qt::Key_W:
        if (onlyShift) {
            c.action = KeyAction::Scroll;
            c.dy = DEFAULT_SCROLL;
            c.consumed = true;
        } else {
            c.action = KeyAction::ZoomIn;
        }
        break;
    case Qt::Key_S:
        if (onlyShift) {
            c.action = KeyAction::Scroll;
            c.dy = -DEFAULT_SCROLL;
            c.consumed = true;
        } else {
            c.action = KeyAction::ZoomOut;
        }
        break;
    // These four keys map with any modifiers and are never reported consumed.
    case Qt::Key_E: c.action = KeyAction::FitPage; break;
    case Qt::Key_Q: c.action = KeyAction::FitWidth; break;
    case Qt::Key_H: c.action = KeyAction::HandToolOn; break;
    case Qt::Key_G: c.action = KeyAction::HandToolOff; break;
    default: break;
    }
    return c;
}

QString FormatHitRecord(const HitRecord &hit) {
    // One substitution pass: a searched text holding "%1" must come out as it went in.
    return QStringLiteral("%1@%2@%3@%4\r\n")
        .arg(hit.text, QString::number(hit.page), QString::number(hit.start), QString::number(hit.length));
}

// Trailing CR and LF are stripped, the last three fields are read as numbers and the rest rejoined
// with "@", so "a@b@3@10@4\r\n" gives text "a@b", page 3, start 10, length 4. An empty text
// ("@1@2@3") is accepted.
bool ParseHitRecord(const QString &record, HitRecord &hit) {
    QString line = record;
    while (line.endsWith(u'\n') || line.endsWith(u'\r'))
        line.chop(1);
    // The searched text may itself hold "@": the numbers are the last three fields.
    QStringList parts = line.split(u'@');
    if (parts.size() < 4)
        return false;
    bool ok1 = false, ok2 = false, ok3 = false;
    const int len = parts.takeLast().toInt(&ok3);
    const int start = parts.takeLast().toInt(&ok2);
    const int page = parts.takeLast().toInt(&ok1);
    if (!ok1 || !ok2 || !ok3)
        return false;
    // hit is written only on success; a failed read leaves it as it was.
    hit = {parts.join(u'@'), page, start, len};
    return true;
}

QString FormatProperty(const QString &name, const QString &value) {
    // An entry without a value yields empty text; entries with one end in a bare CR, not CR LF.
    if (value.isEmpty())
        return {};
    return name + QStringLiteral(": ") + value + QChar(13);
}

} // namespace pdfview
