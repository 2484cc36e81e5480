// The PDF engine through the program's own interface: open from memory (with the
// test corpus' passwords), page count, page boxes, text, search and a small render.
// Every call must return one of the interface's results; nothing may throw.

#include "FuzzInput.h"
#include "PDFium.h"

#include <QFile>
#include <QImage>
#include <QStringList>

#include <set>
#include <string>

namespace {

// Shared by all runs: created once in LLVMFuzzerInitialize, and each run that opens a document
// closes it again before returning.
IPDFiumPtr g_pdf;
// The empty password comes first, so a file without protection opens on the first try;
// loadPasswords appends the corpus passwords after it.
std::vector<std::string> g_passwords{""};

// Takes the fourth tab-separated column of each manifest line, skips empty values and the header's
// column name, and keeps each password once; without the manifest only the empty password is
// tried.
void loadPasswords() {
    QFile f(QStringLiteral(TAMVIK_PDF_CORPUS "/manifest.tsv"));
    if (!f.open(QIODevice::ReadOnly))
        return;
    std::set<std::string> seen;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QList<QByteArray> c = line.split('\t');
        if (c.size() > 3 && !c[3].isEmpty() && c[3] != "user_password" && seen.insert(c[3].toStdString()).second)
            g_passwords.push_back(c[3].toStdString());
    }
}

// Any code from FPDF_ERR_SUCCESS through FPDF_ERR_PAGE counts as a result of the interface.
bool validResult(int rc) { return rc >= FPDF_ERR_SUCCESS && rc <= FPDF_ERR_PAGE; }

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // Without a library object no run can do anything, so the whole fuzzer stops here.
    if (PDF_Create(PDFIUM_VERSION, g_pdf) != FPDF_ERR_SUCCESS || !g_pdf)
        fuzz::fail("no PDF library");
    loadPasswords();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    int rc = FPDF_ERR_FORMAT;
    // The list always holds the empty password, so the loop runs at least once and rc always comes
    // from a load.
    for (const std::string &password : g_passwords) {
        rc = g_pdf->LoadFromMemory(data, std::int64_t(size), password.c_str());
        fuzz::check(validResult(rc), "load result");
        // Only a password error moves on to the next password; success or any other error ends the
        // tries.
        if (rc != FPDF_ERR_PASSWORD)
            break;
    }
    const int pages = g_pdf->GetPageCount();
    // A document that failed to open, with every password, must report no pages, and the run ends
    // there.
    if (rc != FPDF_ERR_SUCCESS) {
        fuzz::check(pages == 0, "pages of a document that failed to open");
        return 0;
    }
    fuzz::check(pages > 0, "an open document without pages");
    // Every counted page, up to the first 1000, must give its box.
    for (int i = 0; i < pages && i < 1000; ++i) {
        TPointsSizeF box;
        fuzz::check(g_pdf->GetPageSize(i, box) == FPDF_ERR_SUCCESS, "box of a counted page");
    }
    for (const char *tag : {"Title", "Author", "Producer"}) {
        // Asked with no buffer, the call returns the size it needs; the check requires an even
        // count of at least 2, and the buffer below holds half that many UTF-16 units.
        const int need = g_pdf->GetMetaText(tag, nullptr, 0);
        fuzz::check(need >= 2 && need % 2 == 0, "metadata size");
        std::u16string buf(size_t(need / 2), u'\0');
        g_pdf->GetMetaText(tag, buf.data(), need);
    }
    // Only the first three pages go through the page calls; a page that fails to load is skipped.
    for (int i = 0; i < pages && i < 3; ++i) {
        IPDFPagePtr page;
        if (g_pdf->GetPage(i, page) != FPDF_ERR_SUCCESS)
            continue;
        (void)page->GetRotation();
        const int annots = page->GetAnnotationCount();
        for (int a = 0; a < annots && a < 8; ++a) {
            IPDFAnnotationPtr annot;
            if (page->GetAnnotation(a, annot) == FPDF_ERR_SUCCESS)
                (void)annot->GetSubtype();
        }
        IPDFTextPtr text;
        if (page->GetText(text) == FPDF_ERR_SUCCESS && text) {
            const int n = text->CharCount();
            // One unit more than the at most 64 characters asked for.
            std::u16string buf(size_t(std::min(n, 64)) + 1, u'\0');
            const int got = text->GetText(0, std::min(n, 64), buf.data());
            fuzz::check(got >= 0 && got <= std::min(n, 64), "text length");
            (void)text->CharIndexAtPos({100, 100}, 5);
            // Rectangles are counted over at most 200 characters, and at most 16 of them are read.
            const int rects = text->GetRectCount(0, std::min(n, 200));
            for (int r = 0; r < rects && r < 16; ++r) {
                TRectD rect;
                text->GetRect(r, rect);
            }
            // Search for the first few characters of the page's own text, both ways.
            std::u16string needle = buf.substr(0, size_t(std::min(got, 3)));
            // The needle is up to three units of text the page itself returned, so a successful
            // search from the start must find at least one hit, lying within the page's n
            // characters.
            if (!needle.empty()) {
                IPDFSearchTextPtr search;
                if (text->Search(needle.c_str(), 0, 0, search) == FPDF_ERR_SUCCESS && search) {
                    fuzz::check(search->FindNext(), "the page's own text not found");
                    int start = 0, count = 0;
                    search->GetPosition(start, count);
                    fuzz::check(start >= 0 && start + count <= n, "hit outside the text");
                    // Up to eight more hits forward, then back until FindPrev finds no more, to
                    // cover both directions on the same search.
                    for (int k = 0; k < 8 && search->FindNext(); ++k) {
                    }
                    while (search->FindPrev()) {
                    }
                }
            }
        }
        // A small render, and a part of a large one.
        IPDFBitmapPtr bitmap;
        // The third argument follows the page index, so pages 0, 1 and 2 pass 0, 1 and 2.
        page->GetBitmap(QRect(0, 0, 60, 80), QRect(0, 0, 60, 80), i & 3, FPDF_ANNOT, bitmap);
        // A 20000 by 26000 area placed at (-5000, -7000), of which only a 40 by 40 part is asked
        // for.
        page->GetBitmap(QRect(-5000, -7000, 20000, 26000), QRect(0, 0, 40, 40), 0, FPDF_GRAYSCALE, bitmap);
        double px = 0, py = 0;
        int x = 0, y = 0;
        // A point of a 600 by 800 area converted to page coordinates and back; the results are not
        // checked.
        page->DeviceToPage(QRect(0, 0, 600, 800), 300, 400, px, py);
        page->PageToDevice(QRect(0, 0, 600, 800), px, py, x, y);
    }
    // Closing here leaves no document open for the next run's load.
    g_pdf->CloseDocument();
    return 0;
}
