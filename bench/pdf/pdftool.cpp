// tamvik-pdftool: the PDF engine from the command line.
//
//   tamvik-pdftool info   FILE [--password PW]
//   tamvik-pdftool text   FILE [--page N]
//   tamvik-pdftool search FILE --find WORD [--backward]
//   tamvik-pdftool render FILE [--page N] [--zoom PERCENT] [--dpi N] [--ratio R]
//                              [--viewport X,Y,W,H] [--rotate Q] [--gray] [--no-annots]
//                              --out FILE.png
//
// Pages are numbered from 1. A viewport is given in pixels of the page as laid out
// at the zoom; without one the whole page is rendered.

#include "PDFium.h"
#include "mupdf/MuPDFEngine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QTextStream>

#include <cmath>
#include <cstdio>

namespace {

// Standard output is used for everything a command produces, such as listings, text, hits and
// image sizes. The stream is built once, on first use, and then shared.
QTextStream &out() {
    static QTextStream s(stdout);
    return s;
}
// Diagnostics and the search hit count go to standard error, so that standard output carries only
// data.
QTextStream &err() {
    static QTextStream s(stderr);
    return s;
}

// Turns an engine return code into readable text for error messages. Any code that is not one of
// the listed FPDF_ERR constants reads as "unknown error".
const char *errorName(int rc) {
    switch (rc) {
    case FPDF_ERR_SUCCESS: return "success";
    case FPDF_ERR_FILE: return "file cannot be opened";
    case FPDF_ERR_FORMAT: return "not a PDF or damaged";
    case FPDF_ERR_PASSWORD: return "password required or wrong";
    case FPDF_ERR_SECURITY: return "unsupported security";
    case FPDF_ERR_PAGE: return "page not found";
    default: return "unknown error";
    }
}

// Calls GetMetaText twice. The first call, with no buffer, returns the size in bytes. The second
// call fills a UTF-16 buffer of half that many code units. The last code unit is dropped, so 12
// bytes give 5 characters, and a size under 3 bytes leaves nothing and yields an empty string.
QString meta(IPDFium &pdf, const char *tag) {
    const int bytes = pdf.GetMetaText(tag, nullptr, 0);
    if (bytes < 3)
        return {};
    std::u16string buf(size_t(bytes / 2), u'\0');
    pdf.GetMetaText(tag, buf.data(), bytes);
    return QString::fromUtf16(buf.data(), bytes / 2 - 1);
}

// The buffer has one more code unit than the page's character count. Only the n units that GetText
// reports are turned into the string.
QString pageText(IPDFText &t) {
    std::u16string buf(size_t(t.CharCount()) + 1, u'\0');
    const int n = t.GetText(0, t.CharCount(), buf.data());
    return QString::fromUtf16(buf.data(), n);
}

// Prints a tab-separated listing: the engine version, the page count, each metadata tag that has a
// value, and then one line per page with its size and rotation. Page sizes come from GetPageSize.
// Tags whose values are empty are left out.
int info(IPDFium &pdf) {
    const int n = pdf.GetPageCount();
    out() << "engine\tMuPDF " << tamvik::pdf::mupdf::version() << "\n";
    out() << "pages\t" << n << "\n";
    for (const char *tag : {"Title", "Author", "Subject", "Keywords", "Creator", "Producer", "CreationDate", "ModDate"}) {
        const QString v = meta(pdf, tag);
        if (!v.isEmpty())
            out() << tag << "\t" << v << "\n";
    }
    for (int i = 0; i < n; ++i) {
        TPointsSizeF s;
        pdf.GetPageSize(i, s);
        IPDFPagePtr page;
        // GetRotation counts quarter turns, so 3 prints as 270. A page that fails to open prints
        // rotation 0, but its size line is still printed.
        const int rot = pdf.GetPage(i, page) == 0 ? page->GetRotation() * 90 : 0;
        out() << "page\t" << i + 1 << "\t" << s.cx << "x" << s.cy << "\trotate " << rot << "\n";
    }
    return 0;
}

// The page number counts from 1 and is turned into an index from 0. A missing page returns 2. A
// page with no text object prints nothing and still returns 0.
int text(IPDFium &pdf, int pageNo) {
    IPDFPagePtr page;
    if (pdf.GetPage(pageNo - 1, page) != 0) {
        err() << "no page " << pageNo << "\n";
        return 2;
    }
    IPDFTextPtr t;
    if (page->GetText(t) == 0 && t)
        out() << pageText(*t) << "\n";
    return 0;
}

// Visits the pages from first to last, or from last to first with backward. Each hit prints its
// page number (from 1), its start and its length. Pages with no text object, or whose search
// cannot be set up, are skipped without a message.
int search(IPDFium &pdf, const QString &word, bool backward) {
    const std::u16string w = word.toStdU16String();
    const int n = pdf.GetPageCount();
    int hits = 0;
    for (int k = 0; k < n; ++k) {
        const int i = backward ? n - 1 - k : k;
        IPDFPagePtr page;
        if (pdf.GetPage(i, page) != 0)
            continue;
        IPDFTextPtr t;
        if (page->GetText(t) != 0 || !t)
            continue;
        IPDFSearchTextPtr s;
        if (t->Search(w.c_str(), 0, backward ? -1 : 0, s) != 0)
            continue;
        // Walks one page's matches in the same direction as the page loop, so the hits come out in
        // document order or in reverse.
        while (backward ? s->FindPrev() : s->FindNext()) {
            int start = 0, len = 0;
            s->GetPosition(start, len);
            out() << i + 1 << "\t" << start << "\t" << len << "\n";
            ++hits;
        }
    }
    err() << hits << " hits\n";
    return 0;
}

// The scale is zoom/100 × dpi/72. With the defaults of 100 and 96 it is 1.333, so a 612×792-point
// page becomes 816×1056 pixels. An odd quarter-turn count swaps width and height before rounding.
int render(IPDFium &pdf, int pageNo, double zoom, int dpi, double ratio, const QString &viewport, int rotate,
           int flags, const QString &file) {
    IPDFPagePtr page;
    if (pdf.GetPage(pageNo - 1, page) != 0) {
        err() << "no page " << pageNo << "\n";
        return 2;
    }
    TPointsSizeF s;
    pdf.GetPageSize(pageNo - 1, s);
    const double scale = zoom / 100.0 * dpi / 72.0;
    double w = s.cx * scale, h = s.cy * scale;
    if (rotate & 1)
        std::swap(w, h);
    const QRect pageRect(0, 0, int(std::lround(w)), int(std::lround(h)));
    QRect view = pageRect;
    if (!viewport.isEmpty()) {
        const QStringList p = viewport.split(u',');
        if (p.size() != 4) {
            err() << "viewport is X,Y,W,H\n";
            return 2;
        }
        // The viewport is clipped to the laid-out page. For example, 100,100,5000,5000 on an
        // 816×1056 page becomes 100,100,716,956. A viewport wholly off the page ends up empty and
        // is rejected below.
        view = QRect(p[0].toInt(), p[1].toInt(), p[2].toInt(), p[3].toInt()) & pageRect;
    }
    if (view.isEmpty()) {
        err() << "empty viewport\n";
        return 2;
    }
    // The image is sized in device pixels, as the viewport size times the ratio, so an 800×600
    // viewport at ratio 2 gives 1600×1200. Setting the device pixel ratio keeps the painter
    // working in layout pixels, and the white fill is the background behind the render.
    QImage img(int(std::lround(view.width() * ratio)), int(std::lround(view.height() * ratio)),
               QImage::Format_RGB32);
    img.setDevicePixelRatio(ratio);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        // Moving the painter by minus the viewport's corner puts that corner at the image origin,
        // while the whole page rectangle is passed to Render.
        p.translate(-view.topLeft());
        const int rc = page->Render(&p, pageRect, rotate, flags);
        if (rc != 0) {
            err() << "render failed: " << errorName(rc) << "\n";
            return 1;
        }
    }
    if (!img.save(file, "PNG")) {
        err() << "cannot write " << file << "\n";
        return 1;
    }
    // Reports the written size in device pixels, so it includes the ratio.
    out() << img.width() << "x" << img.height() << "\n";
    return 0;
}

} // namespace

// Parses the options and needs exactly a command and a file. It creates the engine and loads the
// file, with an empty password when none is given, and then hands off to the command. Exit code 1
// means an engine, load or write failure; 2 means a usage error or a missing page.
int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tamvik-pdftool"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Inspect, search and render PDF files."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("info | text | search | render"));
    parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("PDF file"));
    parser.addOptions({
        {QStringLiteral("password"), QStringLiteral("Document password."), QStringLiteral("pw")},
        {QStringLiteral("page"), QStringLiteral("Page number (from 1)."), QStringLiteral("n"), QStringLiteral("1")},
        {QStringLiteral("find"), QStringLiteral("Text to search."), QStringLiteral("text")},
        {QStringLiteral("backward"), QStringLiteral("Search from the end.")},
        {QStringLiteral("zoom"), QStringLiteral("Zoom in percent."), QStringLiteral("percent"), QStringLiteral("100")},
        {QStringLiteral("dpi"), QStringLiteral("Screen pixels per inch."), QStringLiteral("n"), QStringLiteral("96")},
        {QStringLiteral("ratio"), QStringLiteral("Device pixel ratio."), QStringLiteral("r"), QStringLiteral("1")},
        {QStringLiteral("viewport"), QStringLiteral("Part to render: X,Y,W,H."), QStringLiteral("rect")},
        {QStringLiteral("rotate"), QStringLiteral("Quarter turns clockwise."), QStringLiteral("q"), QStringLiteral("0")},
        {QStringLiteral("gray"), QStringLiteral("Render in grey scale.")},
        {QStringLiteral("no-annots"), QStringLiteral("Leave annotations out.")},
        {QStringLiteral("out"), QStringLiteral("PNG file to write."), QStringLiteral("file")},
    });
    parser.process(app);
    const QStringList args = parser.positionalArguments();
    if (args.size() != 2) {
        // showHelp ends the process with code 2, so the code below never runs with the wrong
        // number of arguments.
        parser.showHelp(2);
    }
    const QString cmd = args[0];
    IPDFiumPtr pdf;
    if (PDF_Create(PDFIUM_VERSION, pdf) != 0) {
        err() << "Unable to load library\n";
        return 1;
    }
    const int rc = pdf->LoadFromFile(args[1].toUtf8().constData(), parser.value("password").toUtf8().constData());
    if (rc != 0) {
        err() << args[1] << ": " << errorName(rc) << "\n";
        return 1;
    }
    if (cmd == u"info")
        return info(*pdf);
    if (cmd == u"text")
        return text(*pdf, parser.value("page").toInt());
    if (cmd == u"search") {
        if (parser.value("find").isEmpty()) {
            err() << "search needs --find\n";
            return 2;
        }
        return search(*pdf, parser.value("find"), parser.isSet("backward"));
    }
    if (cmd == u"render") {
        if (parser.value("out").isEmpty()) {
            err() << "render needs --out\n";
            return 2;
        }
        // Annotations are drawn unless --no-annots is set, and --gray adds the grey-scale flag on
        // top.
        int flags = parser.isSet("no-annots") ? 0 : FPDF_ANNOT;
        if (parser.isSet("gray"))
            flags |= FPDF_GRAYSCALE;
        return render(*pdf, parser.value("page").toInt(), parser.value("zoom").toDouble(),
                      parser.value("dpi").toInt(), parser.value("ratio").toDouble(), parser.value("viewport"),
                      parser.value("rotate").toInt(), flags, parser.value("out"));
    }
    err() << "unknown command " << cmd << "\n";
    return 2;
}
