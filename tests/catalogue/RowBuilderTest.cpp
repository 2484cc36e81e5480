// Building an outline from catalogue rows.
#include "QtPrinters.h"
#include "CatalogueError.h"
#include "TElement.h"
#include "TRowBuilder.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tamvik::catalogue;

namespace {

// Walks the tree depth first and writes one line per node below `e`: as many tabs as its depth,
// then its name and a newline. `e` itself is never written, so a root holding A, which holds B,
// prints "A\n\tB\n".
QString outline(const TElement& e, int depth = 0) {
    QString out;
    for (int i = 0; i < e.Count(); ++i) {
        out += QString(depth, '\t') + e.GetItem(i)->Name() + "\n";
        out += outline(*e.GetItem(i), depth + 1);
    }
    return out;
}

// One builder takes every row in the given order and fills `root`. The result is the outline of
// what it built, so a case states its whole expected tree as a single string.
QString build(TElement& root, const std::vector<TCatalogueRow>& rows) {
    TRowBuilder builder(root);
    for (const auto& row : rows)
        builder.AddRow(row);
    return outline(root);
}

} // namespace

// Each case gives the rows in order and the tree they must build. The cases cover names that
// contain other names, repeated names under different parents, a name that comes back after
// another, and an empty middle column.
TEST(CatalogueRowBuilder, BuildsTheOutlineOfOrderedRows) {
    const struct {
        const char* what;
        std::vector<TCatalogueRow> rows;
        const char* outline;
    } cases[] = {
        {"three rows",
         {{"A", "B", "x.pdf", "", ""}, {"A", "B", "y.mp4", "", ""}, {"A", "C", "z.tl", "", ""}},
         "A\n\tB\n\t\tx.pdf\n\t\ty.mp4\n\tC\n\t\tz.tl\n"},
        {"rows that stop at the chapter",
         {{"A", "B", "", "", ""}, {"A", "B", "", "", ""}, {"A", "C", "", "", ""}},
         "A\n\tB\n\tC\n"},
        {"five levels and two categories",
         {{"K", "c", "s", "t", "u.pdf"}, {"K", "c", "s", "t", "v.pdf"}, {"L", "c", "s", "", ""}},
         "K\n\tc\n\t\ts\n\t\t\tt\n\t\t\t\tu.pdf\n\t\t\t\tv.pdf\nL\n\tc\n\t\ts\n"},
        // A name that is part of the name placed before it is a name of its own.
        {"IC after Charging IC",
         {{"A", "Charging IC", "a.pdf", "", ""}, {"A", "IC", "b.pdf", "", ""}, {"A", "IC", "c.pdf", "", ""}},
         "A\n\tCharging IC\n\t\ta.pdf\n\tIC\n\t\tb.pdf\n\t\tc.pdf\n"},
        {"category named inside another",
         {{"09.EBOOK Extra", "x", "", "", ""}, {"09.EBOOK", "y", "", "", ""}},
         "09.EBOOK Extra\n\tx\n09.EBOOK\n\ty\n"},
        // The same chapter name under another category is another chapter.
        {"same names under other parents",
         {{"A", "Intro", "p.pdf", "", ""}, {"B", "Intro", "p.pdf", "", ""}},
         "A\n\tIntro\n\t\tp.pdf\nB\n\tIntro\n\t\tp.pdf\n"},
        // A collation that sorts apart what plain comparison calls equal still finds it.
        {"name coming back",
         {{"A", "IC", "a.pdf", "", ""}, {"A", "ic", "b.pdf", "", ""}, {"A", "IC", "c.pdf", "", ""}},
         "A\n\tIC\n\t\ta.pdf\n\t\tc.pdf\n\tic\n\t\tb.pdf\n"},
        // An empty chapter goes on under the chapter placed last.
        {"empty level under a placed chapter",
         {{"A", "B", "x.pdf", "", ""}, {"A", "", "y.pdf", "", ""}},
         "A\n\tB\n\t\tx.pdf\n\t\ty.pdf\n"},
    };
    // Each case gets a new root, so no tree from an earlier case is carried into the next one.
    for (const auto& tc : cases) {
        TElement root;
        EXPECT_EQ(build(root, tc.rows), tc.outline) << tc.what;
    }
}

// AddRow returns true only when the row's first column starts a category not seen yet. newCategory
// then holds that name, and it is empty after a row that repeats the current category.
TEST(CatalogueRowBuilder, ReportsEachNewCategoryOnce) {
    TElement root;
    TRowBuilder builder(root);
    EXPECT_TRUE(builder.AddRow({"01.Learning Hardware Smartphone", "a", "", "", ""}));
    EXPECT_EQ(builder.newCategory(), "01.Learning Hardware Smartphone");
    // The second row repeats the category, so AddRow returns false and the category reported
    // before is cleared.
    EXPECT_FALSE(builder.AddRow({"01.Learning Hardware Smartphone", "b", "", "", ""}));
    EXPECT_TRUE(builder.newCategory().isEmpty());
    EXPECT_TRUE(builder.AddRow({"02.Hardware Case Study", "a", "", "", ""}));
    // rows counts every row added, including the one that started no category, so three rows give
    // 3.
    EXPECT_EQ(builder.rows(), 3);
}

// Row 2 opens the new category N, leaves column ebook2 empty and fills ebook3. An empty chapter
// goes on under the last chapter placed, but N has no chapter yet, so the row fails. The message
// gives the row's 1-based number, all five columns, the column that has no parent and a second
// line with the index -1.
TEST(CatalogueRowBuilder, ARowThatSkipsALevelFailsClearlyAndKeepsTheRowsBefore) {
    TElement root;
    TRowBuilder builder(root);
    builder.AddRow({"A", "B", "x.pdf", "", ""});
    try {
        builder.AddRow({"N", "", "lost.pdf", "", ""});
        ADD_FAILURE() << "no error";
    } catch (const TCatalogueError& e) {
        EXPECT_EQ(e.message(), "Catalogue row 2 (\"N\", \"\", \"lost.pdf\", \"\", \"\") skips a level: \"lost.pdf\" in "
                               "column ebook3 has no entry in column ebook2 to go under.\n"
                               "List index out of bounds (-1)");
    }
    // N was placed before the failure. The rows added earlier keep their tree.
    EXPECT_EQ(outline(root), "A\n\tB\n\t\tx.pdf\nN\n");
    // Names of the failed row are never attached under an earlier parent.
    EXPECT_THROW(builder.AddRow({"N", "", "", "deep", ""}), TCatalogueError);
}
