#pragma once
// Interfaces of the PDF library. The view frame, the print layout and the tools
// talk to documents only through these; the implementation lives in pdf/mupdf/
// and is the only code that sees the rendering library's own types.

#include <QRect>

#include <cstdint>
#include <functional>
#include <memory>

class QPainter;

constexpr int PDFIUM_VERSION = 3;

// Error codes: every integer result of the interfaces is one of these, 0 = success.
constexpr int FPDF_ERR_SUCCESS = 0;
constexpr int FPDF_ERR_UNKNOWN = 1;
constexpr int FPDF_ERR_FILE = 2;
constexpr int FPDF_ERR_FORMAT = 3;
constexpr int FPDF_ERR_PASSWORD = 4;
constexpr int FPDF_ERR_SECURITY = 5;
constexpr int FPDF_ERR_PAGE = 6;

// Render flags.
constexpr int FPDF_ANNOT = 1;
constexpr int FPDF_GRAYSCALE = 8;
// Draw what is ready and render the rest in the background (see SetRenderCallback);
// without it (printing, images) Render always draws everything.
constexpr int FPDF_BACKGROUND = 0x10000;

// Annotation subtypes (PDF 1.7 order, 0 = unknown).
constexpr int FPDF_ANNOT_UNKNOWN = 0;
constexpr int FPDF_ANNOT_TEXT = 1;
constexpr int FPDF_ANNOT_LINK = 2;
constexpr int FPDF_ANNOT_POPUP = 16;
constexpr int FPDF_ANNOT_WIDGET = 20;

// A point in page space (points, 1/72 inch). Page space has its origin at the
// top-left corner of the page as displayed (its own /Rotate applied), y down.
struct TPointsSize {
    double cx = 0;
    double cy = 0;
};

// A page size in points.
struct TPointsSizeF {
    float cx = 0;
    float cy = 0;
};

struct TRectD {
    double Left = 0;
    double Top = 0;
    double Right = 0;
    double Bottom = 0;
};

class IPDFBitmap;
class IPDFAnnotation;
class IPDFSearchText;
class IPDFText;
class IPDFPage;
class IPDFium;

using IPDFBitmapPtr = std::shared_ptr<IPDFBitmap>;
using IPDFAnnotationPtr = std::shared_ptr<IPDFAnnotation>;
using IPDFSearchTextPtr = std::shared_ptr<IPDFSearchText>;
using IPDFTextPtr = std::shared_ptr<IPDFText>;
using IPDFPagePtr = std::shared_ptr<IPDFPage>;
using IPDFiumPtr = std::shared_ptr<IPDFium>;

// An off-screen rendering of (part of) a page.
class IPDFBitmap {
public:
    virtual ~IPDFBitmap() = default;
    // Draws the bitmap with its top-left corner at (x, y) in the painter's coordinates.
    virtual void Draw(QPainter *dc, int x, int y) = 0;
    virtual QSize Size() const = 0;
};

class IPDFAnnotation {
public:
    virtual ~IPDFAnnotation() = default;
    virtual int GetSubtype() = 0;
};

// A running search over one page's text.
class IPDFSearchText {
public:
    virtual ~IPDFSearchText() = default;
    // True when a further hit was found after (FindNext) or before (FindPrev) the current one.
    virtual bool FindNext() = 0;
    virtual bool FindPrev() = 0;
    // Character index and length of the current hit; (0, 0) when there is none.
    virtual void GetPosition(int &start, int &count) = 0;
};

// The text layer of a page: a sequence of UTF-16 code units, each with a box.
// Line breaks are included as '\n' characters without a box.
class IPDFText {
public:
    virtual ~IPDFText() = default;
    virtual int CharCount() = 0;
    // Writes up to count characters from start into buffer, then a zero; returns the
    // number of characters written (without the zero). buffer holds count + 1 units.
    virtual int GetText(int start, int count, char16_t *buffer) = 0;
    // Index of the character at or within tolerance points of pos; negative when none.
    virtual int CharIndexAtPos(const TPointsSize &pos, double tolerance) = 0;
    // Number of rectangles covering count characters from start (one per line run);
    // the rectangles are then read with GetRect.
    virtual int GetRectCount(int start, int count) = 0;
    virtual bool GetRect(int index, TRectD &rect) = 0;
    // Case-insensitive search (flags 0) for the zero-terminated text, starting at
    // character start, or from the end when start is -1.
    virtual int Search(const char16_t *text, int flags, int start, IPDFSearchTextPtr &search) = 0;
};

class IPDFPage {
public:
    virtual ~IPDFPage() = default;
    // Renders the page so that it fills rect (in the painter's coordinates), turned
    // by rotation quarter turns clockwise. Only the part inside the painter's device
    // and clip is rasterised, at the device's pixel ratio.
    virtual int Render(QPainter *dc, const QRect &rect, int rotation, int flags) = 0;
    virtual int GetAnnotationCount() = 0;
    virtual int GetAnnotation(int index, IPDFAnnotationPtr &annotation) = 0;
    // text is null (and the result FPDF_ERR_PAGE) when the page has no text layer.
    virtual int GetText(IPDFTextPtr &text) = 0;
    // Conversions between a device point and page space, for the page laid out on pageRect.
    virtual void DeviceToPage(const QRect &pageRect, int x, int y, double &px, double &py) = 0;
    virtual void PageToDevice(const QRect &pageRect, double px, double py, int &x, int &y) = 0;
    // The page's own rotation: 0, 1, 2 or 3 quarter turns.
    virtual int GetRotation() = 0;
    // Renders the part viewRect of the page laid out on pageRect into a bitmap whose
    // origin is viewRect's top-left corner.
    virtual int GetBitmap(const QRect &pageRect, const QRect &viewRect, int rotation, int flags,
                          IPDFBitmapPtr &bitmap) = 0;
};

class IPDFium {
public:
    virtual ~IPDFium() = default;
    virtual void CloseDocument() = 0;
    // file name and password are UTF-8; an empty password for none.
    virtual int LoadFromFile(const char *fileName, const char *password) = 0;
    // The block is copied: the caller may free it when the call returns.
    virtual int LoadFromMemory(const void *data, std::int64_t size, const char *password) = 0;
    virtual int GetPageCount() = 0;
    virtual int GetPageSize(int index, TPointsSizeF &size) = 0;
    virtual int GetPage(int index, IPDFPagePtr &page) = 0;
    // Metadata entry tag ("Title", "Author", ...) as UTF-16. Returns the bytes needed
    // including the final zero; writes into buffer when it is large enough.
    virtual int GetMetaText(const char *tag, char16_t *buffer, int bytes) = 0;

    // Background rendering. With a callback set, Render calls that pass
    // FPDF_BACKGROUND leave out the parts not rendered yet, which are rendered on
    // another thread; ready is called - from that thread - as they become available,
    // and the caller then paints again. Without a callback every Render is complete.
    virtual void SetRenderCallback(std::function<void()> ready) { (void)ready; }
    // Renders queued or running in the background.
    virtual int PendingRenders() { return 0; }
};

// Makes a library object for the given interface version. 0 on success.
int PDF_Create(int version, IPDFiumPtr &pdf);
