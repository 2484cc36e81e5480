#pragma once
// The choices of a print job and the page-range parser of the print dialog: plain
// values, free of windows and printers.

#include <QString>

#include <climits>
#include <vector>

// Everything a print job needs besides the document. Copied whole when a job starts.
struct TPDFPrintOptions {
    int PageNumber = 0;     // position (1-based) in Pages of the first page of the current sheet
    int PageCount = 0;      // pages of the document; upper bound for AddPages
    std::vector<int> Pages; // document page numbers (1-based) in print order; may repeat
    int PageType = 0;       // 0 all pages, 1 odd pages only, 2 even pages only
    int PageSize = 0;       // scale mode: 0 fit, 1 actual size, 2 shrink oversized, 3 custom
    float PageScale = 1.0f; // 1.0 = 100 %
    int Orientation = 0;    // 0 automatic, 1 portrait, 2 landscape
    int Rotation = 0;       // 1 when the sheet lies across the printer's page
    int PaperWidth = 0;     // tenths of a millimetre
    int PaperHeight = 0;
    bool GrayScale = false;
    bool Center = false;
    bool Annotations = false;
    int PagePerSheet = 1; // 1, 2, 4, 6, 9 or 16
    int PageOrder = 0;    // 0 horizontal, 1 horizontal reversed, 2 vertical, 3 vertical reversed
    bool PageContour = false;

    // Appends the pages Start..Stop (clamped to the document) that match PageType.
    void AddPages(int Start, int Stop);
    // The page number at position PageNumber; 0 when PageNumber is not a position.
    int CurrentPage() const;
};

enum TPageType { ptAll = 0, ptOdd = 1, ptEven = 2 };
enum TPageSizeMode { psFit = 0, psActualSize = 1, psShrink = 2, psCustom = 3 };
enum TOrientation { orAuto = 0, orPortrait = 1, orLandscape = 2 };

// Last page of a range typed without one ("10-").
constexpr int OPEN_RANGE_END = INT_MAX;

// The page-range parser. Positions are 0-based; the position after the last
// character reads as the end of the text.
namespace pagerange {
// Skips spaces and tabs from pos.
void Blanks(const QString &text, int &pos);
// Reads the run of decimal digits at pos; a value beyond the integer range stays at INT_MAX.
int GetNum(const QString &text, int &pos);
// Finds the next range from pos: false when the text has no further number.
bool GetRange(const QString &text, int &pos, int &start, int &stop);

struct Range {
    int start = 0;
    int stop = 0;
    bool operator==(const Range &) const = default;
};
// Every range of the text, in order.
std::vector<Range> Parse(const QString &text);
} // namespace pagerange
