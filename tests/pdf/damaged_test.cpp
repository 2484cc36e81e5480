// The engine on hostile input: files that lie about their page tree or their
// page boxes fail or open as what they really hold, and no exception escapes.

#include "CraftedPdf.h"
#include "PDFium.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

IPDFiumPtr makeLibrary() {
    IPDFiumPtr pdf;
    EXPECT_EQ(PDF_Create(PDFIUM_VERSION, pdf), FPDF_ERR_SUCCESS);
    return pdf;
}

struct TreeCase {
    const char *name;
    crafted::Shape shape;
    int pages; // what the tree really holds
};
void PrintTo(const TreeCase &c, std::ostream *os) { *os << c.name; }

class PageTree : public testing::TestWithParam<TreeCase> {};

// The page count is what the page tree holds, not what its /Count claims: a claim of
// two billion pages once ended the program with std::bad_alloc, ten million took
// seconds to open.
TEST_P(PageTree, CountsThePagesTheTreeHolds) {
    const TreeCase &c = GetParam();
    const QByteArray file = crafted::build(c.shape);
    IPDFiumPtr pdf = makeLibrary();
    ASSERT_EQ(pdf->LoadFromMemory(file.constData(), file.size(), ""), FPDF_ERR_SUCCESS);
    ASSERT_EQ(pdf->GetPageCount(), c.pages);
    for (int i = 0; i < c.pages; ++i) {
        TPointsSizeF size;
        EXPECT_EQ(pdf->GetPageSize(i, size), FPDF_ERR_SUCCESS);
        EXPECT_FLOAT_EQ(size.cx, 612);
        EXPECT_FLOAT_EQ(size.cy, 792);
        IPDFPagePtr page;
        EXPECT_EQ(pdf->GetPage(i, page), FPDF_ERR_SUCCESS) << "page " << i;
    }
    TPointsSizeF beyond;
    EXPECT_EQ(pdf->GetPageSize(c.pages, beyond), FPDF_ERR_PAGE);
    IPDFPagePtr none;
    EXPECT_EQ(pdf->GetPage(c.pages, none), FPDF_ERR_PAGE);
}

crafted::Shape tree(int pages, const char *claimed, const char *extraKids = "") {
    crafted::Shape s;
    s.pages = pages;
    s.claimedCount = claimed;
    s.extraKids = extraKids;
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Claims, PageTree,
    testing::Values(TreeCase{"Honest", tree(3, ""), 3}, TreeCase{"IntMax", tree(2, "2147483647"), 2},
                    TreeCase{"TenMillion", tree(1, "10000000"), 1}, TreeCase{"FiftyMillion", tree(2, "50000000"), 2},
                    TreeCase{"Huge", tree(1, "99999999999999999999"), 1},
                    TreeCase{"FewerThanTheTreeHolds", tree(3, "2"), 2},
                    // The root among its own kids, a page listed twice, a kid that is no
                    // object, the catalog among the pages.
                    TreeCase{"Cycle", tree(2, "5", "2 0 R 4 0 R 999 0 R 1 0 R"), 2}),
    [](const testing::TestParamInfo<TreeCase> &info) { return std::string(info.param.name); });

TEST(DamagedPdf, HugeClaimedCountFromAFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString name = dir.filePath(QStringLiteral("claims.pdf"));
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(crafted::build(tree(1, "2147483647")));
    f.close();
    IPDFiumPtr pdf = makeLibrary();
    ASSERT_EQ(pdf->LoadFromFile(name.toUtf8().constData(), ""), FPDF_ERR_SUCCESS);
    EXPECT_EQ(pdf->GetPageCount(), 1);
}

// A tree that holds no page, or claims none, is a damaged file: it fails to open
// and leaves no document behind.
TEST(DamagedPdf, TreeWithoutPagesFailsAndLeavesNoDocument) {
    for (const crafted::Shape &s : {tree(0, "2147483647"), tree(2, "0"), tree(2, "-7")}) {
        IPDFiumPtr pdf = makeLibrary();
        const QByteArray good = crafted::build(tree(2, ""));
        ASSERT_EQ(pdf->LoadFromMemory(good.constData(), good.size(), ""), FPDF_ERR_SUCCESS);
        const QByteArray bad = crafted::build(s);
        EXPECT_EQ(pdf->LoadFromMemory(bad.constData(), bad.size(), ""), FPDF_ERR_FORMAT) << s.claimedCount.data();
        EXPECT_EQ(pdf->GetPageCount(), 0);
        IPDFPagePtr page;
        EXPECT_EQ(pdf->GetPage(0, page), FPDF_ERR_PAGE);
    }
}

} // namespace
