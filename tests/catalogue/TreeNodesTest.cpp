// Copying an outline into tree nodes, the icon rules and the tree text format.
#include "QtPrinters.h"
#include "CatalogueError.h"
#include "CatalogueRules.h"
#include "TElement.h"
#include "TTreeNodes.h"
#include "TTreeText.h"

#include <gtest/gtest.h>

using namespace tamvik::catalogue;

namespace {

// The nodes as tree text with every node's icon appended: "text#icon".
QString dump(const TTreeNode& node, int depth = 0) {
    // Like the outline in the row builder tests, but each line also ends with "#" and the node's
    // ImageIndex. This lets one string check the text, the depth and the icon of every node.
    QString out;
    for (int i = 0; i < node.Count(); ++i) {
        const TTreeNode* n = node.Item(i);
        out += QString(depth, '\t') + n->Text + "#" + QString::number(n->ImageIndex) + "\n";
        out += dump(*n, depth + 1);
    }
    return out;
}

// Line ends are compared as "|". Only CRLF pairs are replaced, so a lone LF or CR left in the
// output would show up as a mismatch.
QString plain(const TTreeNodes& nodes) { return QString::fromUtf8(writeTreeText(nodes)).replace("\r\n", "|"); }

} // namespace

// AssignTo copies the children of `root`, not `root` itself, and replaces any nodes already there.
// Top-level nodes take icon 14 even when they are lessons. Deeper nodes take 12 for pdf, 11 for
// tl, 13 for mp4 and 6 when they have no kind.
TEST(CatalogueAssignTo, CopiesChildrenWithIconsByDepthAndKind) {
    TElement root("not copied");
    auto* manual = new TElement(&root, "Manual.pdf");
    new TElement(manual, "Notes.PDF");
    new TElement(manual, "clip.pdf.mp4");
    auto* ch = new TElement(manual, "Chapter");
    new TElement(ch, "Board.tl.html");
    new TElement(ch, "talk.mp4");
    new TElement(&root, "Empty");

    TTreeNodes nodes;
    // These nodes exist beforehand, so the expected dump and TotalCount of 7 show that "old" and
    // "older" were removed and not kept next to the copy.
    nodes.AddTop("old")->AddChild("older");
    AssignTo(root, nodes);

    EXPECT_EQ(dump(nodes.Root()), "Manual.pdf#14\n"
                                  "\tNotes.PDF#6\n"
                                  "\tclip.pdf.mp4#12\n"
                                  "\tChapter#6\n"
                                  "\t\tBoard.tl.html#11\n"
                                  "\t\ttalk.mp4#13\n"
                                  "Empty#14\n");
    // Data points back at the source TElement, so a tree node can reach the element it was copied
    // from.
    EXPECT_EQ(nodes.Top(0)->Data, manual);
    EXPECT_EQ(nodes.Top(0)->Item(2)->Data, ch);
    // The selected icon equals the normal icon, 13 for talk.mp4.
    EXPECT_EQ(nodes.Top(0)->Item(2)->Item(1)->SelectedIndex, 13);
    EXPECT_FALSE(nodes.Top(1)->HasChildren());
    // Levels count from 0 at the top, so Board.tl.html, under Manual.pdf and then Chapter, is at
    // level 2.
    EXPECT_EQ(nodes.Top(0)->Item(2)->Item(0)->Level(), 2);
    // TotalCount counts nodes at every depth: 2 at the top, 3 under Manual.pdf and 2 under
    // Chapter.
    EXPECT_EQ(nodes.TotalCount(), 7);
}

// Only the text decides the icon. A lesson marker comes first (pdf 12, then tl 11, then mp4 13).
// Otherwise a known category name found anywhere in the text, with matching case, gives 14.
// Anything else, including the empty string, gives 6. So "06.PDF Schematics.mp4" draws as video.
TEST(CatalogueDrawRule, KindFirstThenKnownCategoryElseOther) {
    const struct {
        const char* text;
        int image;
    } cases[] = {
        {"Chapter 5", 6},
        {"09.EBook", 14},
        {"09.EBOOK", 6},  // case-sensitive
        {"x 02.Hardware Case Study y", 14},
        {"Manual.pdf", 12},  // a lesson name at the top level still draws as a lesson
        {"06.PDF Schematics.mp4", 13},
        {"a.tl.pdf", 12},
        {"page.tl", 11},
        {"", 6},
    };
    for (const auto& tc : cases)
        EXPECT_EQ(drawImageIndex(tc.text), tc.image) << tc.text;
}

// Each leading tab or space adds one level, so "  C" is at level 2 and " \t D" at level 3. CRLF,
// LF and a lone CR all end a line. "E" drops straight back to the top, and F is then placed under
// E.
TEST(CatalogueTreeText, ReadsLevelsFromTabsAndSpaces) {
    TTreeNodes nodes;
    readTreeText(QByteArray("\t\tA\r\n\tB\r\n  C\n \t D\rE\r\n\tF\r\n"), nodes);
    // The first line is top level whatever its indentation; back up any number of levels.
    EXPECT_EQ(plain(nodes), "A|\tB|\t\tC|\t\t\tD|E|\tF|");
    EXPECT_EQ(nodes.Top(1)->Item(0)->Parent(), nodes.Top(1));
}

// "Category" is at level 0, so a next line with two tabs jumps to level 2 and the whole read
// fails. The nodes that were there before are left as they were.
TEST(CatalogueTreeText, ALineTwoLevelsDeeperFailsAndLeavesTheNodes) {
    TTreeNodes nodes;
    nodes.AddTop("kept");
    try {
        readTreeText(QByteArray("Category\r\n\t\tToo deep.pdf\r\n"), nodes);
        ADD_FAILURE() << "no error";
    } catch (const TCatalogueError& e) {
        EXPECT_EQ(e.message(), "Invalid level (2) for item \"Too deep.pdf\"");
    }
    EXPECT_EQ(plain(nodes), "kept|");
}

// The same two lines are read as UTF-8 without a mark, UTF-8 with EF BB BF, UTF-16LE after FF FE
// and UTF-16BE after FE FF. The loop splits each UTF-16 code unit into its low and high bytes, so
// U+03A9 becomes A9 03 in little endian and 03 A9 in big endian.
TEST(CatalogueTreeText, ByteOrderMarkSelectsTheEncoding) {
    const QString text = QString::fromUtf8("Schéma\r\n\tΩ IC.pdf\r\n");
    QByteArray utf16le("\xFF\xFE", 2), utf16be("\xFE\xFF", 2);
    for (QChar ch : text) {
        const char lo = static_cast<char>(ch.unicode() & 0xFF), hi = static_cast<char>(ch.unicode() >> 8);
        utf16le += lo, utf16le += hi;
        utf16be += hi, utf16be += lo;
    }
    const QByteArray cases[] = {text.toUtf8(), "\xEF\xBB\xBF" + text.toUtf8(), utf16le, utf16be};
    for (const QByteArray& bytes : cases) {
        TTreeNodes nodes;
        readTreeText(bytes, nodes);
        // The hex dump in the failure message shows which of the four encodings went wrong.
        ASSERT_EQ(nodes.TopCount(), 1) << bytes.toHex().toStdString();
        EXPECT_EQ(nodes.Top(0)->Text, QString::fromUtf8("Schéma"));
        ASSERT_EQ(nodes.Top(0)->Count(), 1);
        EXPECT_EQ(nodes.Top(0)->Item(0)->Text, QString::fromUtf8("Ω IC.pdf"));
    }
}

// Output is UTF-8 with no mark, one tab per level and CRLF after every line, including the last.
// Reading those bytes and writing them again must give the same bytes. A tree with no nodes writes
// nothing.
TEST(CatalogueTreeText, WritesUtf8WithoutMarkTabsAndCrLf) {
    TTreeNodes nodes;
    TTreeNode* cat = nodes.AddTop(QString::fromUtf8("Catégorie"));
    cat->AddChild("Chapter")->AddChild("x.pdf");
    cat->AddChild("Other");
    nodes.AddTop("Second");
    const QByteArray bytes = writeTreeText(nodes);
    EXPECT_EQ(bytes, QString::fromUtf8("Catégorie\r\n\tChapter\r\n\t\tx.pdf\r\n\tOther\r\nSecond\r\n").toUtf8());

    TTreeNodes back;
    readTreeText(bytes, back);
    EXPECT_EQ(writeTreeText(back), bytes);
    EXPECT_EQ(writeTreeText(TTreeNodes()), QByteArray());
}

// U+FEFF is tried as the first character of the first top name, at the start of a child name and
// as a whole name. Writing the tree read back must give the same bytes as writing the original.
TEST(CatalogueTreeText, NamesStartingWithAZeroWidthNoBreakSpaceSurvive) {
    // U+FEFF at the very start of the text reads as a byte-order mark; elsewhere it is text.
    const QString feff(QChar(0xFEFF));
    TTreeNodes nodes;
    nodes.AddTop(feff + "first")->AddChild(feff + "child");
    nodes.AddTop(feff);
    TTreeNodes back;
    readTreeText(writeTreeText(nodes), back);
    ASSERT_EQ(back.TopCount(), 2);
    EXPECT_EQ(back.Top(0)->Text, feff + "first");
    ASSERT_EQ(back.Top(0)->Count(), 1);
    EXPECT_EQ(back.Top(0)->Item(0)->Text, feff + "child");
    EXPECT_EQ(back.Top(1)->Text, feff);
    EXPECT_EQ(writeTreeText(back), writeTreeText(nodes));
}
