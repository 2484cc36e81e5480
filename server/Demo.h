// Demo data of the course service: the nine course categories with chapters and lessons
// of every kind (PDFs with a text layer, a video made with ffmpeg, web pages), a PDF
// viewer page, a setup file, a dashboard page and three demo accounts.
#pragma once

#include "Accounts.h"
#include "Catalogue.h"

#include <functional>
#include <string>

namespace tamvik::server {

struct DemoAccount {
    const char* email;
    const char* password;
    const char* state;
};
// The demo accounts: an active one, an expired one and an inactive one.
inline constexpr DemoAccount kDemoAccounts[] = {
    {"student@tamviklabs.example", "Repair-Bench-2026", "active, expires in one year"},
    {"expired@tamviklabs.example", "Expired-Bench-2026", "expired 30 days ago"},
    {"inactive@tamviklabs.example", "Inactive-Bench-2026", "inactive"},
};
inline constexpr const char* kDemoDocumentPassword = "tamvik-datasheet";

struct DemoOptions {
    bool video = true;        // make the lesson video with ffmpeg (else a stand-in file)
    std::string pdfjsDir;     // an unpacked pdfjs-dist package; empty: look in the usual places
    // Real-world PDFs to add as lessons (a large e-book, a real schematic); empty:
    // $TAMVIK_DEMO_PDFS; files not found there are left out.
    std::string pdfCorpusDir;
    std::string buildNumber;  // written into the demo setup file
    std::function<void(const std::string&)> log;
};

// Fills an empty data folder. Throws std::runtime_error on failure.
void fillDemo(const std::string& dataDir, CatalogueDb& catalogue, AccountStore& accounts, const DemoOptions& options);

// Writes the PDF viewer page (web/viewer.html under the PDF host): the pdf.js viewer when
// pdfjs-dist is found (pdfjsDir, else $TAMVIK_PDFJS_DIR), otherwise a page that shows the
// document in the browser's own PDF view. Returns whether pdf.js is in place.
bool installPdfViewer(const std::string& dataDir, const std::string& pdfjsDir,
                      const std::function<void(const std::string&)>& log);

// Adds generated rows until the catalogue holds `rows` rows (for benchmarks).
void fillLargeCatalogue(CatalogueDb& catalogue, int64_t rows);

// A small PDF writer: pages of text (Helvetica, a real text layer) and vector drawing.
class PdfWriter {
public:
    void addPage(std::string content, double width = 595, double height = 842);
    std::string build(const std::string& title) const;
    static std::string escape(const std::string& text);
    // UTF-8 text in the fonts' WinAnsiEncoding (Latin-1 letters; anything else becomes '?').
    static std::string winAnsi(const std::string& utf8);
    // A text page: a title and wrapped paragraphs.
    void addTextPage(const std::string& title, const std::vector<std::string>& paragraphs, int pageNumber);

private:
    struct Page {
        std::string content;
        double width, height;
    };
    std::vector<Page> pages_;
};

} // namespace tamvik::server
