/*
 * Fakes the PDF engine's interfaces in memory. A Library keeps PageShape records and, once a load
 * succeeds, builds a fresh Page on each GetPage; each Page builds a fresh Text on each GetText.
 * Text answers hit tests, rectangles and searches from the fixed character grid of charBox, and
 * Search runs a case-sensitive exact-match find over its own copy of the text. Library records
 * load passwords and Page counts renders and text requests, so tests can see how the code under
 * test drives the engine. GetRect reads what the last GetRectCount gathered, so they must be
 * called in that order.
 */
#pragma once
// A small in-memory PDF library for view tests: pages of a given size whose text
// is laid out on a grid (40 characters a line, 10 x 15 points per character,
// lines 20 points apart, starting at (10, 10)), so tests know where each character is.

#include "PDFium.h"

#include <QPainter>
#include <QString>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace fakepdf {

constexpr int kPerLine = 40;

inline TRectD charBox(int i) {
    // Character 45 sits in column 45 % 40 = 5 and row 1, which gives the box (60, 30, 70, 45).
    const double x = 10 + (i % kPerLine) * 10, y = 10 + (i / kPerLine) * 20;
    return {x, y, x + 10, y + 15};
}

class Search final : public IPDFSearchText {
public:
    Search(std::u16string hay, std::u16string needle, int start)
        : m_hay(std::move(hay)), m_needle(std::move(needle)), m_start(start) {}
    bool FindNext() override {
        // A search resumes one past the last hit, or else begins at start; a negative start puts
        // it at the end of the text, so searching forward from there finds nothing.
        size_t from = m_pos >= 0 ? size_t(m_pos) + 1 : (m_start < 0 ? m_hay.size() : size_t(m_start));
        if (from > m_hay.size())
            return false;
        const size_t at = m_hay.find(m_needle, from);
        if (at == std::u16string::npos)
            return false;
        m_pos = int(at);
        return true;
    }
    bool FindPrev() override {
        // limit is an exclusive bound on where a hit may begin: the hit before the current one,
        // one at or before start, or, for a negative start, the last hit in the text.
        long limit = m_pos >= 0 ? m_pos : (m_start < 0 ? long(m_hay.size()) : m_start + 1);
        if (limit <= 0)
            return false;
        const size_t at = m_hay.rfind(m_needle, size_t(limit - 1));
        if (at == std::u16string::npos)
            return false;
        m_pos = int(at);
        return true;
    }
    void GetPosition(int &start, int &count) override {
        // Gives (0, 0) until a hit is found; a failed find keeps the previous hit.
        start = m_pos < 0 ? 0 : m_pos;
        count = m_pos < 0 ? 0 : int(m_needle.size());
    }

private:
    std::u16string m_hay, m_needle;
    int m_start;
    // Stays at -1 until the first successful find.
    int m_pos = -1;
};

class Text final : public IPDFText {
public:
    explicit Text(std::u16string t) : text(std::move(t)) {}
    std::u16string text;
    // Replaced by each GetRectCount call, one box per character with no merging of lines.
    std::vector<TRectD> rects;
    int CharCount() override { return int(text.size()); }
    int GetText(int start, int count, char16_t *buffer) override {
        const int n = int(text.size());
        if (start < 0 || start >= n || count <= 0) {
            buffer[0] = 0;
            return 0;
        }
        count = std::min(count, n - start);
        std::copy_n(text.data() + start, count, buffer);
        buffer[count] = 0;
        return count;
    }
    // The distance to a box is the larger of the horizontal and vertical gaps, and it is 0 inside
    // the box. The first box that contains the point wins at once; otherwise the nearest box
    // within tol wins, and ties go to the later index. For example, the point (5, 12) is 5 from
    // box 0, so a tol of 5 returns 0 and a tol of 4 returns -1.
    int CharIndexAtPos(const TPointsSize &p, double tol) override {
        int best = -1;
        double bestD = tol;
        for (int i = 0; i < int(text.size()); ++i) {
            const TRectD b = charBox(i);
            const double dx = p.cx < b.Left ? b.Left - p.cx : (p.cx > b.Right ? p.cx - b.Right : 0);
            const double dy = p.cy < b.Top ? b.Top - p.cy : (p.cy > b.Bottom ? p.cy - b.Bottom : 0);
            const double d = std::max(dx, dy);
            if (d == 0)
                return i;
            if (d <= bestD) {
                bestD = d;
                best = i;
            }
        }
        return best;
    }
    int GetRectCount(int start, int count) override {
        rects.clear();
        for (int i = start; i < start + count && i < int(text.size()); ++i)
            rects.push_back(charBox(i));
        return int(rects.size());
    }
    bool GetRect(int i, TRectD &r) override {
        if (i < 0 || i >= int(rects.size()))
            return false;
        r = rects[size_t(i)];
        return true;
    }
    // The unnamed flags argument is ignored, and the search always succeeds, even when nothing
    // matches.
    int Search(const char16_t *t, int, int start, IPDFSearchTextPtr &s) override {
        s = std::make_shared<fakepdf::Search>(text, std::u16string(t), start);
        return 0;
    }
};

struct PageShape {
    float w = 400, h = 600;
    std::u16string text;
    bool widget = false;
};

class Page final : public IPDFPage {
public:
    explicit Page(PageShape shape) : m_shape(std::move(shape)) {}
    int renders = 0;
    int Render(QPainter *dc, const QRect &rect, int, int) override {
        ++renders;
        dc->fillRect(rect, QColor(250, 250, 250));
        return 0;
    }
    // Pages with widget set report two annotations: a link at index 0 and a widget at index 1.
    int GetAnnotationCount() override { return m_shape.widget ? 2 : 0; }
    int GetAnnotation(int index, IPDFAnnotationPtr &a) override {
        struct A : IPDFAnnotation {
            int t;
            explicit A(int t) : t(t) {}
            int GetSubtype() override { return t; }
        };
        if (index < 0 || index >= GetAnnotationCount())
            return FPDF_ERR_PAGE;
        a = std::make_shared<A>(index == 1 ? FPDF_ANNOT_WIDGET : FPDF_ANNOT_LINK);
        return 0;
    }
    int GetText(IPDFTextPtr &t) override {
        // Counted before the check, so requests that fail count too.
        ++textRequests;
        if (m_shape.text.empty()) {
            t.reset();
            return FPDF_ERR_PAGE;
        }
        t = std::make_shared<Text>(m_shape.text);
        return 0;
    }
    // A plain linear map with no rotation. With r = (100, 50, 200 x 300) and a 400 x 600 page, x =
    // 150 maps to px = 50 * 400 / 200 = 100.
    void DeviceToPage(const QRect &r, int x, int y, double &px, double &py) override {
        px = (x - r.left()) * double(m_shape.w) / r.width();
        py = (y - r.top()) * double(m_shape.h) / r.height();
    }
    void PageToDevice(const QRect &r, double px, double py, int &x, int &y) override {
        x = r.left() + int(std::lround(px * r.width() / m_shape.w));
        y = r.top() + int(std::lround(py * r.height() / m_shape.h));
    }
    int GetRotation() override { return 0; }
    int GetBitmap(const QRect &, const QRect &, int, int, IPDFBitmapPtr &b) override {
        b.reset();
        return FPDF_ERR_UNKNOWN;
    }
    int textRequests = 0;

private:
    PageShape m_shape;
};

class Library final : public IPDFium {
public:
    explicit Library(std::vector<PageShape> pages = {}) : m_pages(std::move(pages)) {}
    void CloseDocument() override { m_open = false; }
    int LoadFromFile(const char *, const char *password) override {
        // The password is recorded before loadResult is checked, so failed loads appear too; a
        // failed load leaves any open document open.
        passwords.push_back(password ? password : "");
        return loadResult ? loadResult : open();
    }
    int LoadFromMemory(const void *, std::int64_t, const char *password) override {
        passwords.push_back(password ? password : "");
        return loadResult ? loadResult : open();
    }
    int loadResult = 0;                 // non-zero: every load fails with it
    std::vector<std::string> passwords; // passwords of the loads, in order
    int GetPageCount() override { return m_open ? int(m_pages.size()) : 0; }
    int GetPageSize(int i, TPointsSizeF &s) override {
        if (!m_open || i < 0 || i >= int(m_pages.size()))
            return FPDF_ERR_PAGE;
        s = {m_pages[size_t(i)].w, m_pages[size_t(i)].h};
        return 0;
    }
    int GetPage(int i, IPDFPagePtr &p) override {
        if (!m_open || i < 0 || i >= int(m_pages.size()))
            return FPDF_ERR_PAGE;
        p = std::make_shared<Page>(m_pages[size_t(i)]);
        return 0;
    }
    // Returns the bytes needed, two for each UTF-16 unit plus the terminator. A title of "Ab"
    // needs 6, and any tag other than Title needs 2. Copying happens only when bytes is at least
    // that size.
    int GetMetaText(const char *tag, char16_t *buf, int bytes) override {
        const std::u16string v = std::string(tag) == "Title" ? title : u"";
        const int need = int(v.size() + 1) * 2;
        if (buf && bytes >= need) {
            std::copy(v.begin(), v.end(), buf);
            buf[v.size()] = 0;
        }
        return need;
    }
    std::u16string title;

private:
    int open() {
        m_open = true;
        return 0;
    }
    std::vector<PageShape> m_pages;
    bool m_open = false;
};

} // namespace fakepdf
