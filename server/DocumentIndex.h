// The document index: the text of every PDF lesson, page by page, in the catalogue's
// full-text table docpages, so that the SQL endpoint can find the pages that mention a
// part number.
//
// The text comes from tamvik-pdftext, the PDF engine's text tool, run once per document
// in a process of its own (a document that crashes or hangs the engine costs that
// process only). A protected document's password reaches it on standard input.
#pragma once

#include "Accounts.h"
#include "Catalogue.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tamvik::server {

// What the text tool read from one document.
struct ExtractedText {
    bool ok = false;
    std::string error;                    // why the document could not be read (ok false)
    int pageCount = 0;
    std::vector<DocumentPage> pages;      // the pages that have text, in order
    std::vector<std::string> pageErrors;  // "page N: reason" for pages that failed
};

// Reads the text tool's output (see pdf/pdftext). A cut-off output (no "end" line) is
// not ok.
ExtractedText parsePdfText(std::string_view output);

class PdfTextTool {
public:
    explicit PdfTextTool(std::string exe, int timeoutSeconds = 300);
    // The tool: $TAMVIK_PDFTEXT, else tamvik-pdftext beside this program, else on PATH
    // (empty when none is found).
    static std::string find();

    const std::string& exe() const { return exe_; }
    ExtractedText extract(const std::string& file, const std::string& password) const;

private:
    std::string exe_;
    int timeoutSeconds_;
};

struct IndexSummary {
    int documents = 0;    // PDF lessons in the catalogue
    int indexed = 0;      // documents whose pages are in the index now
    int64_t pages = 0;    // pages of the indexed documents
    int64_t textPages = 0; // of those, pages with text
    std::vector<std::string> skipped; // "NAME: reason"
    double seconds = 0;
};

// Indexes every PDF lesson of the catalogue: each lesson's rows are replaced in one
// transaction; the rows of a lesson that cannot be read, or is no longer in the
// catalogue, are removed. log receives a line per document and the summary.
// Throws StorageError when the index cannot be written.
IndexSummary indexDocuments(const std::string& dataDir, CatalogueDb& catalogue, AccountStore& accounts,
                            const PdfTextTool& tool, const std::function<void(const std::string&)>& log);

} // namespace tamvik::server
