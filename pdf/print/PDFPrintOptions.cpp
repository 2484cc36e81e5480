/*
 * Builds and reads the print job's page list and parses the dialog's page-range text. The
 * pagerange functions share one position passed by reference, each moving it past what it
 * consumed, so Parse just repeats GetRange until no digit is left.
 */
#include "PDFPrintOptions.h"

// With PageCount 5 and ptOdd, AddPages(0, OPEN_RANGE_END) clamps to 1..5 and appends 1, 3, 5;
// parity is that of the page number.
void TPDFPrintOptions::AddPages(int Start, int Stop) {
    if (Stop > PageCount)
        Stop = PageCount;
    if (Start < 1)
        Start = 1;
    if (Stop < Start)
        return;
    for (int n = Start; n <= Stop; ++n) {
        if (PageType == ptAll || (PageType == ptOdd && n % 2 == 1) || (PageType == ptEven && n % 2 == 0))
            Pages.push_back(n);
    }
}

int TPDFPrintOptions::CurrentPage() const {
    if (PageNumber >= 1 && PageNumber <= int(Pages.size()))
        return Pages[size_t(PageNumber - 1)];
    return 0;
}

namespace pagerange {

namespace {
QChar At(const QString &text, int pos) { return pos >= 0 && pos < text.size() ? text[pos] : QChar(0); }
bool IsDigit(QChar c) { return c >= u'0' && c <= u'9'; }
} // namespace

void Blanks(const QString &text, int &pos) {
    while (At(text, pos) == u' ' || At(text, pos) == u'\t')
        ++pos;
}

int GetNum(const QString &text, int &pos) {
    int value = 0;
    while (IsDigit(At(text, pos))) {
        const int digit = At(text, pos).unicode() - u'0';
        // Checks before multiplying, so the value saturates at INT_MAX instead of overflowing and
        // stays there for later digits.
        value = value > (INT_MAX - digit) / 10 ? INT_MAX : value * 10 + digit;
        ++pos;
    }
    return value;
}

bool GetRange(const QString &text, int &pos, int &start, int &stop) {
    while (pos < text.size() && !IsDigit(At(text, pos)))
        ++pos;
    if (pos >= text.size())
        return false;
    start = GetNum(text, pos);
    Blanks(text, pos);
    if (At(text, pos) == u'-') {
        ++pos;
        stop = IsDigit(At(text, pos)) ? GetNum(text, pos) : OPEN_RANGE_END;
    } else {
        stop = start;
    }
    return true;
}

std::vector<Range> Parse(const QString &text) {
    std::vector<Range> ranges;
    int pos = 0, start = 0, stop = 0;
    while (GetRange(text, pos, start, stop))
        ranges.push_back({start, stop});
    return ranges;
}

} // namespace pagerange
