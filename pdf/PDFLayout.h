#pragma once
// Geometry and input tables of the PDF view, free of widgets so that they can be
// checked without a window: page layout, scroll ranges, zoom bounds and fitting,
// page offsets, the wheel and key tables and the search hit record.

#include "PDFium.h"

#include <QPoint>
#include <QRect>
#include <QString>
#include <Qt>

#include <vector>

namespace pdfview {

// Gap in pixels above the first page and between pages; left margin of the widest page.
constexpr int PAGE_MARGIN = 5;
constexpr float MIN_ZOOM = 0.65f;
constexpr float MAX_ZOOM = 6400.0f;
// Zoom in percent below which wheel and key zooming do not go.
constexpr int DEFAULT_WIDTH = 100;
// Step in pixels of key scrolling.
constexpr int DEFAULT_SCROLL = 52;
// Zoom step of the W and S keys.
constexpr int KEY_ZOOM_STEP = 12;
// Search-hit placement after ShowSelection scrolled it into view.
constexpr int SHOW_HIT_LEFT = 129;
constexpr int SHOW_HIT_TOP = 292;

enum TZoomMode { zmCustom = 0, zmActualSize = 1, zmPageLevel = 2, zmPageWidth = 3 };

// Round to nearest, halves to even; saturates at the int range (NaN gives 0).
int RoundEven(double v);

// Largest page side, in points, that the view lays out; a larger page (a damaged or
// hostile file may claim 2^31 points) is shown reduced to it.
constexpr float MAX_PAGE_POINTS = 1000000.0f;
// Pixel coordinates and sizes of the layout stay within +-MAX_COORD, so that sums of
// two of them (a rectangle's far edge) never overflow an int.
constexpr int MAX_COORD = 1 << 29;

// Clamps a page size for layout: sides above MAX_PAGE_POINTS (or not finite) shrink
// to it, keeping the page's proportions where they are known; negative sides become 0.
// True when the page had to shrink.
bool ClampPageSize(TPointsSizeF &size);

// Zoom clamped to [0.65, 6400].
float ClampZoom(float zoom);

// Pixels per point (single precision), for zoom in percent and pixels per inch.
float ScaleToScreen(float zoom, int pixelsPerInch);

// Sizes of all pages and the enclosing size (widest page, sum of heights).
struct DocGeometry {
    std::vector<TPointsSizeF> pages;
    TPointsSize total;

    int count() const { return int(pages.size()); }
    void recompute();
};

// Scroll ranges (content size in pixels) for the document at the given scale.
QSize ScrollRange(const DocGeometry &doc, float scale);

struct ViewState {
    float zoom = 100;
    int pixelsPerInch = 96;
    int hpos = 0;
    int vpos = 0;
    QSize client;

    double scale() const { return double(zoom) / 100.0 * pixelsPerInch / 72.0; }
};

// Rectangle of page index on screen for the given state: pages stacked with
// margins, centred horizontally, a page narrower than the window centred in it.
QRect PageRect(const DocGeometry &doc, const ViewState &view, int index);

struct PlacedPage {
    int index;
    QRect rect;
};

// Pages of the layout pass that intersect the client area, in order; the pass
// stops at the first page that starts below the client area.
std::vector<PlacedPage> LayoutVisiblePages(const DocGeometry &doc, const ViewState &view);

// Zoom that fits the page whole, or its width, in the client area (percent).
float PageLevelZoom(const TPointsSizeF &page, QSize client, int pixelsPerInch);
float PageWidthZoom(const TPointsSizeF &page, QSize client, int pixelsPerInch);

// Vertical scroll position that brings page index's top margin to the top.
int GetPageY(const DocGeometry &doc, int index, float scale);
// The same with the height sum kept in single precision.
int GetPageTop(const DocGeometry &doc, int index, float scale);

// Wheel divisors for a document of one page or of more pages.
struct WheelDivisors {
    int zoom;
    int delta;
    int x;
    int y;
};
constexpr WheelDivisors WHEEL_ONE_PAGE{17, 119, 14, 17};
constexpr WheelDivisors WHEEL_MANY_PAGES{119, 21, 41, 9};
WheelDivisors WheelDivisorsFor(int pageCount);

// Zoom change and scroll offsets of one plain wheel event (no modifier).
struct WheelStep {
    int zoomDelta;
    int dx;
    int dy;
};
WheelStep ComputeWheelStep(int wheelDelta, QPoint mousePos, const WheelDivisors &div);

enum class KeyAction {
    None,
    Scroll,        // by (dx, dy)
    GoFirstPage,   // vertical position to the first page's top
    GoLastPage,    // vertical position to the last page's top
    Copy,
    PrevPage,
    NextPage,
    ZoomIn,
    ZoomOut,
    FitPage,
    FitWidth,
    HandToolOn,
    HandToolOff,
};

struct KeyCommand {
    KeyAction action = KeyAction::None;
    int dx = 0;
    int dy = 0;
    bool consumed = false;
};

// The view's key table.
KeyCommand MapKey(int key, Qt::KeyboardModifiers modifiers);

// Search hit record: text@page@start@length followed by CR LF; page is 1-based.
struct HitRecord {
    QString text;
    int page = 0;
    int start = 0;
    int length = 0;
};
QString FormatHitRecord(const HitRecord &hit);
// Reads a record; false when it does not have four fields with numbers in the last three.
bool ParseHitRecord(const QString &record, HitRecord &hit);

// "Name: value\r" for a metadata entry, or an empty text without value.
QString FormatProperty(const QString &name, const QString &value);

} // namespace pdfview
