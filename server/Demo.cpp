/*
 * Builds a demo installation under a data directory: generated PDF, video and web-page lesson
 * files, the PDF viewer page, the catalogue rows, the lessons and the accounts. PdfWriter collects
 * page content streams and serializes them into a minimal PDF with fixed font objects and a
 * cross-reference table. textPdf and schematicPdf drive it with wrapped prose or with repeatable
 * vector drawings. External tools are started through run without a shell: mutool encrypts one
 * data sheet, and ffmpeg renders the video when asked. fillDemo writes all files first and fills
 * the catalogue, lesson and account tables last, while fillLargeCatalogue tops up the catalogue
 * with generated rows.
 */
#include "Demo.h"

#include "Service.h"
#include "Updates.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace tamvik::server {

// ---------------------------------------------------------------- PdfWriter

std::string PdfWriter::escape(const std::string& text) {
    // Puts a backslash before each parenthesis and backslash, the three bytes that end or break a
    // PDF literal string. All other bytes pass through, so "a(b)" becomes "a\(b\)".
    std::string out;
    for (char c : text) {
        if (c == '(' || c == ')' || c == '\\')
            out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

// Converts UTF-8 to the one-byte WinAnsiEncoding that both fonts declare. ASCII stays as it is,
// and a two-byte sequence led by 0xC2 or 0xC3 becomes one byte. Any other non-ASCII character
// becomes '?', with its continuation bytes skipped.
std::string PdfWriter::winAnsi(const std::string& utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
            // U+00A0..U+00FF: the same code in WinAnsiEncoding.
            const auto d = static_cast<unsigned char>(utf8[++i]);
            // Example: "ä" is C3 A4, and 0xA4 + 0x40 = 0xE4. After 0xC2 the second byte already is
            // the code, so C2 B0 gives 0xB0.
            out.push_back(static_cast<char>(c == 0xC2 ? d : d + 0x40));
        } else {
            out.push_back('?');
            // Skips the continuation bytes (10xxxxxx) of the unsupported character, so it yields a
            // single '?'. A lone 0xC2 or 0xC3 as the last byte also lands here.
            while (i + 1 < utf8.size() && (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80)
                ++i;
        }
    }
    return out;
}

// Stores the raw content stream and the page size in points. Nothing is checked or encoded until
// build.
void PdfWriter::addPage(std::string content, double width, double height) {
    pages_.push_back({std::move(content), width, height});
}

void PdfWriter::addTextPage(const std::string& title, const std::vector<std::string>& paragraphs, int pageNumber) {
    // Layout: a bold 18-point title at y 780 with a blue rule under it, then 11-point body lines
    // from y 744 downward, 15 points apart. Paragraphs get 8 extra points between them, and the
    // page number sits at y 40.
    std::ostringstream c;
    c << "BT /F2 18 Tf 56 780 Td (" << escape(title) << ") Tj ET\n";
    c << "0.2 0.4 0.8 RG 2 w 56 770 m 539 770 l S\n";
    double y = 744;
    for (const auto& para : paragraphs) {
        // Wrap at about 88 characters.
        std::istringstream words(para);
        std::string word, line;
        std::vector<std::string> lines;
        while (words >> word) {
            if (line.size() + word.size() + 1 > 88) {
                lines.push_back(line);
                line.clear();
            }
            if (!line.empty())
                line.push_back(' ');
            line += word;
        }
        if (!line.empty())
            lines.push_back(line);
        for (const auto& l : lines) {
            // Once y falls below 70, no more lines of this paragraph are drawn. Later paragraphs
            // start even lower after the 8-point gap, so they are not drawn either.
            if (y < 70)
                break;
            // Body text goes through winAnsi before escape, because escaping works on the encoded
            // bytes.
            c << "BT /F1 11 Tf 56 " << y << " Td (" << escape(winAnsi(l)) << ") Tj ET\n";
            y -= 15;
        }
        y -= 8;
    }
    c << "BT /F1 9 Tf 280 40 Td (Page " << pageNumber << ") Tj ET\n";
    addPage(c.str());
}

// Writes the objects in a fixed numbering and records the byte offset of each one. It then appends
// the xref table and trailer, which point back at those offsets.
std::string PdfWriter::build(const std::string& title) const {
    std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets;
    // Objects are numbered in call order, starting at 1. The order of the calls below must
    // therefore match the fixed numbers that the references use.
    auto object = [&](const std::string& body) {
        offsets.push_back(out.size());
        out += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    // n pages give 5 + 2n objects.
    const size_t n = pages_.size();
    // 1 catalog, 2 pages, 3 Helvetica, 4 Helvetica-Bold, 5 info, then page/content pairs.
    object("<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    // Page i is object 6 + 2i and its content stream is object 7 + 2i. With two pages the kids are
    // 6 and 8, the contents 7 and 9, and there are nine objects in all.
    for (size_t i = 0; i < n; ++i)
        kids += std::to_string(6 + 2 * i) + " 0 R ";
    object("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>");
    object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>");
    object("<< /Title (" + escape(title) + ") /Producer (Tamvik Labs course service) >>");
    for (size_t i = 0; i < n; ++i) {
        char box[96];
        // Width and height are rounded to whole points for the MediaBox.
        std::snprintf(box, sizeof box, "[0 0 %.0f %.0f]", pages_[i].width, pages_[i].height);
        object("<< /Type /Page /Parent 2 0 R /MediaBox " + std::string(box) +
               " /Resources << /Font << /F1 3 0 R /F2 4 0 R >> >> /Contents " + std::to_string(7 + 2 * i) + " 0 R >>");
        // /Length is the byte count of the content exactly as stored. The newline before endstream
        // is not counted.
        object("<< /Length " + std::to_string(pages_[i].content.size()) + " >>\nstream\n" + pages_[i].content +
               "\nendstream");
    }
    const size_t xref = out.size();
    // Entry 0 is the head of the free list, so the table counts one more than the objects. The
    // trailer's /Size repeats that count, which is 10 for two pages.
    out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t off : offsets) {
        char line[24];
        // Each entry is exactly 20 bytes: a ten-digit offset, the generation, "n", a space and a
        // newline. The xref format needs this fixed width to look entries up by position.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        out += line;
    }
    // startxref gives the offset where the "xref" keyword begins, taken before the table was
    // appended.
    out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R /Info 5 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

namespace {

// Creates missing parent directories and writes in binary mode, so the bytes land unchanged.
// Throws when the stream failed either at open or at write.
void writeFile(const fs::path& p, const std::string& content) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << content;
    if (!out)
        throw std::runtime_error("cannot write " + p.string());
}

// Runs a program without a shell; true when it exits with status 0.
bool run(const std::vector<std::string>& args) {
    const pid_t pid = fork();
    // A negative pid means no child was created, which counts as failure.
    if (pid < 0)
        return false;
    if (pid == 0) {
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // In the child, stdout and stderr go to /dev/null, so tool messages do not mix with the
        // server's own output.
        if (FILE* f = std::freopen("/dev/null", "w", stdout))
            (void)f;
        if (FILE* f = std::freopen("/dev/null", "w", stderr))
            (void)f;
        // execvp searches PATH for argv[0] and returns only on failure. _exit(127) then ends the
        // child without running exit handlers or flushing stdio buffers copied from the parent.
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal and a non-zero exit status both count as failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Four repair paragraphs, reused as the body of every generated text PDF page and every web-page
// lesson.
const std::vector<std::string> kRepairText = {
    "A smartphone main board carries the application processor, memory, the power management IC, the charging IC, "
    "the radio section and dozens of small power rails. Every repair starts with a clear picture of which rail feeds "
    "which part and in what order the rails come up when the phone starts.",
    "Before measuring, disconnect the battery and clean the board with isopropyl alcohol. Inspect under the "
    "microscope for corrosion, lifted pads, cracked capacitors and traces of earlier repairs. Photograph the board "
    "so that shields and parts can be put back in the same place.",
    "Use the diode mode of the multimeter with the red probe on ground to read the voltage drop of each rail. "
    "Compare with a known good board: a reading near zero means a short to ground, an open reading means a broken "
    "path. Note every value in the repair sheet.",
    "A short on VCC_MAIN is found by injecting a low voltage with a current limit and looking for the part that "
    "warms up, with a thermal camera or with freeze spray. Remove the faulty capacitor and measure again before "
    "powering the phone.",
};

// Words that the document search of the demo finds on known pages: part numbers on a
// schematic sheet and in the data sheet, a word with a diacritic in a text lesson.
using PageExtras = std::map<int, std::string>;

// Builds one intro line naming the lesson and the page, then the extra sentence for that page if
// there is one, then all of kRepairText rotated by the page number.
std::vector<std::string> chapterText(const std::string& topic, int page, const PageExtras& extras = {}) {
    std::vector<std::string> out;
    out.push_back("This page belongs to the lesson " + topic + ". It is part " + std::to_string(page) +
                  " of the course material of Tamvik Labs E-Learning and Hardware Troubleshooting.");
    if (auto it = extras.find(page); it != extras.end())
        out.push_back(it->second);
    for (size_t i = 0; i < kRepairText.size(); ++i)
        out.push_back(kRepairText[(i + static_cast<size_t>(page)) % kRepairText.size()]);
    return out;
}

std::string textPdf(const std::string& title, int pages, const PageExtras& extras = {}) {
    PdfWriter w;
    // A multi-page document gets " - part N" in each page heading, and a one-page document keeps
    // the bare title. The PDF's title metadata is the bare title in both cases.
    for (int p = 1; p <= pages; ++p)
        w.addTextPage(title + (pages > 1 ? " - part " + std::to_string(p) : std::string()),
                      chapterText(title, p, extras), p);
    return w.build(title);
}

// A schematic-like drawing: component symbols, nets and labels, thousands of paths.
std::string schematicPdf(const std::string& title, int pages, const PageExtras& extras = {}) {
    PdfWriter w;
    // The fixed seed makes the linear congruential generator give the same drawing on every run.
    // rnd(n) drops the lowest eight bits and reduces the rest modulo n, giving 0..n-1.
    unsigned seed = 12345;
    auto rnd = [&](int n) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 8) % static_cast<unsigned>(n));
    };
    for (int p = 1; p <= pages; ++p) {
        std::ostringstream c;
        c << "0.5 w 0 0 0 RG\n";
        // Draws the border rectangle. At 1191 by 842 points the sheet is landscape.
        c << "20 20 1151 802 re S\n";
        c << "BT /F2 14 Tf 30 800 Td (" << PdfWriter::escape(title) << " - sheet " << p << ") Tj ET\n";
        // A grid of parts: resistors, capacitors and IC packages with pins and labels.
        int part = 1;
        // A 14 by 9 grid gives 126 parts per sheet, 80 points apart. Part numbers run from 1 to
        // 126 on each sheet.
        for (int gx = 0; gx < 14; ++gx) {
            for (int gy = 0; gy < 9; ++gy) {
                const double x = 60 + gx * 80, y = 80 + gy * 80;
                // The symbol kind cycles with grid position and sheet number, so each sheet is
                // arranged differently. For example, gx 1 and gy 2 on sheet 1 give 4 % 4 = 0, a
                // resistor.
                switch ((gx + gy + p) % 4) {
                case 0: // resistor zig-zag
                    c << x << " " << y << " m ";
                    for (int k = 1; k <= 8; ++k)
                        c << x + k * 5 << " " << y + ((k % 2) ? 6 : -6) << " l ";
                    c << x + 45 << " " << y << " l S\n";
                    c << "BT /F1 6 Tf " << x << " " << y + 10 << " Td (R" << part << " 10K) Tj ET\n";
                    break;
                case 1: // capacitor
                    c << x << " " << y << " m " << x + 18 << " " << y << " l S " << x + 18 << " " << y - 10 << " m "
                      << x + 18 << " " << y + 10 << " l S " << x + 24 << " " << y - 10 << " m " << x + 24 << " "
                      << y + 10 << " l S " << x + 24 << " " << y << " m " << x + 42 << " " << y << " l S\n";
                    c << "BT /F1 6 Tf " << x << " " << y + 14 << " Td (C" << part << " 1uF) Tj ET\n";
                    break;
                case 2: { // IC with pins
                    c << x << " " << y - 20 << " 40 40 re S\n";
                    for (int k = 0; k < 6; ++k) {
                        const double py = y - 16 + k * 6.5;
                        c << x - 8 << " " << py << " m " << x << " " << py << " l S " << x + 40 << " " << py << " m "
                          << x + 48 << " " << py << " l S\n";
                    }
                    c << "BT /F1 6 Tf " << x + 4 << " " << y << " Td (U" << part << " PMIC) Tj ET\n";
                    break;
                }
                default: // test point circle
                    c << x + 20 << " " << y << " m ";
                    for (int k = 1; k <= 24; ++k) {
                        const double a = k * 3.14159265 * 2 / 24;
                        c << x + 10 + 10 * std::cos(a) << " " << y + 10 * std::sin(a) << " l ";
                    }
                    c << "S\nBT /F1 6 Tf " << x << " " << y + 14 << " Td (TP" << part << " VBAT) Tj ET\n";
                }
                ++part;
            }
        }
        // Nets between random points.
        c << "0 0.3 0.7 RG 0.3 w\n";
        // Draws 1500 random L-shaped nets: a horizontal segment at y1, then a vertical jog of
        // -20..19 points at x2.
        for (int k = 0; k < 1500; ++k) {
            const int x1 = 40 + rnd(1100), y1 = 60 + rnd(720), x2 = 40 + rnd(1100);
            c << x1 << " " << y1 << " m " << x2 << " " << y1 << " l " << x2 << " " << y1 + rnd(40) - 20 << " l S\n";
        }
        c << "BT /F1 7 Tf 30 30 Td (Net names: VCC_MAIN VBAT PP1V8 PP3V0 USB_VBUS I2C0_SCL I2C0_SDA) Tj ET\n";
        // The extra text for this sheet goes at the top right in bold, encoded the same way as on
        // the text pages.
        if (auto it = extras.find(p); it != extras.end())
            c << "0 0 0 RG BT /F2 9 Tf 600 800 Td (" << PdfWriter::escape(PdfWriter::winAnsi(it->second))
              << ") Tj ET\n";
        w.addPage(c.str(), 1191, 842);
    }
    return w.build(title);
}

// Title and paragraphs are inserted as given, with no HTML escaping, so callers must pass
// markup-ready text.
std::string htmlPage(const std::string& title, const std::vector<std::string>& paragraphs) {
    std::string out = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + title +
                      "</title>\n<style>body{font-family:sans-serif;max-width:48em;margin:2em auto;line-height:1.5}"
                      "h1{color:#1f5fa8}</style></head>\n<body><h1>" +
                      title + "</h1>\n";
    for (const auto& p : paragraphs)
        out += "<p>" + p + "</p>\n";
    out += "</body></html>\n";
    return out;
}

// Reads the "file" query parameter, resolves it against the page's own address, and shows the
// result in a full-window iframe.
const char* kViewerFallback =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>PDF</title>"
    "<style>html,body,iframe{margin:0;width:100%;height:100%;border:0}</style></head><body>"
    "<iframe id=\"doc\"></iframe><script>"
    "var f=new URLSearchParams(location.search).get('file');"
    "if(f)document.getElementById('doc').src=new URL(f,location.href).href;"
    "</script></body></html>\n";

// The viewer page on pdfjs-dist's legacy build (the client's web engine is an older Chromium).
const char* kViewerPdfjs = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Tamvik Labs PDF</title>
<link rel="stylesheet" href="pdfjs/web/pdf_viewer.css">
<style>
html,body{margin:0;height:100%;background:#525659;font-family:sans-serif}
#bar{position:fixed;top:0;left:0;right:0;height:36px;background:#323639;color:#eee;display:flex;align-items:center;gap:8px;padding:0 10px;z-index:10}
#bar button,#bar input{background:#474b4f;color:#eee;border:0;padding:4px 8px;border-radius:3px}
#found{min-width:9em}
#found.none{color:#ff9c8a}
#viewerContainer{position:absolute;top:36px;left:0;right:0;bottom:0;overflow:auto}
#msg{color:#fff;padding:2em}
#msg:empty{display:none}
/* The text layer is drawn at a quarter opacity: a strong colour keeps a selection visible. */
.textLayer ::selection{background:rgb(0,90,255)}
</style>
<script src="pdfjs/build/pdf.min.js"></script>
<script src="pdfjs/web/pdf_viewer.js"></script>
</head><body>
<div id="bar"><button id="prev" title="Previous page">&#9650;</button><button id="next" title="Next page">&#9660;</button>
<span id="pages"></span><button id="out" title="Zoom out">&minus;</button><button id="in" title="Zoom in">+</button>
<input id="find" placeholder="Search"><span id="found"></span></div>
<div id="viewerContainer"><div id="viewer" class="pdfViewer"></div><div id="msg"></div></div>
<script>
(function(){
  var lib = window.pdfjsLib, viewerLib = window.pdfjsViewer;
  lib.GlobalWorkerOptions.workerSrc = 'pdfjs/build/pdf.worker.min.js';
  var file = new URLSearchParams(location.search).get('file');
  var container = document.getElementById('viewerContainer');
  var msg = document.getElementById('msg'), found = document.getElementById('found');
  var findBox = document.getElementById('find');
  var bus = new viewerLib.EventBus();
  var links = new viewerLib.PDFLinkService({eventBus: bus});
  var finder = new viewerLib.PDFFindController({eventBus: bus, linkService: links});
  var viewer = new viewerLib.PDFViewer({container: container, eventBus: bus, linkService: links, findController: finder});
  links.setViewer(viewer);
  // The address's fragment may name a page, a text to find there and the document password:
  // #page=N&search=TEXT&password=PW (each optional, URL-encoded).
  var hash = new URLSearchParams(location.hash.slice(1));
  var wantedPage = parseInt(hash.get('page') || '', 10);
  var wantedText = hash.get('search') || '';
  function find(query, again, previous){
    found.textContent = ''; found.className = '';
    if (!query) return;
    bus.dispatch('find', {source: null, type: again ? 'again' : '', query: query, phraseSearch: true,
                          caseSensitive: false, entireWord: false, highlightAll: true, findPrevious: !!previous});
  }
  bus.on('pagesinit', function(){
    viewer.currentScaleValue = 'page-width';
    if (wantedPage >= 1 && wantedPage <= viewer.pagesCount) viewer.currentPageNumber = wantedPage;
    if (wantedText) { findBox.value = wantedText; find(wantedText, false, false); }
  });
  bus.on('pagechanging', function(e){ document.getElementById('pages').textContent = e.pageNumber + ' / ' + viewer.pagesCount; });
  bus.on('updatefindcontrolstate', function(e){
    if (e.state === viewerLib.FindState.NOT_FOUND) { found.textContent = 'Not found'; found.className = 'none'; }
  });
  bus.on('updatefindmatchescount', function(e){
    var c = e.matchesCount || {};
    if (c.total > 0) { found.textContent = (c.current || 0) + ' of ' + c.total; found.className = ''; }
  });
  function open(password){
    msg.textContent = 'Loading the document…';
    var task = lib.getDocument({url: new URL(file, location.href).href, password: password});
    task.onProgress = function(p){
      if (p.total > 0) msg.textContent = 'Loading the document… ' + Math.min(100, Math.round(100 * p.loaded / p.total)) + ' %';
    };
    task.onPassword = function(update){ var p = prompt('Document password'); if (p !== null) update(p); };
    task.promise.then(function(doc){
      msg.textContent = '';
      viewer.setDocument(doc); links.setDocument(doc, null);
      document.getElementById('pages').textContent = '1 / ' + doc.numPages;
    }, function(err){ msg.textContent = 'Cannot open ' + file + ': ' + err.message; });
  }
  document.getElementById('prev').onclick = function(){ viewer.previousPage(); };
  document.getElementById('next').onclick = function(){ viewer.nextPage(); };
  document.getElementById('in').onclick = function(){ viewer.currentScale *= 1.2; };
  document.getElementById('out').onclick = function(){ viewer.currentScale /= 1.2; };
  findBox.onkeydown = function(e){
    if (e.key === 'Enter') find(this.value, true, e.shiftKey);
  };
  if (file) open(hash.get('password') || undefined); else msg.textContent = 'No document given (?file=...)';
})();
</script></body></html>
)HTML";

// Tries the given directory first, then TAMVIK_PDFJS_DIR. Each candidate is tried both as the
// package root and as node_modules/pdfjs-dist below it. A root counts only if
// legacy/build/pdf.min.js exists, and an empty result means none was found.
std::string findPdfjs(const std::string& given) {
    std::vector<std::string> candidates;
    if (!given.empty())
        candidates.push_back(given);
    if (const char* env = std::getenv("TAMVIK_PDFJS_DIR"))
        candidates.push_back(env);
    for (const auto& c : candidates) {
        for (const fs::path& p : {fs::path(c), fs::path(c) / "node_modules" / "pdfjs-dist"})
            if (fs::exists(p / "legacy" / "build" / "pdf.min.js"))
                return p.string();
    }
    return {};
}

struct DemoLesson {
    std::string name; // catalogue name, with the kind marker
    std::string path; // below the kind's lesson host
};

} // namespace

bool installPdfViewer(const std::string& dataDir, const std::string& pdfjsDir,
                      const std::function<void(const std::string&)>& log) {
    // A missing logger becomes a no-op, so say can be called unconditionally.
    const auto say = log ? log : [](const std::string&) {};
    // The viewer page sits at web/viewer.html under the PDF host.
    const fs::path viewerDir = fs::path(dataDir) / "lessons" / "pdf" / "web";
    fs::create_directories(viewerDir);
    const std::string pdfjs = findPdfjs(pdfjsDir);
    if (!pdfjs.empty()) {
        const fs::path src = fs::path(pdfjs) / "legacy";
        // Copies into pdfjs/build and pdfjs/web, the relative paths the viewer page's script and
        // link tags load from. Existing copies are overwritten, so a rerun refreshes them.
        fs::create_directories(viewerDir / "pdfjs" / "build");
        fs::create_directories(viewerDir / "pdfjs" / "web");
        for (const char* f : {"pdf.min.js", "pdf.worker.min.js"})
            fs::copy_file(src / "build" / f, viewerDir / "pdfjs" / "build" / f, fs::copy_options::overwrite_existing);
        for (const char* f : {"pdf_viewer.js", "pdf_viewer.css"})
            fs::copy_file(src / "web" / f, viewerDir / "pdfjs" / "web" / f, fs::copy_options::overwrite_existing);
        // The images folder is optional and is copied whole when present.
        if (fs::exists(src / "web" / "images"))
            fs::copy(src / "web" / "images", viewerDir / "pdfjs" / "web" / "images",
                     fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        writeFile(viewerDir / "viewer.html", kViewerPdfjs);
        say("demo: PDF viewer page built on pdfjs-dist from " + pdfjs);
        return true;
    }
    // Without pdfjs-dist, the iframe page is written instead and false is returned.
    writeFile(viewerDir / "viewer.html", kViewerFallback);
    say("demo: NOTE: pdfjs-dist not found (set TAMVIK_PDFJS_DIR or --pdfjs; server/web/fetch-pdfjs installs "
        "it with npm): PDF lessons through the viewer page show in the web engine's own PDF view");
    return false;
}

void fillDemo(const std::string& dataDir, CatalogueDb& catalogue, AccountStore& accounts, const DemoOptions& options) {
    // Creates the directory layout, then the lesson files of three kinds, the viewer, the
    // published set-up and the site index, and fills the tables last. A failed write, or a failed
    // tool the set-up needs, throws before any table is touched.
    auto log = options.log ? options.log : [](const std::string&) {};
    const fs::path dir = dataDir;
    const fs::path pdfDir = dir / "lessons" / "pdf" / "files";
    const fs::path videoDir = dir / "lessons" / "video";
    const fs::path webDir = dir / "lessons" / "web";
    fs::create_directories(pdfDir);
    fs::create_directories(videoDir);
    fs::create_directories(webDir);
    fs::create_directories(dir / "download");
    fs::create_directories(dir / "site");
    fs::create_directories(dir / "outbox");

    // Lessons: catalogue rows (category, chapter, deeper levels) and files.
    std::vector<CatalogueRow> rows;
    std::vector<Lesson> lessons;
    // Writes the PDF and records the lesson with a path under "files/" and an optional document
    // password. The catalogue row is added separately.
    auto pdf = [&](const std::string& name, const std::string& file, const std::string& content,
                   const std::string& docPassword = {}) {
        writeFile(pdfDir / file, content);
        lessons.push_back({name, "files/" + file, docPassword});
    };
    // Builds one catalogue row: up to five levels from category down to the lesson name, then the
    // keywords. Unused deeper levels are empty strings.
    auto row = [&](std::string e1, std::string e2, std::string e3, std::string e4, std::string e5, std::string k) {
        rows.push_back({std::move(e1), std::move(e2), std::move(e3), std::move(e4), std::move(e5), std::move(k)});
    };

    log("demo: writing PDF lessons");
    pdf("Smartphone board anatomy.pdf", "smartphone-board-anatomy.pdf", textPdf("Smartphone board anatomy", 8));
    pdf("Power rails and boot order.pdf", "power-rails-boot-order.pdf", textPdf("Power rails and boot order", 5));
    pdf("No power after water damage.pdf", "no-power-water-damage.pdf", textPdf("No power after water damage", 4));
    pdf("Charging port replacement.pdf", "charging-port-replacement.pdf", textPdf("Charging port replacement", 3));
    pdf("Flashing firmware with a box.pdf", "flashing-firmware.pdf", textPdf("Flashing firmware with a box", 4));
    pdf("Bootloop after update.pdf", "bootloop-after-update.pdf", textPdf("Bootloop after update", 3));
    pdf("Short circuit hunting.pdf", "short-circuit-hunting.pdf",
        textPdf("Short circuit hunting", 6,
                {{4, "Freeze spray (K\u00e4ltespray in German shops) frosts the board; the part that thaws first "
                     "is the one that draws the current."}}));
    pdf("Mainboard schematic A52.pdf", "mainboard-schematic-a52.pdf",
        schematicPdf("Mainboard schematic A52", 4,
                     {{2, "U2001 PMIC: main power management IC and buck outputs PP1V8 PP3V0 from VCC_MAIN"}}));
    pdf("Charging circuit schematic.pdf", "charging-circuit-schematic.pdf",
        schematicPdf("Charging circuit schematic", 2,
                     {{2, "U3300 SY6974 charging IC: input USB_VBUS, output VBAT, control I2C0_SCL I2C0_SDA"}}));
    pdf("BGA reballing guide.pdf", "bga-reballing-guide.pdf", textPdf("BGA reballing guide", 5));
    // A 320-page handbook, far longer than the other generated lessons.
    pdf("Smartphone repair handbook.pdf", "smartphone-repair-handbook.pdf", textPdf("Smartphone repair handbook", 320));

    // The data sheet is protected by a document password.
    {
        // The plain copy is written next to the target, encrypted into power-ic-datasheet.pdf,
        // then removed whether or not encryption worked.
        const fs::path plain = pdfDir / "power-ic-datasheet.plain.pdf";
        writeFile(plain, textPdf("Power management IC data sheet", 6,
                                 {{3, "SY6974 switching charger: 3 A charge current from a 5 V USB input, "
                                      "set over I2C. Pin 12 is VBUS, pin 15 is BAT."}}));
        const fs::path protectedFile = pdfDir / "power-ic-datasheet.pdf";
        // mutool clean -E aes-128 writes an AES-128 encrypted copy. -U sets the user password to
        // kDemoDocumentPassword, and -O sets the owner password to that text plus "-owner".
        const bool ok = run({"mutool", "clean", "-E", "aes-128", "-U", kDemoDocumentPassword, "-O",
                      std::string(kDemoDocumentPassword) + "-owner", plain.string(), protectedFile.string()});
        fs::remove(plain);
        if (!ok)
            throw std::runtime_error("cannot encrypt the demo data sheet: is mutool (mupdf-tools) installed?");
        // The lesson points at the encrypted file and carries the document password.
        lessons.push_back({"Power IC data sheet.pdf", "files/power-ic-datasheet.pdf", kDemoDocumentPassword});
    }

    log("demo: making the lesson video");
    {
        const fs::path video = videoDir / "workbench-intro.mp4";
        bool ok = false;
        // ffmpeg renders 12 seconds of a 640x360 test pattern at 25 frames per second with a 440
        // Hz tone. It encodes H.264 and AAC and moves the index to the front (+faststart).
        if (options.video)
            ok = run({"ffmpeg", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                      "testsrc2=duration=12:size=640x360:rate=25", "-f", "lavfi", "-i",
                      "sine=frequency=440:duration=12", "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt",
                      "yuv420p", "-c:a", "aac", "-b:a", "64k", "-shortest", "-movflags", "+faststart",
                      video.string()});
        // A requested video that fails aborts the set-up. When no video was asked for, a short
        // text file is written under the video's name instead.
        if (!ok && options.video)
            throw std::runtime_error("cannot make the demo video: is ffmpeg installed?");
        if (!ok)
            writeFile(video, std::string("not a video: demo made without media tools\n"));
        // All four video lessons point at the one file.
        lessons.push_back({"Workbench tour.mp4", "workbench-intro.mp4", ""});
        lessons.push_back({"Hot air station basics.mp4", "workbench-intro.mp4", ""});
        lessons.push_back({"Reballing a CPU.mp4", "workbench-intro.mp4", ""});
        lessons.push_back({"Installing the flash tool.mp4", "workbench-intro.mp4", ""});
    }

    log("demo: writing web-page lessons");
    // Every web-page lesson carries the same repair paragraphs under its own title.
    auto web = [&](const std::string& name, const std::string& file, const std::string& title) {
        writeFile(webDir / "pages" / file, htmlPage(title, kRepairText));
        lessons.push_back({name, "pages/" + file, ""});
    };
    web("Multimeter basics.tl", "multimeter-basics.html", "Multimeter basics");
    web("Reading a schematic.tl", "reading-a-schematic.html", "Reading a schematic");
    web("Software tools overview.tl", "software-tools.html", "Software tools overview");
    web("FBGA IC identification.tl", "fbga-identification.html", "FBGA IC identification");

    // Category names carry a two-digit prefix. The rows below use them as the first level.
    const std::string c1 = "01.Learning Hardware Smartphone", c2 = "02.Hardware Case Study",
                      c3 = "03.Learning Software 2017-2018", c4 = "04.Software case study",
                      c5 = "05.Hardware Troubleshooting", c6 = "06.PDF Schematics", c7 = "07.Data Sheet",
                      c8 = "08.FBGA IC", c9 = "09.EBOOK";
    // Row depth varies: the lesson name sits at level 3 or level 4. Names repeat the lesson names
    // recorded above exactly.
    row(c1, "Basics", "Smartphone board anatomy.pdf", "", "", "board anatomy basics");
    row(c1, "Basics", "Workbench tour.mp4", "", "", "workbench tools video");
    row(c1, "Basics", "Multimeter basics.tl", "", "", "multimeter diode mode measuring");
    row(c1, "Power", "Power rails and boot order.pdf", "", "", "power rails boot vcc_main");
    row(c1, "Power", "Soldering", "Hot air station basics.mp4", "", "hot air soldering");
    row(c2, "Water damage", "No power after water damage.pdf", "", "", "water corrosion no power");
    row(c2, "Charging", "Charging port replacement.pdf", "", "", "charging port usb");
    row(c3, "Flashing", "Flashing firmware with a box.pdf", "", "", "firmware flash box");
    row(c3, "Flashing", "Tools", "Installing the flash tool.mp4", "", "flash tool install");
    row(c3, "Tools", "Software tools overview.tl", "", "", "software tools");
    row(c4, "Bootloop", "Bootloop after update.pdf", "", "", "bootloop update");
    row(c5, "Shorts", "Short circuit hunting.pdf", "", "", "short circuit thermal");
    row(c5, "Reading schematics", "Reading a schematic.tl", "", "", "schematic reading");
    row(c6, "Samsung", "Galaxy A series", "Mainboard schematic A52.pdf", "", "schematic a52 samsung");
    row(c6, "Generic", "Charging circuit schematic.pdf", "", "", "schematic charging");
    row(c7, "Power management", "Power IC data sheet.pdf", "", "", "pmic datasheet power ic");
    row(c8, "Reballing", "BGA reballing guide.pdf", "", "", "bga reballing stencil");
    row(c8, "Reballing", "Videos", "Reballing a CPU.mp4", "", "reballing cpu video");
    row(c8, "Identification", "FBGA IC identification.tl", "", "", "fbga ic identification");
    row(c9, "Handbooks", "Smartphone repair handbook.pdf", "", "", "handbook ebook repair");

    // Real-world documents written by others, when a folder of them is at hand: a long
    // e-book and a real schematic drawn in vectors.
    std::string corpus = options.pdfCorpusDir;
    // The option takes precedence over TAMVIK_DEMO_PDFS. With neither set, no outside documents
    // are added.
    if (corpus.empty())
        if (const char* env = std::getenv("TAMVIK_DEMO_PDFS"))
            corpus = env;
    if (!corpus.empty()) {
        const struct {
            const char* file;
            std::string category, chapter;
            const char* name;
            const char* keywords;
        } real[] = {
            {"freeculture.pdf", c9, "Handbooks", "Free Culture e-book.pdf", "ebook free culture 352 pages"},
            {"open-gamma-detector_schematic.pdf", c6, "Open hardware", "Open gamma detector schematic.pdf",
             "schematic gamma detector open hardware"},
        };
        for (const auto& r : real) {
            const fs::path src = fs::path(corpus) / r.file;
            std::error_code ec;
            // The error_code overload keeps a missing or unreadable path from throwing, so such a
            // file is just skipped.
            if (!fs::is_regular_file(src, ec))
                continue;
            // Copied under its own file name, then recorded both as a lesson and as a catalogue
            // row in the category and chapter given above.
            fs::copy_file(src, pdfDir / r.file, fs::copy_options::overwrite_existing);
            lessons.push_back({r.name, std::string("files/") + r.file, ""});
            row(r.category, r.chapter, r.name, "", "", r.keywords);
            log(std::string("demo: added ") + r.name + " from " + src.string());
        }
    }

    // The viewer's result is ignored, so the demo completes with or without pdfjs-dist.
    installPdfViewer(dataDir, options.pdfjsDir, log);

    publishDemoSetup(dir, options.buildNumber);
    // htmlPage inserts text unescaped, which is why the ampersand is written here as an entity.
    writeFile(dir / "site" / "index.html",
              htmlPage("Tamvik Labs", {"E-Learning &amp; Hardware Troubleshooting + Schematic.",
                                       "The lessons open from the catalogue of the course program, once signed in.",
                                       "Nine categories: hardware, case studies, software, troubleshooting, "
                                       "schematics, data sheets, FBGA ICs and e-books."}));

    // The tables last: a set-up that failed before this point leaves them empty and is redone.
    catalogue.insertRows(rows);
    // Each lesson is stored through putLesson with its name, path and document password.
    for (const auto& l : lessons)
        accounts.putLesson(l);
    log("demo: creating accounts");
    // Creates three demo accounts from kDemoAccounts. The first expires a year from now (365 ×
    // 86400, a year in seconds) and the second expired 30 days ago. The third also runs a year
    // ahead but has the last flag false.
    const int64_t now = accounts.now();
    accounts.addAccount(kDemoAccounts[0].email, kDemoAccounts[0].password, now + 365 * 86400, true);
    accounts.addAccount(kDemoAccounts[1].email, kDemoAccounts[1].password, now - 30 * 86400, true);
    accounts.addAccount(kDemoAccounts[2].email, kDemoAccounts[2].password, now + 365 * 86400, false);
}

// Tops the catalogue up to the given count. Numbering resumes at the current rowCount, so a count
// at or below it adds nothing.
void fillLargeCatalogue(CatalogueDb& catalogue, int64_t rows) {
    static const char* categories[] = {"01.Learning Hardware Smartphone", "02.Hardware Case Study",
                                       "03.Learning Software 2017-2018",  "04.Software case study",
                                       "05.Hardware Troubleshooting",     "06.PDF Schematics",
                                       "07.Data Sheet",                   "08.FBGA IC",
                                       "09.EBOOK"};
    static const char* kinds[] = {".pdf", ".mp4", ".tl"};
    int64_t have = catalogue.rowCount();
    std::vector<CatalogueRow> batch;
    // Worked example for i = 12345: category (12345 / 11111) % 9 = 1, chapter (12345 / 500) % 1000
    // = 24, section (12345 / 25) % 20 = 13, kind 12345 % 3 = 0. That gives 02.Hardware Case Study
    // / Chapter 024 / Section 13 / Generated lesson 012345.pdf.
    for (int64_t i = have; i < rows; ++i) {
        char chapter[64], sub[64], name[96];
        std::snprintf(chapter, sizeof chapter, "Chapter %03lld", static_cast<long long>((i / 500) % 1000));
        std::snprintf(sub, sizeof sub, "Section %02lld", static_cast<long long>((i / 25) % 20));
        std::snprintf(name, sizeof name, "Generated lesson %06lld%s", static_cast<long long>(i), kinds[i % 3]);
        // Level five is left empty, and the keywords name the row number.
        batch.push_back({categories[(i / 11111) % 9], chapter, sub, name, "",
                         "generated lesson " + std::to_string(i)});
        // Rows go to insertRows in batches of 10000, so only one batch is held at a time. The
        // remainder is flushed after the loop.
        if (batch.size() == 10000) {
            catalogue.insertRows(batch);
            batch.clear();
        }
    }
    if (!batch.empty())
        catalogue.insertRows(batch);
}

} // namespace tamvik::server
