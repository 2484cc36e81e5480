// The PDF library interfaces implemented over MuPDF.
//
// Rules of this file: every MuPDF call runs inside fz_try/fz_catch and failures
// become the interface's error codes here; no MuPDF type leaves this folder.
// fz_try is setjmp based, so the protected blocks hold only plain C calls and
// variables; C++ objects are built outside them.

#include "MuPDFEngine.h"

#include "../PDFium.h"

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <deque>
#include <functional>
#include <thread>
#include <cmath>
#include <list>
#include <mutex>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include <sys/mman.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#endif

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

namespace {

// Loads a page and its bounds; null (and empty bounds) when MuPDF fails.
fz_page *loadPage(fz_context *ctx, fz_document *doc, int index, fz_rect *bounds);

constexpr int kTile = 256;
constexpr int kBandTiles = 8; // rows of tiles rasterised in one pass
constexpr int kPreviewSide = 400; // longest side of a page preview in pixels
constexpr size_t kBandPixels = (16u << 20) / 3; // pixels per band of a render too large for the tile cache
constexpr size_t kScratchBytes = 32u << 20; // raster memory kept per thread (a band 4096 pixels wide)
constexpr qint64 kDirectBytes = 48 << 20;   // larger renders bypass the tile cache
constexpr size_t kStoreBytes = 96u << 20;

// ---------------------------------------------------------------------------------
// Context: one MuPDF context per library object, with the locks MuPDF asks for so
// that clones may be used from other threads.

struct Locks {
    std::mutex m[FZ_LOCK_MAX];
    static void lock(void *user, int lock) { static_cast<Locks *>(user)->m[lock].lock(); }
    static void unlock(void *user, int lock) { static_cast<Locks *>(user)->m[lock].unlock(); }
};

void quietMessage(void *, const char *) {}

// Rendered tiles, least recently used first out, bounded in bytes. Shared by the
// GUI thread and the render worker.
class TileCache {
public:
    struct Key {
        quint64 doc;
        int page, w, h, rotation, flags, tx, ty;
        bool operator==(const Key &o) const {
            return doc == o.doc && page == o.page && w == o.w && h == o.h && rotation == o.rotation &&
                   flags == o.flags && tx == o.tx && ty == o.ty;
        }
    };
    struct KeyHash {
        size_t operator()(const Key &k) const {
            size_t h = std::hash<quint64>()(k.doc);
            for (int v : {k.page, k.w, k.h, k.rotation, k.flags, k.tx, k.ty})
                h = h * 1000003u ^ std::hash<int>()(v);
            return h;
        }
    };

    explicit TileCache(size_t budget) : m_budget(budget) {}

    // Copies the tile into out (a shallow, shared copy) when present.
    bool get(const Key &k, QImage *out) {
        std::lock_guard<std::mutex> g(m_mutex);
        auto it = m_map.find(k);
        if (it == m_map.end())
            return false;
        m_lru.splice(m_lru.end(), m_lru, it->second);
        if (out)
            *out = it->second->second;
        return true;
    }
    void insert(const Key &k, QImage img) {
        std::lock_guard<std::mutex> g(m_mutex);
        if (m_map.count(k))
            return;
        m_bytes += size_t(img.sizeInBytes());
        m_lru.emplace_back(k, std::move(img));
        m_map[k] = std::prev(m_lru.end());
        while (m_bytes > m_budget && m_lru.size() > 1) {
            auto &front = m_lru.front();
            m_bytes -= size_t(front.second.sizeInBytes());
            m_map.erase(front.first);
            m_lru.pop_front();
        }
    }
    void dropDocument(quint64 doc) {
        std::lock_guard<std::mutex> g(m_mutex);
        for (auto it = m_lru.begin(); it != m_lru.end();) {
            if (it->first.doc == doc) {
                m_bytes -= size_t(it->second.sizeInBytes());
                m_map.erase(it->first);
                it = m_lru.erase(it);
            } else {
                ++it;
            }
        }
    }

private:
    std::mutex m_mutex;
    size_t m_budget;
    size_t m_bytes = 0;
    std::list<std::pair<Key, QImage>> m_lru;
    std::unordered_map<Key, std::list<std::pair<Key, QImage>>::iterator, KeyHash> m_map;
};

struct Engine {
    Locks locks;
    fz_locks_context lockCtx{};
    fz_context *ctx = nullptr;
    TileCache tiles{64u << 20};

    // Background rendering: when a callback is set, missing tiles are rendered by a
    // worker and the callback runs (on the worker's thread) as they become ready.
    std::mutex callbackMutex;
    std::function<void()> callback;
    std::atomic<bool> async{false};

    void setCallback(std::function<void()> f) {
        std::lock_guard<std::mutex> g(callbackMutex);
        callback = std::move(f);
        async = bool(callback);
    }
    void notify() {
        std::lock_guard<std::mutex> g(callbackMutex);
        if (callback)
            callback();
    }

    Engine() {
        lockCtx.user = &locks;
        lockCtx.lock = &Locks::lock;
        lockCtx.unlock = &Locks::unlock;
        ctx = fz_new_context(nullptr, &lockCtx, kStoreBytes);
        if (!ctx)
            return;
        fz_set_error_callback(ctx, &quietMessage, nullptr);
        fz_set_warning_callback(ctx, &quietMessage, nullptr);
        fz_try(ctx) { fz_register_document_handlers(ctx); }
        fz_catch(ctx) {
            fz_drop_context(ctx);
            ctx = nullptr;
        }
    }
    ~Engine() {
        if (ctx)
            fz_drop_context(ctx);
    }
};

std::atomic<quint64> g_docSerial{0};

// Matrix from page space (bounds) to a pixel space of pixW x pixH, turned clockwise
// by rotation quarter turns.
fz_matrix pageToPixels(fz_rect b, int rotation, double pixW, double pixH) {
    double w = b.x1 - b.x0, h = b.y1 - b.y0;
    fz_matrix m = fz_translate(-b.x0, -b.y0);
    switch (rotation & 3) {
    case 1:
        m = fz_concat(m, fz_rotate(90));
        m = fz_concat(m, fz_translate(float(h), 0));
        std::swap(w, h);
        break;
    case 2:
        m = fz_concat(m, fz_rotate(180));
        m = fz_concat(m, fz_translate(float(w), float(h)));
        break;
    case 3:
        m = fz_concat(m, fz_rotate(270));
        m = fz_concat(m, fz_translate(0, float(w)));
        std::swap(w, h);
        break;
    default:
        break;
    }
    if (w <= 0 || h <= 0)
        return m;
    return fz_concat(m, fz_scale(float(pixW / w), float(pixH / h)));
}

int authenticate(fz_context *ctx, fz_document *doc, const char *pw1, const char *pw2) {
    volatile int ok = 0;
    fz_try(ctx) {
        ok = fz_authenticate_password(ctx, doc, pw1);
        if (!ok && pw2 && pw2[0])
            ok = fz_authenticate_password(ctx, doc, pw2);
    }
    fz_catch(ctx) { ok = 0; }
    return ok;
}

// Opens a PDF from bytes that stay alive as long as the document; null on failure.
fz_document *openFromMemory(fz_context *ctx, const QByteArray &data) {
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(data.constData());
    const size_t len = size_t(data.size());
    fz_stream *volatile stm = nullptr;
    fz_document *volatile doc = nullptr;
    fz_try(ctx) {
        stm = fz_open_memory(ctx, bytes, len);
        doc = fz_open_document_with_stream(ctx, "application/pdf", stm);
    }
    fz_always(ctx) { fz_drop_stream(ctx, stm); }
    fz_catch(ctx) { doc = nullptr; }
    return doc;
}

// Records a page into a display list: its contents, or its annotations and form
// fields. A content stream that breaks part way keeps what was drawn before.
fz_display_list *recordList(fz_context *ctx, fz_page *page, fz_rect bounds, bool annots) {
    fz_display_list *volatile list = nullptr;
    fz_device *volatile dev = nullptr;
    fz_try(ctx) {
        list = fz_new_display_list(ctx, bounds);
        dev = fz_new_list_device(ctx, list);
        if (annots) {
            fz_run_page_annots(ctx, page, dev, fz_identity, nullptr);
            fz_run_page_widgets(ctx, page, dev, fz_identity, nullptr);
        } else {
            fz_run_page_contents(ctx, page, dev, fz_identity, nullptr);
        }
        fz_close_device(ctx, dev);
    }
    fz_always(ctx) { fz_drop_device(ctx, dev); }
    fz_catch(ctx) {}
    return list;
}

// Pages are rasterised straight into 32-bit memory laid out as QImage::Format_RGB32
// (and its premultiplied ARGB sibling): MuPDF's BGR with alpha, byte for byte, on a
// little-endian machine. Nothing is converted per pixel between MuPDF and the screen.
#if Q_BYTE_ORDER != Q_LITTLE_ENDIAN
#error "32-bit rasters are written in little-endian BGRA order"
#endif

// Rows of width pixels, bytesPerPixel bytes each, set to white (opaque for 32-bit).
void fillWhite(uchar *bits, qsizetype stride, int width, int height, int bytesPerPixel) {
    for (int y = 0; y < height; ++y)
        std::memset(bits + y * stride, 0xFF, size_t(width) * size_t(bytesPerPixel));
}

// How MuPDF writes a raster. Bgr is the painter's order. A page with transparency
// is drawn by MuPDF inside a page-wide group, usually in DeviceRGB, and a group in
// another order than the raster's is converted pixel by pixel when it ends (slowly:
// it took a third of such a page's time); such pages are drawn in Rgb order, and
// red and blue swapped afterwards in one cheap pass. A page that blends colours
// (a group with a blend mode other than Normal, such as a highlight's Multiply) is
// drawn Opaque: RGB without alpha, widened to 32 bits after, because MuPDF's blend
// with a destination that has alpha rounds differently (one level here and there).
enum class Order { Bgr, Rgb, Opaque, Gray };

bool drawsInRgb(fz_context *ctx, fz_page *page) {
    volatile int rgb = 0;
    fz_try(ctx) {
        pdf_page *pp = pdf_page_from_fz_page(ctx, page);
        rgb = pp && pp->transparency;
    }
    fz_catch(ctx) { rgb = 0; }
    return rgb != 0;
}

// A device that draws nothing and notes whether the list showed it what it looks for.
struct ListProbe {
    fz_device super;
    int found;
};

void probeFound(fz_device *dev) { reinterpret_cast<ListProbe *>(dev)->found = 1; }

// Runs list through a ListProbe whose hooks setup installs; whenInDoubt is the answer
// for a list that cannot be run.
template <typename Setup>
bool probeList(fz_context *ctx, fz_display_list *list, Setup setup, bool whenInDoubt) {
    if (!list)
        return false;
    fz_device *volatile dev = nullptr;
    volatile int found = whenInDoubt;
    fz_try(ctx) {
        ListProbe *probe = fz_new_derived_device(ctx, ListProbe);
        dev = &probe->super;
        setup(probe->super);
        fz_run_display_list(ctx, list, dev, fz_identity, fz_infinite_rect, nullptr);
        fz_close_device(ctx, dev);
        found = probe->found;
    }
    fz_always(ctx) { fz_drop_device(ctx, dev); }
    fz_catch(ctx) { found = whenInDoubt; }
    return found != 0;
}

// Whether a display list holds a group that blends (a blend mode other than Normal,
// or a knockout group).
bool listBlends(fz_context *ctx, fz_display_list *list) {
    return probeList(
        ctx, list,
        [](fz_device &d) {
            d.begin_group = [](fz_context *, fz_device *dev, fz_rect, fz_colorspace *, int, int knockout, int blendmode,
                               float) {
                if (blendmode != FZ_BLEND_NORMAL || knockout)
                    probeFound(dev);
            };
        },
        false);
}

// Whether a display list draws anything whose pixels depend on the rectangle a pass
// covers: images and image masks (decoded and scaled for the part in the pass),
// shadings and tiled patterns. A list without them comes out the same in a pass of
// any width, so it can be drawn at the exact width of its target. A list that cannot
// be probed keeps the rounded passes.
bool listDependsOnArea(fz_context *ctx, fz_display_list *list) {
    return probeList(
        ctx, list,
        [](fz_device &d) {
            d.fill_shade = [](fz_context *, fz_device *dev, fz_shade *, fz_matrix, float, fz_color_params) {
                probeFound(dev);
            };
            d.fill_image = [](fz_context *, fz_device *dev, fz_image *, fz_matrix, float, fz_color_params) {
                probeFound(dev);
            };
            d.fill_image_mask = [](fz_context *, fz_device *dev, fz_image *, fz_matrix, fz_colorspace *, const float *,
                                   float, fz_color_params) { probeFound(dev); };
            d.clip_image_mask = [](fz_context *, fz_device *dev, fz_image *, fz_matrix, fz_rect) { probeFound(dev); };
            d.begin_tile = [](fz_context *, fz_device *dev, fz_rect, fz_rect, float, float, fz_matrix, int) {
                probeFound(dev);
                return 0;
            };
        },
        true);
}

// The order a page is drawn in: contentsBlend and annotsBlend say whether its lists
// blend (-1: not probed yet; they are probed here, only for pages with transparency).
Order pageOrder(fz_context *ctx, bool gray, bool transparency, fz_display_list *contents, fz_display_list *annots,
                int &contentsBlend, int &annotsBlend) {
    if (gray)
        return Order::Gray;
    if (!transparency)
        return Order::Bgr;
    if (contentsBlend < 0 && contents)
        contentsBlend = listBlends(ctx, contents);
    if (annotsBlend < 0 && annots)
        annotsBlend = listBlends(ctx, annots);
    return contentsBlend > 0 || (annots && annotsBlend > 0) ? Order::Opaque : Order::Rgb;
}

void swapRedBlue(uchar *bits, qsizetype stride, int width, int height) {
    for (int y = 0; y < height; ++y) {
        auto *p = reinterpret_cast<quint32 *>(bits + y * stride);
        int x = 0;
#ifdef __SSE2__
        const __m128i keep = _mm_set1_epi32(int(0xFF00FF00u)), low = _mm_set1_epi32(0xFF);
        for (; x + 4 <= width; x += 4) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + x));
            const __m128i r = _mm_or_si128(_mm_and_si128(v, keep),
                                           _mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, 16), low),
                                                        _mm_slli_epi32(_mm_and_si128(v, low), 16)));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(p + x), r);
        }
#endif
        for (; x < width; ++x) {
            const quint32 v = p[x];
            p[x] = (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
        }
    }
}

// Draws the page's display lists into memory that covers bbox of the page's pixel
// space (pixW x pixH) and already holds white: 32-bit pixels in the painter's order,
// or one grey byte per pixel. A content stream that fails part way keeps what was
// drawn before.
void drawLists(fz_context *ctx, fz_display_list *contents, fz_display_list *annotList, fz_rect bounds, int pixW,
               int pixH, int rotation, const QRect &bbox, uchar *bits, qsizetype stride, Order order,
               fz_cookie *cookie) {
    if (!contents || bbox.isEmpty())
        return;
    const fz_matrix ctm = pageToPixels(bounds, rotation, pixW, pixH);
    const fz_rect area = fz_make_rect(float(bbox.left()), float(bbox.top()), float(bbox.left() + bbox.width()),
                                      float(bbox.top() + bbox.height()));
    const int w = bbox.width(), h = bbox.height(), x = bbox.left(), y = bbox.top();
    fz_pixmap *volatile pix = nullptr;
    fz_device *volatile dev = nullptr;
    fz_try(ctx) {
        if (order == Order::Gray)
            pix = fz_new_pixmap_with_data(ctx, fz_device_gray(ctx), w, h, nullptr, 0, int(stride), bits);
        else if (order == Order::Opaque)
            pix = fz_new_pixmap_with_data(ctx, fz_device_rgb(ctx), w, h, nullptr, 0, int(stride), bits);
        else
            pix = fz_new_pixmap_with_data(ctx, order == Order::Rgb ? fz_device_rgb(ctx) : fz_device_bgr(ctx), w, h,
                                          nullptr, 1, int(stride), bits);
        pix->x = x; // the memory's place in the page's pixel space
        pix->y = y;
        dev = fz_new_draw_device(ctx, fz_identity, pix);
        fz_run_display_list(ctx, contents, dev, ctm, area, cookie);
        if (annotList)
            fz_run_display_list(ctx, annotList, dev, ctm, area, cookie);
        fz_close_device(ctx, dev);
    }
    fz_always(ctx) {
        fz_drop_device(ctx, dev);
        fz_drop_pixmap(ctx, pix);
    }
    fz_catch(ctx) {
        // Keep whatever was drawn before the failure.
    }
    if (order == Order::Rgb)
        swapRedBlue(bits, stride, w, h);
}

// This thread's raster memory, reused from band to band so that each band does not
// fault in fresh pages; null when the band is too large to keep around. It is
// reserved whole at the first use and never cleared (every pass fills what it
// draws on); the kernel is asked for huge pages, so that a band faults in a few
// 2 MiB pages instead of thousands of small ones. Only what is touched is resident.
uchar *scratchRaster(size_t bytes) {
    struct Memory {
        void *p = nullptr;
        ~Memory() { std::free(p); }
    };
    thread_local Memory memory;
    if (bytes > kScratchBytes)
        return nullptr;
    if (!memory.p) {
        constexpr size_t kHuge = 2u << 20;
        static_assert(kScratchBytes % kHuge == 0);
        if (posix_memalign(&memory.p, kHuge, kScratchBytes) != 0) {
            memory.p = nullptr;
            return nullptr;
        }
        madvise(memory.p, kScratchBytes, MADV_HUGEPAGE);
    }
    return static_cast<uchar *>(memory.p);
}

// Widens rows of 24-bit RGB to the painter's 32-bit pixels.
void widenRgbRow(const uchar *f, quint32 *t, int from, int width) {
    f += 3 * from;
    for (int x = from; x < width; ++x, f += 3)
        t[x] = 0xFF000000u | quint32(f[0]) << 16 | quint32(f[1]) << 8 | f[2];
}

#if defined(__x86_64__) || defined(__i386__)
// Four pixels a step: one shuffle puts each pixel's bytes in the painter's order. A
// step reads 16 bytes, so the last pixels of a row are left to the plain loop.
__attribute__((target("ssse3"))) void widenRgbSsse3(const uchar *from, qsizetype fromStride, uchar *to,
                                                    qsizetype toStride, int width, int height) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    const __m128i opaque = _mm_set1_epi32(int(0xFF000000u));
    for (int y = 0; y < height; ++y) {
        const uchar *f = from + y * fromStride;
        auto *t = reinterpret_cast<quint32 *>(to + y * toStride);
        int x = 0;
        for (; x + 6 <= width; x += 4) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(f + 3 * x));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(t + x), _mm_or_si128(_mm_shuffle_epi8(v, order), opaque));
        }
        widenRgbRow(f, t, x, width);
    }
}
#endif

void widenRgb(const uchar *from, qsizetype fromStride, uchar *to, qsizetype toStride, int width, int height) {
#if defined(__x86_64__) || defined(__i386__)
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3) {
        widenRgbSsse3(from, fromStride, to, toStride, width, height);
        return;
    }
#endif
    for (int y = 0; y < height; ++y)
        widenRgbRow(from + y * fromStride, reinterpret_cast<quint32 *>(to + y * toStride), 0, width);
}

// MuPDF's pixels depend a little on the rectangle a pass draws (anti-aliasing at
// its edges, the part of an image decoded and scaled). Passes keep the rectangles
// they have always had: a whole number of 32-bit words of grey, that is a width
// rounded up to a multiple of four pixels.
int passWidth(int width) { return (width + 3) & ~3; }

// Rasterises the part bbox of the page's pixel space (pixW x pixH) from its display
// lists into out, a Format_RGB32 image. With scratch set, out may be a view of this
// thread's scratch memory (valid until the next call on this thread) and a little
// wider than bbox; otherwise it is an image of its own, exactly bbox's size.
bool rasterise(fz_context *ctx, fz_display_list *contents, fz_display_list *annotList, fz_rect bounds, int pixW,
               int pixH, const QRect &bbox, int rotation, Order order, QImage &out, bool scratch = false,
               fz_cookie *cookie = nullptr) {
    if (bbox.isEmpty() || pixW <= 0 || pixH <= 0)
        return false;
    const int w = passWidth(bbox.width()), h = bbox.height();
    const QRect pass(bbox.left(), bbox.top(), w, h);
    if (order == Order::Gray) {
        // Grey (printing): one byte per pixel from MuPDF, widened once for the painter.
        uchar *memory = scratch ? scratchRaster(size_t(w) * size_t(h)) : nullptr;
        QImage img = memory ? QImage(memory, w, h, w, QImage::Format_Grayscale8)
                            : QImage(w, h, QImage::Format_Grayscale8);
        if (img.isNull())
            return false;
        fillWhite(img.bits(), img.bytesPerLine(), w, h, 1);
        drawLists(ctx, contents, annotList, bounds, pixW, pixH, rotation, pass, img.bits(), img.bytesPerLine(), order,
                  cookie);
        out = img.convertToFormat(QImage::Format_RGB32);
    } else if (order == Order::Opaque) {
        // Pages that blend: RGB without alpha (rare), widened to 32 bits row by row.
        QImage rgb(w, h, QImage::Format_RGB888);
        const qsizetype bpl = qsizetype(w) * 4;
        uchar *memory = scratch ? scratchRaster(size_t(bpl) * size_t(h)) : nullptr;
        QImage img = memory ? QImage(memory, w, h, bpl, QImage::Format_RGB32) : QImage(w, h, QImage::Format_RGB32);
        if (rgb.isNull() || img.isNull())
            return false;
        fillWhite(rgb.bits(), rgb.bytesPerLine(), w, h, 3);
        drawLists(ctx, contents, annotList, bounds, pixW, pixH, rotation, pass, rgb.bits(), rgb.bytesPerLine(), order,
                  cookie);
        widenRgb(rgb.constBits(), rgb.bytesPerLine(), img.bits(), img.bytesPerLine(), w, h);
        out = img;
    } else {
        const qsizetype bpl = qsizetype(w) * 4;
        uchar *memory = scratch ? scratchRaster(size_t(bpl) * size_t(h)) : nullptr;
        QImage img = memory ? QImage(memory, w, h, bpl, QImage::Format_RGB32) : QImage(w, h, QImage::Format_RGB32);
        if (img.isNull())
            return false;
        fillWhite(img.bits(), img.bytesPerLine(), w, h, 4);
        drawLists(ctx, contents, annotList, bounds, pixW, pixH, rotation, pass, img.bits(), img.bytesPerLine(), order,
                  cookie);
        out = img;
    }
    if (!scratch && out.width() != bbox.width())
        out = out.copy(0, 0, bbox.width(), h);
    return !out.isNull();
}

// Tile geometry of one page at one pixel size.
struct TileGrid {
    quint64 doc;
    int page, pixW, pixH, rotation, flags;

    QRect rect(int tx, int ty) const {
        return {tx * kTile, ty * kTile, std::min(kTile, pixW - tx * kTile), std::min(kTile, pixH - ty * kTile)};
    }
    TileCache::Key key(int tx, int ty) const { return {doc, page, pixW, pixH, rotation, flags, tx, ty}; }
    // A small rendering of the whole page, shown scaled while tiles are on their way.
    TileCache::Key previewKey() const { return {doc, page, pixW, pixH, rotation, flags, -1, -1}; }
    TileGrid previewGrid() const {
        const double k = double(kPreviewSide) / std::max(pixW, pixH);
        if (k >= 1)
            return *this;
        return {doc, page, std::max(1, int(pixW * k)), std::max(1, int(pixH * k)), rotation, flags};
    }
    // Tile-aligned union of the tiles of area not in the cache.
    QRect missing(TileCache &cache, const QRect &area) const {
        QRect m;
        if (area.isEmpty())
            return m;
        for (int ty = area.top() / kTile; ty <= area.bottom() / kTile; ++ty)
            for (int tx = area.left() / kTile; tx <= area.right() / kTile; ++tx)
                if (!cache.get(key(tx, ty), nullptr))
                    m |= rect(tx, ty);
        return m;
    }
    // Whether any tile of area is in the cache.
    bool anyCached(TileCache &cache, const QRect &area) const {
        for (int ty = area.top() / kTile; ty <= area.bottom() / kTile; ++ty)
            for (int tx = area.left() / kTile; tx <= area.right() / kTile; ++tx)
                if (cache.get(key(tx, ty), nullptr))
                    return true;
        return false;
    }
    // Cuts a rendered band into tiles and stores those still missing.
    void store(TileCache &cache, const QImage &band, const QRect &bandRect) const {
        for (int ty = bandRect.top() / kTile; ty <= bandRect.bottom() / kTile; ++ty)
            for (int tx = bandRect.left() / kTile; tx <= bandRect.right() / kTile; ++tx) {
                const TileCache::Key k = key(tx, ty);
                if (cache.get(k, nullptr))
                    continue;
                // The band is already in the painter's format: rows are copied, nothing converted.
                cache.insert(k, band.copy(rect(tx, ty).translated(-bandRect.topLeft())));
            }
    }
    // Bands of at most kBandTiles rows covering the tile-aligned area.
    std::vector<QRect> bands(const QRect &area) const {
        std::vector<QRect> out;
        if (area.isEmpty())
            return out;
        const int tx0 = area.left() / kTile, tx1 = area.right() / kTile;
        const int ty0 = area.top() / kTile, ty1 = area.bottom() / kTile;
        for (int by = ty0; by <= ty1; by += kBandTiles)
            out.push_back(rect(tx0, by) | rect(tx1, std::min(ty1, by + kBandTiles - 1)));
        return out;
    }
};

// Rasterises tiles off the GUI thread. It has its own MuPDF context (a clone sharing
// the resource store) and its own document opened on the same bytes, so it never
// touches the objects the GUI thread uses; its display lists are its parse cache.
class RenderWorker {
public:
    struct Request {
        TileGrid grid;
        QRect area;           // page pixel space
        bool preview = false; // the whole page, small, stored under previewKey
    };

    RenderWorker(Engine *eng, QByteArray data, QByteArray password)
        : m_eng(eng), m_data(std::move(data)), m_password(std::move(password)) {
        m_thread = std::thread([this] { run(); });
    }
    ~RenderWorker() {
        {
            std::lock_guard<std::mutex> g(m_mutex);
            m_stop = true;
            m_stopping = true;
            m_cookie.abort = 1; // a band being drawn stops early
        }
        m_cv.notify_all();
        m_thread.join();
    }

    // urgent requests (what is on screen now) go before earlier ones; others after.
    void post(const Request &r, bool urgent) {
        {
            std::lock_guard<std::mutex> g(m_mutex);
            for (auto it = m_queue.begin(); it != m_queue.end(); ++it)
                if (sameGrid(it->grid, r.grid) && it->area == r.area && it->preview == r.preview) {
                    if (!urgent)
                        return;
                    m_queue.erase(it);
                    break;
                }
            if (urgent)
                m_queue.push_front(r);
            else
                m_queue.push_back(r);
            while (m_queue.size() > kMaxQueue)
                m_queue.pop_back(); // the oldest prefetches go first
        }
        m_cv.notify_one();
    }
    int pending() {
        std::lock_guard<std::mutex> g(m_mutex);
        return int(m_queue.size()) + (m_busy ? 1 : 0);
    }

private:
    static constexpr size_t kMaxQueue = 12;
    static constexpr size_t kMaxPages = 6;

    struct PageLists {
        int index;
        fz_page *page = nullptr;
        fz_rect bounds{};
        fz_display_list *contents = nullptr;
        fz_display_list *annots = nullptr;
        bool rgb = false; // has transparency (see Order)
        int contentsBlend = -1, annotsBlend = -1;
    };

    Order orderOf(PageLists &p, bool gray, bool annots) {
        return pageOrder(m_ctx, gray, p.rgb, p.contents, annots ? p.annots : nullptr, p.contentsBlend, p.annotsBlend);
    }

    static bool sameGrid(const TileGrid &a, const TileGrid &b) {
        return a.doc == b.doc && a.page == b.page && a.pixW == b.pixW && a.pixH == b.pixH &&
               a.rotation == b.rotation && a.flags == b.flags;
    }

    void drop(PageLists &p) {
        fz_try(m_ctx) {
            fz_drop_display_list(m_ctx, p.contents);
            fz_drop_display_list(m_ctx, p.annots);
            fz_drop_page(m_ctx, p.page);
        }
        fz_catch(m_ctx) {}
    }

    PageLists *lists(int index, bool annots) {
        for (auto it = m_pages.begin(); it != m_pages.end(); ++it)
            if (it->index == index) {
                m_pages.splice(m_pages.begin(), m_pages, it);
                break;
            }
        if (m_pages.empty() || m_pages.front().index != index) {
            PageLists p;
            p.index = index;
            fz_rect b;
            p.page = loadPageIn(index, &b);
            if (!p.page)
                return nullptr;
            p.bounds = b;
            p.rgb = drawsInRgb(m_ctx, p.page);
            p.contents = recordList(m_ctx, p.page, b, false);
            m_pages.push_front(p);
            while (m_pages.size() > kMaxPages) {
                drop(m_pages.back());
                m_pages.pop_back();
            }
        }
        PageLists &p = m_pages.front();
        if (annots && !p.annots)
            p.annots = recordList(m_ctx, p.page, p.bounds, true);
        return &p;
    }

    fz_page *loadPageIn(int index, fz_rect *bounds) { return loadPage(m_ctx, m_doc, index, bounds); }

    void run() {
        m_ctx = fz_clone_context(m_eng->ctx);
        if (m_ctx) {
            m_doc = openFromMemory(m_ctx, m_data);
            if (m_doc && !m_password.isEmpty()) {
                volatile int needs = 0;
                fz_document *doc = m_doc;
                fz_try(m_ctx) { needs = fz_needs_password(m_ctx, doc); }
                fz_catch(m_ctx) { needs = 0; }
                if (needs) {
                    const QByteArray latin1 = QString::fromUtf8(m_password).toLatin1();
                    authenticate(m_ctx, m_doc, m_password.constData(), latin1.constData());
                }
            }
        }
        for (;;) {
            Request r;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_busy = false;
                m_cv.wait(lock, [this] { return m_stop || !m_queue.empty(); });
                if (m_stop)
                    break;
                r = m_queue.front();
                m_queue.pop_front();
                m_busy = true;
            }
            if (!m_doc)
                continue;
            TileCache &cache = m_eng->tiles;
            const bool annots = (r.grid.flags & FPDF_ANNOT) != 0;
            const bool gray = (r.grid.flags & FPDF_GRAYSCALE) != 0;
            if (r.preview) {
                if (cache.get(r.grid.previewKey(), nullptr))
                    continue;
                PageLists *p = lists(r.grid.page, annots);
                QImage img;
                if (p && rasterise(m_ctx, p->contents, annots ? p->annots : nullptr, p->bounds, r.grid.pixW,
                                   r.grid.pixH, QRect(0, 0, r.grid.pixW, r.grid.pixH), r.grid.rotation,
                                   orderOf(*p, gray, annots), img))
                    cache.insert(r.grid.previewKey(), img);
                m_eng->notify();
                continue;
            }
            const QRect todo = r.grid.missing(cache, r.area);
            if (todo.isEmpty())
                continue;
            PageLists *p = lists(r.grid.page, annots);
            if (!p)
                continue;
            for (const QRect &band : r.grid.bands(todo)) {
                QImage img;
                if (rasterise(m_ctx, p->contents, (r.grid.flags & FPDF_ANNOT) ? p->annots : nullptr, p->bounds,
                              r.grid.pixW, r.grid.pixH, band, r.grid.rotation, orderOf(*p, gray, annots), img, true,
                              &m_cookie) &&
                    !m_stopping)
                    r.grid.store(cache, img, band);
                m_eng->notify();
            }
        }
        for (PageLists &p : m_pages)
            drop(p);
        m_pages.clear();
        if (m_ctx) {
            fz_document *doc = m_doc;
            fz_try(m_ctx) { fz_drop_document(m_ctx, doc); }
            fz_catch(m_ctx) {}
            fz_drop_context(m_ctx);
        }
    }

    Engine *m_eng;
    QByteArray m_data;
    QByteArray m_password;
    fz_context *m_ctx = nullptr;
    fz_document *m_doc = nullptr;
    std::list<PageLists> m_pages;
    fz_cookie m_cookie{}; // lets the owner abort a band in progress
    std::atomic<bool> m_stopping{false};

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<Request> m_queue;
    bool m_stop = false;
    bool m_busy = false;
    std::thread m_thread;
};

// An open document and the bytes it reads lazily from. Page objects share it, so
// the bytes and the MuPDF document live until the last of them is gone.
struct DocState {
    std::shared_ptr<Engine> eng;
    fz_document *doc = nullptr;
    pdf_document *pdf = nullptr;
    QByteArray data;
    QByteArray password;
    quint64 serial = ++g_docSerial;
    std::unique_ptr<RenderWorker> worker; // made at the first background render
    // The page objects the page tree really holds, in page order, each kept.
    pdf_obj **pageObjs = nullptr;
    int pageCount = 0;

    RenderWorker &renderWorker() {
        if (!worker)
            worker = std::make_unique<RenderWorker>(eng.get(), data, password);
        return *worker;
    }

    ~DocState() {
        worker.reset();
        if (pageObjs) {
            for (int i = 0; i < pageCount; ++i)
                pdf_drop_obj(eng->ctx, pageObjs[i]);
            fz_free(eng->ctx, pageObjs);
        }
        if (doc) {
            fz_context *ctx = eng->ctx;
            fz_try(ctx) { fz_drop_document(ctx, doc); }
            fz_catch(ctx) {}
        }
        eng->tiles.dropDocument(serial);
    }
};

int mapAnnotType(int t) {
    switch (t) {
    case PDF_ANNOT_TEXT: return 1;
    case PDF_ANNOT_LINK: return 2;
    case PDF_ANNOT_FREE_TEXT: return 3;
    case PDF_ANNOT_LINE: return 4;
    case PDF_ANNOT_SQUARE: return 5;
    case PDF_ANNOT_CIRCLE: return 6;
    case PDF_ANNOT_POLYGON: return 7;
    case PDF_ANNOT_POLY_LINE: return 8;
    case PDF_ANNOT_HIGHLIGHT: return 9;
    case PDF_ANNOT_UNDERLINE: return 10;
    case PDF_ANNOT_SQUIGGLY: return 11;
    case PDF_ANNOT_STRIKE_OUT: return 12;
    case PDF_ANNOT_STAMP: return 13;
    case PDF_ANNOT_CARET: return 14;
    case PDF_ANNOT_INK: return 15;
    case PDF_ANNOT_POPUP: return 16;
    case PDF_ANNOT_FILE_ATTACHMENT: return 17;
    case PDF_ANNOT_SOUND: return 18;
    case PDF_ANNOT_MOVIE: return 19;
    case PDF_ANNOT_WIDGET: return 20;
    case PDF_ANNOT_SCREEN: return 21;
    case PDF_ANNOT_PRINTER_MARK: return 22;
    case PDF_ANNOT_TRAP_NET: return 23;
    case PDF_ANNOT_WATERMARK: return 24;
    case PDF_ANNOT_3D: return 25;
    case PDF_ANNOT_RICH_MEDIA: return 26;
    case PDF_ANNOT_REDACT: return 28;
    default: return 0;
    }
}

// ---------------------------------------------------------------------------------

class MuBitmap final : public IPDFBitmap {
public:
    explicit MuBitmap(QImage img) : m_img(std::move(img)) {}
    void Draw(QPainter *dc, int x, int y) override {
        if (dc)
            dc->drawImage(QPoint(x, y), m_img);
    }
    QSize Size() const override { return m_img.size(); }

private:
    QImage m_img;
};

class MuAnnotation final : public IPDFAnnotation {
public:
    explicit MuAnnotation(int subtype) : m_subtype(subtype) {}
    int GetSubtype() override { return m_subtype; }

private:
    int m_subtype;
};

// Text layer: characters with boxes, flattened from MuPDF's structured text.
class MuText final : public IPDFText, public std::enable_shared_from_this<MuText> {
public:
    std::u16string text;    // the characters
    std::u16string folded;  // case-folded copy for searching (same length)
    std::vector<fz_rect> boxes;
    std::vector<int> lines; // line number per character
    std::vector<TRectD> rects;

    int CharCount() override { return int(text.size()); }

    int GetText(int start, int count, char16_t *buffer) override {
        if (!buffer)
            return 0;
        const int n = int(text.size());
        if (start < 0 || count <= 0 || start >= n) {
            buffer[0] = 0;
            return 0;
        }
        count = std::min(count, n - start);
        std::copy_n(text.data() + start, count, buffer);
        buffer[count] = 0;
        return count;
    }

    int CharIndexAtPos(const TPointsSize &pos, double tolerance) override {
        int best = -1;
        double bestDist = tolerance;
        const float x = float(pos.cx), y = float(pos.cy);
        for (size_t i = 0; i < boxes.size(); ++i) {
            const fz_rect &r = boxes[i];
            if (fz_is_empty_rect(r))
                continue;
            if (x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1)
                return int(i);
            const double dx = x < r.x0 ? r.x0 - x : (x > r.x1 ? x - r.x1 : 0);
            const double dy = y < r.y0 ? r.y0 - y : (y > r.y1 ? y - r.y1 : 0);
            const double d = std::max(dx, dy);
            if (d <= bestDist) {
                bestDist = d;
                best = int(i);
            }
        }
        return best;
    }

    int GetRectCount(int start, int count) override {
        rects.clear();
        const int n = int(text.size());
        if (start < 0)
            start = 0;
        const int stop = count < 0 ? n : std::min(n, start + count);
        int curLine = -1;
        fz_rect cur = fz_empty_rect;
        auto flush = [&] {
            if (!fz_is_empty_rect(cur))
                rects.push_back({cur.x0, cur.y0, cur.x1, cur.y1});
            cur = fz_empty_rect;
        };
        for (int i = start; i < stop; ++i) {
            if (fz_is_empty_rect(boxes[i]))
                continue;
            if (lines[i] != curLine) {
                flush();
                curLine = lines[i];
            }
            cur = fz_union_rect(cur, boxes[i]);
        }
        flush();
        return int(rects.size());
    }

    bool GetRect(int index, TRectD &rect) override {
        if (index < 0 || index >= int(rects.size()))
            return false;
        rect = rects[size_t(index)];
        return true;
    }

    int Search(const char16_t *pattern, int flags, int start, IPDFSearchTextPtr &search) override;
};

char16_t foldUnit(char16_t c) {
    if (c == u'\n' || c == u'\r' || c == u'\t' || c == 0xA0)
        return u' ';
    return char16_t(QChar(c).toCaseFolded().unicode());
}

class MuSearch final : public IPDFSearchText {
public:
    MuSearch(std::shared_ptr<MuText> text, std::u16string pattern, int start)
        : m_text(std::move(text)), m_pattern(std::move(pattern)), m_start(start) {}

    bool FindNext() override {
        const std::u16string &hay = m_text->folded;
        size_t from;
        if (m_pos >= 0)
            from = size_t(m_pos) + 1;
        else
            from = m_start < 0 ? hay.size() : size_t(m_start);
        if (m_pattern.empty() || from > hay.size())
            return false;
        const size_t at = hay.find(m_pattern, from);
        if (at == std::u16string::npos)
            return false;
        m_pos = int(at);
        return true;
    }

    bool FindPrev() override {
        const std::u16string &hay = m_text->folded;
        if (m_pattern.empty() || hay.size() < m_pattern.size())
            return false;
        long limit; // the hit must start before limit
        if (m_pos >= 0)
            limit = m_pos;
        else
            limit = m_start < 0 ? long(hay.size()) : long(m_start) + 1;
        if (limit <= 0)
            return false;
        const size_t at = hay.rfind(m_pattern, size_t(limit - 1));
        if (at == std::u16string::npos)
            return false;
        m_pos = int(at);
        return true;
    }

    void GetPosition(int &start, int &count) override {
        if (m_pos < 0) {
            start = 0;
            count = 0;
            return;
        }
        start = m_pos;
        count = int(m_pattern.size());
    }

private:
    std::shared_ptr<MuText> m_text;
    std::u16string m_pattern;
    int m_start;
    int m_pos = -1;
};

int MuText::Search(const char16_t *pattern, int flags, int start, IPDFSearchTextPtr &search) {
    search.reset();
    if (!pattern || !*pattern)
        return FPDF_ERR_UNKNOWN;
    std::u16string p;
    for (const char16_t *c = pattern; *c; ++c)
        p.push_back(foldUnit(*c));
    search = std::make_shared<MuSearch>(shared_from_this(), std::move(p), start);
    return FPDF_ERR_SUCCESS;
}

// ---------------------------------------------------------------------------------

class MuPage final : public IPDFPage {
public:
    MuPage(std::shared_ptr<DocState> st, int index, fz_page *page, fz_rect bounds)
        : m_st(std::move(st)), m_index(index), m_page(page), m_bounds(bounds),
          m_rgb(drawsInRgb(m_st->eng->ctx, page)) {}

    ~MuPage() override {
        fz_context *ctx = m_st->eng->ctx;
        fz_try(ctx) {
            fz_drop_display_list(ctx, m_contents);
            fz_drop_display_list(ctx, m_annots);
            fz_drop_page(ctx, m_page);
        }
        fz_catch(ctx) {}
    }

    int Render(QPainter *dc, const QRect &rect, int rotation, int flags) override;
    int GetAnnotationCount() override {
        loadAnnotations();
        return int(m_annotTypes.size());
    }
    int GetAnnotation(int index, IPDFAnnotationPtr &annotation) override {
        loadAnnotations();
        annotation.reset();
        if (index < 0 || index >= int(m_annotTypes.size()))
            return FPDF_ERR_PAGE;
        annotation = std::make_shared<MuAnnotation>(m_annotTypes[size_t(index)]);
        return FPDF_ERR_SUCCESS;
    }
    int GetText(IPDFTextPtr &text) override;

    void DeviceToPage(const QRect &pageRect, int x, int y, double &px, double &py) override {
        const double w = m_bounds.x1 - m_bounds.x0, h = m_bounds.y1 - m_bounds.y0;
        if (pageRect.width() <= 0 || pageRect.height() <= 0) {
            px = py = 0;
            return;
        }
        px = m_bounds.x0 + (x - pageRect.left()) * w / pageRect.width();
        py = m_bounds.y0 + (y - pageRect.top()) * h / pageRect.height();
    }
    void PageToDevice(const QRect &pageRect, double px, double py, int &x, int &y) override {
        const double w = m_bounds.x1 - m_bounds.x0, h = m_bounds.y1 - m_bounds.y0;
        if (w <= 0 || h <= 0) {
            x = pageRect.left();
            y = pageRect.top();
            return;
        }
        x = pageRect.left() + int(std::lround((px - m_bounds.x0) * pageRect.width() / w));
        y = pageRect.top() + int(std::lround((py - m_bounds.y0) * pageRect.height() / h));
    }
    int GetRotation() override;
    int GetBitmap(const QRect &pageRect, const QRect &viewRect, int rotation, int flags,
                  IPDFBitmapPtr &bitmap) override;

    // Renders the part bbox (in page pixel space of pixW x pixH) into a new image.
    bool renderArea(QImage &out, int pixW, int pixH, const QRect &bbox, int rotation, int flags,
                    bool scratch = false);

private:
    bool ensureLists(bool annots);
    bool anyWidthPasses(bool annots);
    void loadAnnotations();
    fz_stext_page *buildStext();

    std::shared_ptr<DocState> m_st;
    int m_index;
    fz_page *m_page;
    fz_rect m_bounds;
    bool m_rgb; // has transparency (see Order)
    int m_contentsBlend = -1, m_annotsBlend = -1; // whether the lists blend (see Order), -1 unknown
    int m_contentsArea = -1, m_annotsArea = -1;   // whether the lists' pixels depend on a pass's area, -1 unknown
    fz_display_list *m_contents = nullptr;
    fz_display_list *m_annots = nullptr;
    bool m_listFailed = false;
    bool m_annotsLoaded = false;
    std::vector<int> m_annotTypes;
};

bool MuPage::ensureLists(bool annots) {
    if (m_listFailed)
        return false;
    fz_context *ctx = m_st->eng->ctx;
    if (!m_contents) {
        m_contents = recordList(ctx, m_page, m_bounds, false);
        if (!m_contents) {
            m_listFailed = true;
            return false;
        }
    }
    if (annots && !m_annots)
        m_annots = recordList(ctx, m_page, m_bounds, true);
    return true;
}

// Whether the page's lists (made by ensureLists) draw the same pixels in a pass of any
// width, probed once per list.
bool MuPage::anyWidthPasses(bool annots) {
    fz_context *ctx = m_st->eng->ctx;
    if (m_contentsArea < 0)
        m_contentsArea = listDependsOnArea(ctx, m_contents);
    if (annots && m_annotsArea < 0)
        m_annotsArea = listDependsOnArea(ctx, m_annots);
    return m_contentsArea == 0 && (!annots || m_annotsArea == 0);
}

// Structured text of the page as displayed: its contents and its annotations.
fz_stext_page *MuPage::buildStext() {
    // With display lists at hand (the page was drawn) they are replayed; otherwise
    // the page is interpreted straight into the text device, so that a page visited
    // only by a search does not keep lists it may never draw.
    fz_context *ctx = m_st->eng->ctx;
    fz_stext_page *volatile sp = nullptr;
    fz_device *volatile dev = nullptr;
    fz_display_list *volatile contents = m_contents;
    fz_display_list *volatile annots = m_annots;
    fz_page *const page = m_page;
    const fz_rect bounds = m_bounds;
    fz_try(ctx) {
        fz_stext_options opts{};
        opts.flags = FZ_STEXT_MEDIABOX_CLIP;
        sp = fz_new_stext_page(ctx, bounds);
        dev = fz_new_stext_device(ctx, sp, &opts);
        if (contents)
            fz_run_display_list(ctx, contents, dev, fz_identity, fz_infinite_rect, nullptr);
        else
            fz_run_page_contents(ctx, page, dev, fz_identity, nullptr);
        if (annots) {
            fz_run_display_list(ctx, annots, dev, fz_identity, fz_infinite_rect, nullptr);
        } else {
            fz_run_page_annots(ctx, page, dev, fz_identity, nullptr);
            fz_run_page_widgets(ctx, page, dev, fz_identity, nullptr);
        }
        fz_close_device(ctx, dev);
    }
    fz_always(ctx) { fz_drop_device(ctx, dev); }
    fz_catch(ctx) {
        // Text gathered before a fault is kept.
    }
    return sp;
}

void MuPage::loadAnnotations() {
    if (m_annotsLoaded)
        return;
    m_annotsLoaded = true;
    fz_context *ctx = m_st->eng->ctx;
    int types[4096];
    volatile int n = 0;
    fz_try(ctx) {
        pdf_page *pp = pdf_page_from_fz_page(ctx, m_page);
        int k = 0;
        if (pp) {
            for (pdf_annot *a = pdf_first_widget(ctx, pp); a && k < 4096; a = pdf_next_widget(ctx, a)) {
                types[k++] = PDF_ANNOT_WIDGET;
                n = k;
            }
            for (pdf_annot *a = pdf_first_annot(ctx, pp); a && k < 4096; a = pdf_next_annot(ctx, a)) {
                types[k++] = pdf_annot_type(ctx, a);
                n = k;
            }
        }
    }
    fz_catch(ctx) {}
    for (int i = 0; i < n; ++i)
        m_annotTypes.push_back(mapAnnotType(types[i]));
}

int MuPage::GetRotation() {
    fz_context *ctx = m_st->eng->ctx;
    volatile int rot = 0;
    fz_try(ctx) {
        pdf_page *pp = pdf_page_from_fz_page(ctx, m_page);
        if (pp)
            rot = pdf_to_int(ctx, pdf_dict_get_inheritable(ctx, pp->obj, PDF_NAME(Rotate)));
    }
    fz_catch(ctx) { rot = 0; }
    int r = rot % 360;
    if (r < 0)
        r += 360;
    return (r / 90) & 3;
}

int MuPage::GetText(IPDFTextPtr &out) {
    out.reset();
    fz_context *ctx = m_st->eng->ctx;
    fz_stext_page *sp = buildStext();
    if (!sp)
        return FPDF_ERR_PAGE;

    auto t = std::make_shared<MuText>();
    int line = 0;
    bool firstLine = true;
    for (fz_stext_block *b = sp->first_block; b; b = b->next) {
        if (b->type != FZ_STEXT_BLOCK_TEXT)
            continue;
        for (fz_stext_line *l = b->u.t.first_line; l; l = l->next) {
            if (!l->first_char)
                continue;
            if (!firstLine) {
                t->text.push_back(u'\n');
                t->boxes.push_back(fz_empty_rect);
                t->lines.push_back(line);
            }
            firstLine = false;
            ++line;
            for (fz_stext_char *c = l->first_char; c; c = c->next) {
                const fz_rect box = fz_rect_from_quad(c->quad);
                char32_t cp = char32_t(c->c);
                if (cp > 0xFFFF) {
                    cp -= 0x10000;
                    t->text.push_back(char16_t(0xD800 + (cp >> 10)));
                    t->text.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
                    t->boxes.push_back(box);
                    t->boxes.push_back(fz_empty_rect);
                    t->lines.push_back(line);
                    t->lines.push_back(line);
                } else {
                    t->text.push_back(char16_t(cp));
                    t->boxes.push_back(box);
                    t->lines.push_back(line);
                }
            }
        }
    }
    fz_try(ctx) { fz_drop_stext_page(ctx, sp); }
    fz_catch(ctx) {}

    bool any = false;
    for (char16_t c : t->text)
        if (!QChar(c).isSpace()) {
            any = true;
            break;
        }
    if (!any)
        return FPDF_ERR_PAGE;
    t->folded.resize(t->text.size());
    std::transform(t->text.begin(), t->text.end(), t->folded.begin(), foldUnit);
    out = t;
    return FPDF_ERR_SUCCESS;
}

bool MuPage::renderArea(QImage &out, int pixW, int pixH, const QRect &bbox, int rotation, int flags,
                        bool scratch) {
    if (bbox.isEmpty() || pixW <= 0 || pixH <= 0)
        return false;
    const bool annots = (flags & FPDF_ANNOT) != 0;
    const bool lists = ensureLists(annots);
    const Order order = pageOrder(m_st->eng->ctx, (flags & FPDF_GRAYSCALE) != 0, m_rgb, lists ? m_contents : nullptr,
                                  lists && annots ? m_annots : nullptr, m_contentsBlend, m_annotsBlend);
    return rasterise(m_st->eng->ctx, lists ? m_contents : nullptr, lists && annots ? m_annots : nullptr, m_bounds,
                     pixW, pixH, bbox, rotation, order, out, scratch);
}

// The painter's image when a page can be rasterised straight into its memory: a
// 32-bit image, painted over at full opacity, the page placed at whole device pixels
// without scaling or turning, clipped to no more than one rectangle of whole pixels.
// offset is where the page's pixel (0, 0) lies in the image.
QImage *directTarget(QPainter *dc, const QRectF &devRect, double dpr, QPoint &offset) {
    QPaintDevice *device = dc->device();
    if (!device || device->devType() != QInternal::Image || !dc->paintEngine() ||
        dc->paintEngine()->type() != QPaintEngine::Raster)
        return nullptr;
    auto *image = static_cast<QImage *>(device);
    const QImage::Format f = image->format();
    if (f != QImage::Format_RGB32 && f != QImage::Format_ARGB32 && f != QImage::Format_ARGB32_Premultiplied)
        return nullptr;
    if (dc->opacity() < 1.0 || (dc->compositionMode() != QPainter::CompositionMode_SourceOver &&
                                dc->compositionMode() != QPainter::CompositionMode_Source))
        return nullptr;
    const QTransform tf = dc->deviceTransform();
    if (tf.type() > QTransform::TxScale || std::abs(tf.m11() - dpr) > 1e-9 || std::abs(tf.m22() - dpr) > 1e-9)
        return nullptr;
    auto whole = [](double v, int &out) {
        out = int(std::lround(v));
        return std::abs(v - out) < 1e-6;
    };
    int x = 0, y = 0;
    if (!whole(devRect.left() * dpr, x) || !whole(devRect.top() * dpr, y))
        return nullptr;
    if (dc->hasClipping()) {
        const QRegion clip = dc->clipRegion();
        if (clip.rectCount() != 1)
            return nullptr;
        const QRectF r = tf.mapRect(dc->clipBoundingRect());
        int x0, y0, x1, y1;
        if (!whole(r.left(), x0) || !whole(r.top(), y0) || !whole(r.right(), x1) || !whole(r.bottom(), y1))
            return nullptr;
    }
    offset = QPoint(x, y);
    return image;
}

int MuPage::Render(QPainter *dc, const QRect &rect, int rotation, int flags) {
    if (!dc || rect.isEmpty())
        return FPDF_ERR_UNKNOWN;
    QPaintDevice *device = dc->device();
    const double dpr = device ? device->devicePixelRatioF() : 1.0;
    const QTransform tf = dc->deviceTransform() * QTransform::fromScale(1.0 / dpr, 1.0 / dpr);
    // Only translations are expected: the rectangle in logical device coordinates.
    const QRectF devRect = tf.mapRect(QRectF(rect));
    // A widget painted through its window's backing store has an offset in the transform:
    // the area is then that of the surface really painted on, not the widget's own.
    QPaintDevice *surface = dc->paintEngine() && dc->paintEngine()->paintDevice() ? dc->paintEngine()->paintDevice()
                                                                                   : device;
    QRectF deviceArea = devRect;
    if (surface) {
        // Widgets measure themselves in logical pixels, images and pixmaps in device pixels.
        const double scale = surface->devType() == QInternal::Widget ? 1.0 : surface->devicePixelRatioF();
        deviceArea = QRectF(0, 0, surface->width() / scale, surface->height() / scale);
    }
    QRectF visible = devRect & deviceArea;
    if (dc->hasClipping())
        visible &= tf.mapRect(dc->clipBoundingRect());
    if (visible.isEmpty())
        return FPDF_ERR_SUCCESS;

    const int pixW = int(std::lround(rect.width() * dpr));
    const int pixH = int(std::lround(rect.height() * dpr));
    if (pixW <= 0 || pixH <= 0)
        return FPDF_ERR_SUCCESS;
    // The visible part in page pixel space, whole pixels.
    const QRect pageArea(0, 0, pixW, pixH);
    auto toPage = [&](const QRectF &r) {
        const int x0 = int(std::floor((r.left() - devRect.left()) * dpr));
        const int y0 = int(std::floor((r.top() - devRect.top()) * dpr));
        const int x1 = int(std::ceil((r.right() - devRect.left()) * dpr));
        const int y1 = int(std::ceil((r.bottom() - devRect.top()) * dpr));
        return QRect(QPoint(x0, y0), QPoint(x1 - 1, y1 - 1)) & pageArea;
    };
    const QRect area = toPage(visible);
    if (area.isEmpty())
        return FPDF_ERR_SUCCESS;

    const TileGrid grid{m_st->serial, m_index, pixW, pixH, rotation & 3, flags & (FPDF_ANNOT | FPDF_GRAYSCALE)};
    TileCache &cache = m_st->eng->tiles;
    const bool background = (flags & FPDF_BACKGROUND) && m_st->eng->async;
    const bool huge = qint64(area.width()) * area.height() * 4 > kDirectBytes;
    if (!background && !(flags & FPDF_GRAYSCALE)) {
        // A page image (export, a thumbnail, a test) drawn into a 32-bit image: the
        // page is rasterised into the image's own memory, unless the tile cache
        // already holds part of it.
        QPoint offset;
        if (QImage *target = directTarget(dc, devRect, dpr, offset)) {
            const QRect onTarget = area.translated(offset) & target->rect();
            const QRect part = onTarget.translated(-offset);
            if (part.isEmpty())
                return FPDF_ERR_SUCCESS;
            // MuPDF's pixels depend a little on the rectangle a pass draws, so the
            // image gets exactly the bands the tiles would be drawn in: only a part
            // made of whole tiles (such as the whole page) is drawn straight in.
            const QRect tiles = grid.rect(part.left() / kTile, part.top() / kTile) |
                                grid.rect(part.right() / kTile, part.bottom() / kTile);
            if (huge ? part == area : (tiles == part && !grid.anyCached(cache, part))) {
                const bool annots = (grid.flags & FPDF_ANNOT) != 0;
                const bool lists = ensureLists(annots);
                const Order order = pageOrder(m_st->eng->ctx, false, m_rgb, lists ? m_contents : nullptr,
                                              lists && annots ? m_annots : nullptr, m_contentsBlend, m_annotsBlend);
                uchar *const bits = target->bits();
                const qsizetype bpl = target->bytesPerLine();
                const int rows = huge ? std::clamp(int(kBandPixels / size_t(part.width())), 16, part.height())
                                      : kTile * kBandTiles;
                int y = huge ? part.top() : part.top() / rows * rows;
                for (; y <= part.bottom(); y += rows) {
                    const QRect band = QRect(part.left(), y, part.width(), rows) & part;
                    uchar *first = bits + (band.top() + offset.y()) * bpl + qsizetype(band.left() + offset.x()) * 4;
                    if (order != Order::Opaque &&
                        (passWidth(band.width()) == band.width() || (lists && anyWidthPasses(annots)))) {
                        fillWhite(first, bpl, band.width(), band.height(), 4);
                        if (lists)
                            drawLists(m_st->eng->ctx, m_contents, annots ? m_annots : nullptr, m_bounds, pixW, pixH,
                                      grid.rotation, band, first, bpl, order, nullptr);
                        continue;
                    }
                    if (order == Order::Opaque && lists) {
                        // Drawn without alpha into this thread's raster memory, widened
                        // straight into the image.
                        const int w = passWidth(band.width());
                        const qsizetype rgbBpl = qsizetype(w) * 3;
                        if (uchar *rgb = scratchRaster(size_t(rgbBpl) * size_t(band.height()))) {
                            fillWhite(rgb, rgbBpl, w, band.height(), 3);
                            drawLists(m_st->eng->ctx, m_contents, annots ? m_annots : nullptr, m_bounds, pixW, pixH,
                                      grid.rotation, QRect(band.topLeft(), QSize(w, band.height())), rgb, rgbBpl,
                                      order, nullptr);
                            widenRgb(rgb, rgbBpl, first, bpl, band.width(), band.height());
                            continue;
                        }
                    }
                    // The pass is wider than the image holds, and the page has images or
                    // shadings whose pixels would change with a narrower pass (or it is drawn
                    // without alpha): drawn aside, its rows copied in.
                    QImage img;
                    if (!renderArea(img, pixW, pixH, band, grid.rotation, grid.flags, true))
                        continue;
                    for (int row = 0; row < band.height(); ++row)
                        std::memcpy(first + row * bpl, img.constScanLine(row), size_t(band.width()) * 4);
                }
                return FPDF_ERR_SUCCESS;
            }
        }
    }
    if (!background && huge) {
        // More than the tile cache could keep (a page image for print or export):
        // rasterised band by band and drawn into the target, nothing cached.
        const int rows = std::clamp(int(kBandPixels / size_t(area.width())), 16, area.height());
        QImage img;
        for (int y = area.top(); y <= area.bottom(); y += rows) {
            const QRect band(area.left(), y, area.width(), std::min(rows, area.bottom() + 1 - y));
            if (!renderArea(img, pixW, pixH, band, grid.rotation, grid.flags, true))
                continue;
            dc->drawImage(QRectF(rect.left() + band.left() / dpr, rect.top() + band.top() / dpr, band.width() / dpr,
                                 band.height() / dpr),
                          img, QRectF(0, 0, band.width(), band.height()));
        }
        return FPDF_ERR_SUCCESS;
    }
    const QRect missing = grid.missing(cache, area);
    if (!missing.isEmpty()) {
        if (background) {
            // Drawn when ready; meanwhile a small rendering of the page stands in,
            // scaled up, or the page's white background while that is not ready either.
            RenderWorker &worker = m_st->renderWorker();
            const TileGrid small = grid.previewGrid();
            QImage preview;
            if (cache.get(small.previewKey(), &preview)) {
                dc->save();
                dc->setRenderHint(QPainter::SmoothPixmapTransform, true);
                dc->setClipRect(QRectF(rect.left() + missing.left() / dpr, rect.top() + missing.top() / dpr,
                                       missing.width() / dpr, missing.height() / dpr),
                                Qt::IntersectClip);
                dc->drawImage(QRectF(rect), preview);
                dc->restore();
                worker.post({grid, missing}, true);
            } else {
                worker.post({grid, missing}, true);
                worker.post({small, QRect(), true}, true); // before the tiles
            }
        } else {
            // Missing tiles are rasterised together, band by band: one pass over the
            // page's display list per band instead of one per tile.
            for (const QRect &band : grid.bands(missing)) {
                QImage img;
                if (renderArea(img, pixW, pixH, band, grid.rotation, grid.flags, true))
                    grid.store(cache, img, band);
            }
        }
    }
    if (background) {
        // Prefetch one screen above and below the visible part.
        const QRectF ahead = visible.adjusted(0, -deviceArea.height(), 0, deviceArea.height()) & devRect;
        const QRect more = grid.missing(cache, toPage(ahead));
        if (!more.isEmpty())
            m_st->renderWorker().post({grid, more}, false);
    }

    dc->save();
    dc->setRenderHint(QPainter::SmoothPixmapTransform, false);
    QImage tile;
    for (int ty = area.top() / kTile; ty <= area.bottom() / kTile; ++ty) {
        for (int tx = area.left() / kTile; tx <= area.right() / kTile; ++tx) {
            if (!cache.get(grid.key(tx, ty), &tile))
                continue;
            const QRectF target(rect.left() + tx * kTile / dpr, rect.top() + ty * kTile / dpr, tile.width() / dpr,
                                tile.height() / dpr);
            dc->drawImage(target, tile, QRectF(tile.rect()));
        }
    }
    dc->restore();
    return FPDF_ERR_SUCCESS;
}

int MuPage::GetBitmap(const QRect &pageRect, const QRect &viewRect, int rotation, int flags,
                      IPDFBitmapPtr &bitmap) {
    bitmap.reset();
    if (pageRect.isEmpty() || viewRect.isEmpty())
        return FPDF_ERR_UNKNOWN;
    const QRect area = viewRect.translated(-pageRect.topLeft()) & QRect(QPoint(0, 0), pageRect.size());
    if (area.isEmpty())
        return FPDF_ERR_UNKNOWN;
    QImage img;
    if (!renderArea(img, pageRect.width(), pageRect.height(), area, rotation & 3, flags))
        return FPDF_ERR_UNKNOWN;
    bitmap = std::make_shared<MuBitmap>(std::move(img));
    return FPDF_ERR_SUCCESS;
}

// ---------------------------------------------------------------------------------

// Small protected steps of opening a document.
pdf_document *pdfOf(fz_context *ctx, fz_document *doc) {
    pdf_document *volatile pdf = nullptr;
    fz_try(ctx) { pdf = pdf_specifics(ctx, doc); }
    fz_catch(ctx) { pdf = nullptr; }
    return pdf;
}

// Page box as displayed (its own rotation applied), read from the page object
// without loading the page. Empty when it cannot be read.
void pageObjBounds(fz_context *ctx, pdf_obj *obj, fz_rect *out) {
    *out = fz_empty_rect;
    fz_try(ctx) {
        fz_rect media;
        fz_matrix ctm;
        pdf_page_obj_transform(ctx, obj, &media, &ctm);
        *out = fz_transform_rect(media, ctm);
    }
    fz_catch(ctx) { *out = fz_empty_rect; }
}

// The page objects of the page tree, in page order: the leaves the tree really
// has, whatever its /Count entries claim (a file of a few hundred bytes may claim
// two billion pages), and no more than limit (MuPDF loads no page beyond the
// root's /Count). Each object is visited once, so cycles and shared subtrees cost
// nothing and the work is bounded by the objects the file holds. Returns the
// number of pages and sets *out to an array of kept objects (fz_free it), or -1.
int collectPageObjects(fz_context *ctx, pdf_document *pdf, int limit, pdf_obj ***out) {
    *out = nullptr;
    pdf_obj **volatile leaves = nullptr;
    pdf_obj **volatile stack = nullptr;
    pdf_obj *volatile current = nullptr;
    unsigned char *volatile seen = nullptr;
    volatile int nLeaves = 0;
    volatile int depth = 0;
    volatile int failed = 0;
    fz_try(ctx) {
        int seenLen = pdf_xref_len(ctx, pdf) + 1;
        seen = static_cast<unsigned char *>(fz_calloc(ctx, size_t(seenLen), 1));
        int stackCap = 64, leafCap = 64;
        stack = fz_malloc_array(ctx, stackCap, pdf_obj *);
        leaves = fz_malloc_array(ctx, leafCap, pdf_obj *);
        pdf_obj *rootRef = pdf_dict_getp(ctx, pdf_trailer(ctx, pdf), "Root/Pages");
        pdf_obj *root = pdf_resolve_indirect_chain(ctx, rootRef);
        if (pdf_is_indirect(ctx, rootRef) && pdf_to_num(ctx, rootRef) > 0 && pdf_to_num(ctx, rootRef) < seenLen)
            seen[pdf_to_num(ctx, rootRef)] = 1;
        if (pdf_is_dict(ctx, root)) {
            stack[depth] = pdf_keep_obj(ctx, root);
            depth = depth + 1;
        }
        while (depth > 0) {
            depth = depth - 1;
            current = stack[depth]; // the stack's reference moves here
            pdf_obj *kids = pdf_dict_get(ctx, current, PDF_NAME(Kids));
            if (!pdf_is_array(ctx, kids)) {
                // A root without kids holds no pages; a leaf is a page (or says nothing
                // of its type), not some other object listed among the kids.
                pdf_obj *type = pdf_dict_get(ctx, current, PDF_NAME(Type));
                if (current == root || (type && !pdf_name_eq(ctx, type, PDF_NAME(Page)))) {
                    pdf_drop_obj(ctx, current);
                    current = nullptr;
                    continue;
                }
                if (nLeaves >= limit)
                    break;
                if (nLeaves == leafCap) {
                    leafCap = leafCap > INT_MAX / 2 ? INT_MAX : leafCap * 2;
                    leaves = fz_realloc_array(ctx, leaves, leafCap, pdf_obj *);
                }
                leaves[nLeaves] = current; // and from here into the page list
                nLeaves = nLeaves + 1;
                current = nullptr;
                continue;
            }
            // Kids are pushed last first, so that the first kid is visited first.
            for (int i = pdf_array_len(ctx, kids) - 1; i >= 0; --i) {
                pdf_obj *kid = pdf_array_get(ctx, kids, i);
                if (pdf_is_indirect(ctx, kid)) {
                    const int num = pdf_to_num(ctx, kid);
                    if (num <= 0)
                        continue;
                    if (num >= seenLen) { // the file was repaired on the way and grew
                        const int grown = std::max(num + 1, pdf_xref_len(ctx, pdf) + 1);
                        seen = static_cast<unsigned char *>(fz_realloc(ctx, seen, size_t(grown)));
                        std::fill(seen + seenLen, seen + grown, 0);
                        seenLen = grown;
                    }
                    if (seen[num])
                        continue;
                    seen[num] = 1;
                }
                pdf_obj *dict = pdf_resolve_indirect_chain(ctx, kid);
                if (!pdf_is_dict(ctx, dict))
                    continue;
                if (depth == stackCap) {
                    stackCap *= 2;
                    stack = fz_realloc_array(ctx, stack, stackCap, pdf_obj *);
                }
                stack[depth] = pdf_keep_obj(ctx, dict);
                depth = depth + 1;
            }
            pdf_drop_obj(ctx, current);
            current = nullptr;
        }
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, current);
        for (int i = 0; i < depth; ++i)
            pdf_drop_obj(ctx, stack[i]);
        fz_free(ctx, stack);
        fz_free(ctx, seen);
    }
    fz_catch(ctx) {
        for (int i = 0; i < nLeaves; ++i)
            pdf_drop_obj(ctx, leaves[i]);
        fz_free(ctx, leaves);
        failed = 1;
    }
    if (failed)
        return -1;
    *out = leaves;
    return nLeaves;
}

fz_page *loadPage(fz_context *ctx, fz_document *doc, int index, fz_rect *bounds) {
    fz_page *volatile p = nullptr;
    *bounds = fz_empty_rect;
    fz_try(ctx) {
        p = fz_load_page(ctx, doc, index);
        *bounds = fz_bound_page(ctx, p);
    }
    fz_catch(ctx) {
        fz_drop_page(ctx, p);
        p = nullptr;
    }
    return p;
}

class MuPDFium final : public IPDFium {
public:
    explicit MuPDFium(std::shared_ptr<Engine> eng) : m_eng(std::move(eng)) {}
    ~MuPDFium() override { CloseDocument(); }

    void CloseDocument() override {
        m_st.reset();
        m_sizes.clear();
    }
    // No exception leaves the engine: a document too large for memory fails to open.
    int LoadFromFile(const char *fileName, const char *password) override {
        CloseDocument();
        if (!fileName)
            return FPDF_ERR_FILE;
        try {
            QFile f(QString::fromUtf8(fileName));
            if (!f.open(QIODevice::ReadOnly))
                return FPDF_ERR_FILE;
            QByteArray data = f.readAll();
            if (f.error() != QFile::NoError)
                return FPDF_ERR_FILE;
            return openSafely(std::move(data), password);
        } catch (...) {
            CloseDocument();
            return FPDF_ERR_FILE;
        }
    }
    int LoadFromMemory(const void *data, std::int64_t size, const char *password) override {
        CloseDocument();
        if (!data || size <= 0 || size > std::int64_t(INT32_MAX))
            return FPDF_ERR_FORMAT;
        try {
            return openSafely(QByteArray(static_cast<const char *>(data), qsizetype(size)), password);
        } catch (...) {
            CloseDocument();
            return FPDF_ERR_FORMAT;
        }
    }
    int GetPageCount() override { return m_st ? m_st->pageCount : 0; }
    int GetPageSize(int index, TPointsSizeF &size) override;
    int GetPage(int index, IPDFPagePtr &page) override;
    int GetMetaText(const char *tag, char16_t *buffer, int bytes) override;
    void SetRenderCallback(std::function<void()> ready) override { m_eng->setCallback(std::move(ready)); }
    int PendingRenders() override { return m_st && m_st->worker ? m_st->worker->pending() : 0; }

private:
    int open(QByteArray data, const char *password);
    int openSafely(QByteArray data, const char *password) {
        const int rc = open(std::move(data), password);
        if (rc != FPDF_ERR_SUCCESS)
            CloseDocument();
        return rc;
    }

    std::shared_ptr<Engine> m_eng;
    std::shared_ptr<DocState> m_st;
    // Page boxes, read when first asked for; an empty rectangle is one not read yet.
    std::vector<fz_rect> m_sizes;
};

int MuPDFium::open(QByteArray data, const char *password) {
    fz_context *ctx = m_eng->ctx;
    auto st = std::make_shared<DocState>();
    st->eng = m_eng;
    st->data = std::move(data);
    fz_document *doc = openFromMemory(ctx, st->data);
    if (!doc)
        return FPDF_ERR_FORMAT;
    st->doc = doc;

    volatile int needs = 0;
    fz_try(ctx) { needs = fz_needs_password(ctx, doc); }
    fz_catch(ctx) { needs = -1; }
    if (needs < 0)
        return FPDF_ERR_FORMAT;
    if (needs) {
        const QByteArray utf8 = password ? QByteArray(password) : QByteArray();
        if (utf8.isEmpty())
            return FPDF_ERR_PASSWORD;
        // Older security handlers take the password in a single-byte encoding.
        const QByteArray latin1 = QString::fromUtf8(utf8).toLatin1();
        const int ok = authenticate(ctx, doc, utf8.constData(), latin1.constData());
        if (!ok)
            return FPDF_ERR_PASSWORD;
        st->password = utf8;
    }

    pdf_document *pdf = pdfOf(ctx, doc);
    if (!pdf)
        return FPDF_ERR_FORMAT;
    st->pdf = pdf;
    volatile int claimed = 0;
    fz_try(ctx) { claimed = fz_count_pages(ctx, doc); }
    fz_catch(ctx) { claimed = -1; }
    if (claimed <= 0)
        return FPDF_ERR_FORMAT;
    pdf_obj **pages = nullptr;
    const int count = collectPageObjects(ctx, pdf, claimed, &pages);
    if (count < 0)
        return FPDF_ERR_FORMAT;
    st->pageObjs = pages;
    st->pageCount = count;
    if (count == 0)
        return FPDF_ERR_FORMAT;
    m_sizes.assign(size_t(count), fz_empty_rect);
    m_st = std::move(st);
    return FPDF_ERR_SUCCESS;
}

int MuPDFium::GetPageSize(int index, TPointsSizeF &size) {
    size = {};
    if (!m_st || index < 0 || index >= m_st->pageCount)
        return FPDF_ERR_PAGE;
    fz_rect &b = m_sizes[size_t(index)];
    if (fz_is_empty_rect(b)) {
        pageObjBounds(m_eng->ctx, m_st->pageObjs[index], &b);
        if (fz_is_empty_rect(b) || fz_is_infinite_rect(b))
            b = fz_make_rect(0, 0, 612, 792); // a page whose box is unreadable shows as Letter
    }
    size.cx = b.x1 - b.x0;
    size.cy = b.y1 - b.y0;
    return FPDF_ERR_SUCCESS;
}

int MuPDFium::GetPage(int index, IPDFPagePtr &page) {
    page.reset();
    if (!m_st || index < 0 || index >= m_st->pageCount)
        return FPDF_ERR_PAGE;
    fz_context *ctx = m_eng->ctx;
    fz_document *doc = m_st->doc;
    fz_rect bounds;
    fz_page *p = loadPage(ctx, doc, index, &bounds);
    if (!p)
        return FPDF_ERR_PAGE;
    if (fz_is_empty_rect(bounds) || fz_is_infinite_rect(bounds)) {
        TPointsSizeF known;
        GetPageSize(index, known);
        bounds = m_sizes[size_t(index)];
    }
    try {
        page = std::make_shared<MuPage>(m_st, index, p, bounds);
    } catch (...) {
        fz_try(ctx) { fz_drop_page(ctx, p); }
        fz_catch(ctx) {}
        return FPDF_ERR_PAGE;
    }
    return FPDF_ERR_SUCCESS;
}

int MuPDFium::GetMetaText(const char *tag, char16_t *buffer, int bytes) {
    if (!m_st || !tag)
        return 0;
    fz_context *ctx = m_eng->ctx;
    const QByteArray key = QByteArray("info:") + tag;
    const char *k = key.constData();
    static thread_local char value[65536];
    volatile int n = -1;
    fz_try(ctx) { n = fz_lookup_metadata(ctx, m_st->doc, k, value, int(sizeof value)); }
    fz_catch(ctx) { n = -1; }
    if (n <= 0)
        return 2; // an empty text: the final zero only
    value[sizeof value - 1] = 0;
    const QString s = QString::fromUtf8(value);
    const int need = int((s.size() + 1) * 2);
    if (buffer && bytes >= need) {
        std::copy_n(reinterpret_cast<const char16_t *>(s.utf16()), s.size(), buffer);
        buffer[s.size()] = 0;
    }
    return need;
}

} // namespace

int PDF_Create(int version, IPDFiumPtr &pdf) {
    pdf.reset();
    if (version != PDFIUM_VERSION)
        return FPDF_ERR_UNKNOWN;
    auto eng = std::make_shared<Engine>();
    if (!eng->ctx)
        return FPDF_ERR_UNKNOWN;
    pdf = std::make_shared<MuPDFium>(std::move(eng));
    return FPDF_ERR_SUCCESS;
}

namespace tamvik::pdf::mupdf {
QString version() { return QStringLiteral(FZ_VERSION); }
} // namespace tamvik::pdf::mupdf
