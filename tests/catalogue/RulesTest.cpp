// Lesson kinds, the catalogue queries and the loading checklist.
#include "QtPrinters.h"
#include "CatalogueRules.h"

#include <gtest/gtest.h>

using namespace tamvik::catalogue;

// A marker is found anywhere in the name and its case must match, so "Notes.PDF" has no kind.
// ".pdf" is checked before ".mp4", so "clip.pdf.mp4" is a Pdf. Without a ".pdf", ".tl" still marks
// "Board.tl.html" as Web.
TEST(CatalogueLessonKind, MarkerAnywhereCaseSensitiveInOrder) {
    const struct {
        const char* name;
        TLessonKind kind;
    } cases[] = {
        {"Board.pdf", TLessonKind::Pdf},   {"clip.pdf.mp4", TLessonKind::Pdf}, {"a.mp4", TLessonKind::Video},
        {"Board.tl.html", TLessonKind::Web}, {"Notes.PDF", TLessonKind::None}, {"Chapter 5", TLessonKind::None},
    };
    for (const auto& tc : cases)
        EXPECT_EQ(lessonKind(tc.name), tc.kind) << tc.name;
    // The same lesson name takes icon 14 when the second argument is 0 and icon 12 when it is 3.
    EXPECT_EQ(elementImageIndex("Manual.pdf", 0), 14);
    EXPECT_EQ(elementImageIndex("Manual.pdf", 3), 12);
}

// The refresh query selects five columns but sorts by only the first four.
TEST(CatalogueQueries, RefreshAndCount) {
    EXPECT_EQ(refreshQuery(), "SELECT ebook1,ebook2,ebook3,ebook4,ebook5 FROM tamviklab "
                              "ORDER BY ebook1 ASC, ebook2 ASC, ebook3 ASC, ebook4 ASC");
    EXPECT_EQ(countQuery(), "SELECT COUNT(*) as total_rows FROM tamviklab");
}

// The whole text goes into one quoted '%…%' literal, and each single quote inside it is doubled.
// That literal is repeated in the five LIKE tests, on kunci and ebook1 to ebook4. Any % or _ the
// user types stays an SQL wildcard. "%1" comes out as typed, so the text is never put through
// placeholder substitution.
TEST(CatalogueQueries, SearchTextBecomesOneQuotedPattern) {
    const struct {
        QString text;
        QString literal;
    } cases[] = {
        {"charging", "'%charging%'"},
        {"    ", "'%    %'"},              // searched as typed
        {"Tom's IC", "'%Tom''s IC%'"},       // quote doubled
        {"'; DROP", "'%''; DROP%'"},
        {"100%_%1", "'%100%_%1%'"},          // wildcards stay wildcards; %1 is not a placeholder
    };
    for (const auto& tc : cases) {
        const QString q = tc.literal;
        EXPECT_EQ(searchQuery(tc.text),
                  "SELECT ebook1,ebook2,ebook3,ebook4,ebook5 FROM tamviklab where kunci LIKE " + q +
                      " OR ebook1 LIKE " + q + " OR ebook2 LIKE " + q + " OR ebook3 LIKE " + q + " OR ebook4 LIKE " +
                      q + " ORDER BY ebook1 ASC, ebook2 ASC, ebook3 ASC, ebook4 ASC")
            << tc.text.toStdString();
    }
}

// The limit is the raw length, so whitespace counts and four spaces are long enough to be
// searched.
TEST(CatalogueQueries, UnderFourCharactersIsNotSearched) {
    EXPECT_TRUE(isShortSearch(""));
    EXPECT_TRUE(isShortSearch("abc"));
    EXPECT_FALSE(isShortSearch("abcd"));
    EXPECT_FALSE(isShortSearch("    "));
}

// A category name matching checklist row k sets row k to Loading and row k-1 to Done. A name that
// matches no row changes nothing. Matching is case-sensitive, so "09.EBook" leaves row 8 Waiting.
TEST(CatalogueChecklist, EachCategoryMarksTheRowAboveDone) {
    TChecklist states{};
    states.fill(TCheckState::Waiting);
    advanceChecklist("01.Learning Hardware Smartphone", states);
    EXPECT_EQ(states[0], TCheckState::Loading);
    advanceChecklist("02.Hardware Case Study", states);
    EXPECT_EQ(states[0], TCheckState::Done);
    EXPECT_EQ(states[1], TCheckState::Loading);
    EXPECT_EQ(states[2], TCheckState::Waiting);
    advanceChecklist("Something else", states);
    EXPECT_EQ(states[1], TCheckState::Loading);
    advanceChecklist("09.EBook", states);  // the checklist caption reads 09.EBOOK
    EXPECT_EQ(states[8], TCheckState::Waiting);
}
