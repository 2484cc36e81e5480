// tamvik-pdftext: the text of every page of a PDF, one page a line.
//
//   tamvik-pdftext FILE [--password-stdin]
//
// With --password-stdin the document password is the first line of standard input (a
// password on the command line could be read by every user of the machine).
//
// Output (UTF-8):
//   pages<TAB>N
//   P<TAB>TEXT          for each page P (from 1) that has text: its words separated by
//                       single spaces (no tabs, line breaks or other control characters)
//   error<TAB>P<TAB>REASON   for a page that cannot be read
//   end
// Exit status 0 when the document opened (some pages may have failed), 2 when it cannot
// be opened (the reason on standard error), 64 for a usage error.

#include "PDFium.h"

#include <QString>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

const char *errorName(int rc) {
    switch (rc) {
    case FPDF_ERR_FILE: return "the file cannot be opened";
    case FPDF_ERR_FORMAT: return "not a PDF or damaged";
    case FPDF_ERR_PASSWORD: return "password required or wrong";
    case FPDF_ERR_SECURITY: return "unsupported security";
    case FPDF_ERR_PAGE: return "page cannot be read";
    default: return "unknown error";
    }
}

// A page's text is cut at this many bytes: no real page holds as much.
constexpr qsizetype kMaxPageBytes = 1 << 20;

// The words of a page: every run of white space, line breaks and control characters
// becomes one space; format characters (soft hyphens, zero-width spaces) go.
std::string words(const std::u16string &raw) {
    const QString text = QString::fromUtf16(raw.data(), qsizetype(raw.size()));
    QString out;
    out.reserve(text.size());
    bool space = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isSpace() || c.category() == QChar::Other_Control) {
            space = !out.isEmpty();
            continue;
        }
        if (c.category() == QChar::Other_Format)
            continue;
        if (space) {
            out.append(u' ');
            space = false;
        }
        out.append(c);
    }
    QByteArray utf8 = out.toUtf8();
    if (utf8.size() > kMaxPageBytes) {
        qsizetype end = kMaxPageBytes;
        while (end > 0 && (uchar(utf8[end]) & 0xC0) == 0x80)
            --end;
        utf8.truncate(end);
    }
    return utf8.toStdString();
}

} // namespace

int main(int argc, char **argv) {
    std::string file;
    bool passwordFromStdin = false;
    bool usage = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--password-stdin")
            passwordFromStdin = true;
        else if (file.empty() && !a.empty() && a[0] != '-')
            file = a;
        else
            usage = true;
    }
    if (usage || file.empty()) {
        std::fprintf(stderr, "usage: tamvik-pdftext FILE [--password-stdin]\n");
        return 64;
    }
    std::string password;
    if (passwordFromStdin) {
        std::getline(std::cin, password);
        if (!password.empty() && password.back() == '\r')
            password.pop_back();
    }
    IPDFiumPtr pdf;
    if (PDF_Create(PDFIUM_VERSION, pdf) != 0) {
        std::fprintf(stderr, "tamvik-pdftext: the PDF engine cannot start\n");
        return 2;
    }
    const int rc = pdf->LoadFromFile(file.c_str(), password.c_str());
    if (rc != 0) {
        std::fprintf(stderr, "tamvik-pdftext: %s: %s\n", file.c_str(), errorName(rc));
        return 2;
    }
    const int n = pdf->GetPageCount();
    std::string out = "pages\t" + std::to_string(n) + "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    for (int i = 0; i < n; ++i) {
        IPDFPagePtr page;
        int prc = pdf->GetPage(i, page);
        if (prc != 0 || !page) {
            std::printf("error\t%d\t%s\n", i + 1, errorName(prc ? prc : FPDF_ERR_PAGE));
            continue;
        }
        IPDFTextPtr t;
        if (page->GetText(t) != 0 || !t)
            continue; // no text layer
        const int count = t->CharCount();
        if (count <= 0)
            continue;
        std::u16string buf(size_t(count) + 1, u'\0');
        const int got = t->GetText(0, count, buf.data());
        buf.resize(size_t(got > 0 ? got : 0));
        const std::string w = words(buf);
        if (w.empty())
            continue;
        out = std::to_string(i + 1) + "\t" + w + "\n";
        std::fwrite(out.data(), 1, out.size(), stdout);
    }
    std::fputs("end\n", stdout);
    std::fflush(stdout);
    return std::ferror(stdout) ? 2 : 0;
}
