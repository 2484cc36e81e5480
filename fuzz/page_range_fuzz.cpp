// The print dialog's page-range parser on any text, and the pages it adds.

#include "FuzzInput.h"
#include "PDFPrintOptions.h"

// Each run fuzzes one options object: the first byte gives the page count, the second (taken
// modulo 3, so 0 to 2) the page type, and the remaining bytes are the text to parse.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Input in(data, size);
    TPDFPrintOptions options;
    options.PageCount = in.byte();
    options.PageType = in.byte() % 3;
    const QString text = QString::fromUtf8(QByteArray::fromStdString(in.rest()));
    const std::vector<pagerange::Range> ranges = pagerange::Parse(text);
    size_t budget = 100000; // pages a run may add
    for (const pagerange::Range &r : ranges) {
        const size_t before = options.Pages.size();
        options.AddPages(r.start, r.stop);
        // The stop compares the whole list with the remaining budget, so the growth subtracted
        // below never exceeds the budget and the unsigned count never wraps; over all ranges the
        // list stays near 100000 pages.
        if (options.Pages.size() > budget)
            break;
        budget -= options.Pages.size() - before;
    }
    for (int p : options.Pages)
        fuzz::check(p >= 1 && p <= options.PageCount, "page outside the document");
    // Page numbers from 0 up to one past the list's end (at most 63) probe CurrentPage before,
    // inside and after the added pages.
    for (options.PageNumber = 0; options.PageNumber <= int(options.Pages.size()) + 1 && options.PageNumber < 64;
         ++options.PageNumber)
        (void)options.CurrentPage();
    return 0;
}
