#pragma once
// Small hand-made PDF files for tests of damaged and hostile input: a page tree
// that claims more pages than it has, pages with huge boxes, many empty pages.
// The cross-reference table is written with exact offsets, so MuPDF reads the
// file as it is instead of repairing it.

#include <QByteArray>
#include <QString>

#include <vector>

namespace crafted {

struct Shape {
    int pages = 1;               // page objects actually written
    QByteArray claimedCount;     // the root's /Count; empty: the real number
    QByteArray mediaBox = "[0 0 612 792]";
    QByteArray text;             // drawn on the first page when not empty
    QByteArray extraKids;        // more entries for the root's /Kids (cycles, repeats)
};

// A PDF file of the given objects (object i + 1 is objects[i], object 1 the catalog)
// with a cross-reference table at exact offsets.
inline QByteArray assemble(const std::vector<QByteArray> &objects) {
    QByteArray out = "%PDF-1.4\n";
    std::vector<qsizetype> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += QByteArray::number(qulonglong(i + 1)) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    out += "xref\n0 " + QByteArray::number(qulonglong(objects.size() + 1)) + "\n0000000000 65535 f \n";
    for (qsizetype o : offsets)
        out += QByteArray::number(qlonglong(o)).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(qulonglong(objects.size() + 1)) +
           " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(qlonglong(xref)) + "\n%%EOF\n";
    return out;
}

inline QByteArray build(const Shape &s) {
    std::vector<QByteArray> objects; // object i + 1
    QByteArray kids;
    const int firstPage = 4; // 1 catalog, 2 pages, 3 font
    for (int i = 0; i < s.pages; ++i)
        kids += QByteArray::number(firstPage + 2 * i) + " 0 R ";
    kids += s.extraKids;
    const QByteArray count = s.claimedCount.isEmpty() ? QByteArray::number(s.pages) : s.claimedCount;
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + count + " >>");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (int i = 0; i < s.pages; ++i) {
        const QByteArray contents = QByteArray::number(firstPage + 2 * i + 1);
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox " + s.mediaBox +
                          " /Resources << /Font << /F1 3 0 R >> >> /Contents " + contents + " 0 R >>");
        const QByteArray stream =
            i == 0 && !s.text.isEmpty() ? "BT /F1 24 Tf 72 700 Td (" + s.text + ") Tj ET" : QByteArray();
        objects.push_back("<< /Length " + QByteArray::number(stream.size()) + " >>\nstream\n" + stream +
                          "\nendstream");
    }
    return assemble(objects);
}

} // namespace crafted
