// The document search query and the reading of its reply. The queries also run against a
// real SQLite full-text table laid out as the service keeps it, so that "typed text is
// never syntax" is checked by the engine that would read it, not by string comparison.
#include "QtPrinters.h"
#include "DocSearch.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <vector>

using namespace tamvik::catalogue;

namespace {

// An in-memory docpages table with a few pages.
class DocPages : public ::testing::Test {
protected:
    // Each test gets its own in-memory database, so a case that tries to drop or change the table
    // cannot affect another test. Lesson and page are UNINDEXED, which leaves body (column 2, the
    // one snippet() reads) as the only searched column. The 'remove_diacritics 2' tokenizer folds
    // accents, so a typed "uberlauf" can find "Überlauf".
    void SetUp() override {
        ASSERT_EQ(sqlite3_open(":memory:", &FDb), SQLITE_OK);
        exec("CREATE VIRTUAL TABLE docpages USING fts5(lesson UNINDEXED, page UNINDEXED, body, "
             "tokenize = 'unicode61 remove_diacritics 2')");
        // SY6974 sits on three pages and U2001 on one. The Notes page holds FTS operator words and
        // punctuation as plain body text. The doubled quote in Tom''s is SQL escaping, so the
        // stored body reads Tom's.
        exec("INSERT INTO docpages VALUES "
             "('iPhone 11 Board.pdf', 3, 'PMIC U2001 feeds the charger SY6974 through L2001'),"
             "('iPhone 11 Board.pdf', 7, 'The charger SY6974 again, alone'),"
             "('Data Sheet SY6974.pdf', 1, 'SY6974 switching charger. Überlauf protection. Tom''s \"quoted\" words'),"
             "('Sơ đồ.pdf', 4, 'Nguyễn Việt: điện trở R2001'),"
             "('Notes.pdf', 2, 'NEAR AND OR NOT are plain words here, so is col:umn and a-b and x^y')");
    }
    // Closing the handle frees the in-memory table along with it.
    void TearDown() override { sqlite3_close(FDb); }

    void exec(const char* sql) {
        char* error = nullptr;
        // A failing ASSERT here returns only from exec, not from the test; the engine's message is
        // streamed so the cause shows in the output.
        ASSERT_EQ(sqlite3_exec(FDb, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    }

    // Runs the statement; rows as "lesson#page#snippet", or the engine's error.
    QStringList run(const QString& sql, QString* error = nullptr) {
        QStringList rows;
        // An empty statement means the builder refused the typed text. Returning no rows means
        // refused text counts as zero hits.
        if (sql.isEmpty())
            return rows;  // nothing is sent
        sqlite3_stmt* st = nullptr;
        const QByteArray utf8 = sql.toUtf8();
        // The engine can report a bad MATCH expression while preparing or while stepping. Both
        // paths fill error, so the tests catch an FTS syntax error wherever it is raised.
        if (sqlite3_prepare_v2(FDb, utf8.constData(), int(utf8.size()), &st, nullptr) != SQLITE_OK) {
            if (error)
                *error = QString::fromUtf8(sqlite3_errmsg(FDb));
            return rows;
        }
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            // Columns 0, 1 and 2 are lesson, page and snippet, in the order docSearchQuery selects
            // them. Joining them with '#' lets a whole row be compared as one string.
            rows << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) + "#" +
                        QString::number(sqlite3_column_int(st, 1)) + "#" +
                        QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 2)));
        }
        if (rc != SQLITE_DONE && error)
            *error = QString::fromUtf8(sqlite3_errmsg(FDb));
        // The statement is finalized whether stepping ended with SQLITE_DONE or an error.
        sqlite3_finalize(st);
        return rows;
    }

    sqlite3* FDb = nullptr;
};

// Returns the reply's "data" member. For {} this is an undefined value, which docHits must read as
// no rows.
QJsonValue json(const char* text) { return QJsonDocument::fromJson(text).object().value("data"); }

} // namespace

// Each whitespace-separated piece becomes its own double-quoted FTS string, so operators and
// punctuation lose their meaning. A piece of three or more characters also gets a trailing * so it
// matches words it begins. "NEAR(a" is six characters and becomes a prefix, while "b)" stays
// exact. "été" counts as three characters as typed, even though it is sent decomposed.
TEST(DocSearchQuery, TypedTextBecomesQuotedStringsInOneLiteral) {
    const struct {
        QString typed;
        QString fts;
    } cases[] = {
        {"U2001", "\"U2001\"*"},                      // three characters or more: words it begins too
        {"  sy6974   charger\t", "\"sy6974\"* \"charger\"*"},
        {"say \"hi\"", "\"say\"* \"\"\"hi\"\"\"*"},   // double quotes doubled inside the string
        {"Tom's", "\"Tom's\"*"},                       // the SQL literal doubles it, not the FTS string
        {"a OR b", "\"a\" \"OR\" \"b\""},              // shorter pieces stay exact
        {"NEAR(a b)", "\"NEAR(a\"* \"b)\""},
        {"col:umn ^x y* -z", "\"col:umn\"* \"^x\" \"y*\" \"-z\""},
        {"x\u0002y\u0003z", "\"x\" \"y\" \"z\""},     // control characters separate like blanks
        {"ab\u00A0cd", "\"ab\" \"cd\""},                // so does a no-break space
        {"\u00E9t\u00E9", "\"e\u0301te\u0301\"*"},        // three characters as typed, sent decomposed
    };
    for (const auto& tc : cases)
        EXPECT_EQ(docFtsQuery(tc.typed), tc.fts) << tc.typed.toStdString();

    // The typed apostrophe is doubled only in the SQL literal. The snippet marks hits with char(2)
    // and char(3), trims with '...', and the results are ranked and limited to 200 rows.
    EXPECT_EQ(docSearchQuery("Tom's"),
              QString("SELECT lesson, page, snippet(docpages, 2, char(2), char(3), '...', 12) AS snippet "
                      "FROM docpages WHERE docpages MATCH '\"Tom''s\"*' ORDER BY rank LIMIT 200"));
    // A typed "%2" or "%1" stays text (the statement is joined, not formatted).
    EXPECT_TRUE(docSearchQuery("%1 %2").contains("MATCH '\"%1\" \"%2\"' ORDER BY rank LIMIT 200"));
}

// Text is refused when it holds fewer than two characters once blanks are dropped. A lone quote
// between whitespace is one character. An emoji is one character even though it takes two UTF-16
// units, so the count is in characters, not code units.
TEST(DocSearchQuery, EmptyAndOneCharacterTextIsNotSent) {
    for (const QString& typed : {QString(), QString("   "), QString("a"), QString(" x "), QString("\t\"\n"),
                                 QString::fromUtf8("\xF0\x9F\x94\x8B")})  // one character outside the BMP
    {
        EXPECT_FALSE(isDocSearchable(typed)) << typed.toStdString();
        EXPECT_TRUE(docFtsQuery(typed).isEmpty());
        EXPECT_TRUE(docSearchQuery(typed).isEmpty());
    }
    // The two-character threshold applies to the whole text, not to each piece. " a b " is
    // searchable although both of its pieces are single letters.
    for (const QString& typed : {QString("ab"), QString(" a b "), QString("U2")}) {
        EXPECT_TRUE(isDocSearchable(typed)) << typed.toStdString();
        EXPECT_FALSE(docSearchQuery(typed).isEmpty());
    }
}

// The lower-case "sy6974" finds all three pages, and the snippet marks the page's own spelling
// SY6974.
TEST_F(DocPages, PartNumbersCaseAndAccentsMatchBestFirst) {
    QString error;
    const QStringList hits = run(docSearchQuery("sy6974"), &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    ASSERT_EQ(hits.size(), 3);
    for (const QString& row : hits)
        EXPECT_TRUE(row.contains("\u0002SY6974\u0003")) << row.toStdString();

    // Every piece must be on the page.
    EXPECT_EQ(run(docSearchQuery("u2001 SY6974")),
              QStringList{"iPhone 11 Board.pdf#3#PMIC \u0002U2001\u0003 feeds the charger \u0002SY6974\u0003 "
                          "through L2001"});
    // "uberlauf" matches "Überlauf" through the tokenizer's accent folding.
    EXPECT_EQ(run(docSearchQuery("uberlauf")).size(), 1);
    // Pieces are combined as AND, so one absent piece empties the result.
    EXPECT_EQ(run(docSearchQuery("U2001 nowhere")).size(), 0);
    // A part number without its suffix finds the suffixed one; two characters stay exact.
    EXPECT_EQ(run(docSearchQuery("SY69")).size(), 3);
    EXPECT_EQ(run(docSearchQuery("L200")),
              QStringList{"iPhone 11 Board.pdf#3#PMIC U2001 feeds the charger SY6974 through \u0002L2001\u0003"});
    EXPECT_EQ(run(docSearchQuery("quot")).size(), 1);
    EXPECT_EQ(run(docSearchQuery("PM")).size(), 0);
}

// Each case must run without any engine error and give exactly the stated count. "U2001 OR
// nothing" gives 0 because OR is searched as a word and every piece must occur. "body:U2001" and
// "lesson:iPhone" act as plain tokens rather than column filters. After the injection-shaped case
// runs, the table must still hold all five rows.
TEST_F(DocPages, OperatorsQuotesAndSqlTypedAsTextAreSearchedAsText) {
    const struct {
        QString typed;
        int hits;
    } cases[] = {
        {"NEAR", 1},          {"AND OR", 1},          {"NOT plain", 1},       {"col:umn", 1},
        {"a-b", 1},           {"x^y", 1},              {"SY6974*", 3},         // * is a separator inside a string
        {"(charger)", 3},     {"Tom's", 1},            {"\"quoted\"", 1},      {"\"", 0},
        {"'); DROP TABLE docpages; --", 0},           {"U2001 OR nothing", 0},  // OR is a word: all must occur
        {"NOT U2001", 0},     {"body:U2001", 0},       {"lesson:iPhone", 0},   {"^PMIC", 1},
        {"{body} : U2001", 0}, {"''", 0},             {"%_", 0},
    };
    for (const auto& tc : cases) {
        QString error;
        const QStringList rows = run(docSearchQuery(tc.typed), &error);
        EXPECT_TRUE(error.isEmpty()) << tc.typed.toStdString() << ": " << error.toStdString();
        EXPECT_EQ(rows.size(), tc.hits) << tc.typed.toStdString();
    }
    // The table is still there and whole.
    EXPECT_EQ(run("SELECT lesson, page, body FROM docpages").size(), 5);
}

// Accented input is sent decomposed. docSearchTravels must accept the statement, and the tokenizer
// must still fold it to the single Vietnamese page.
TEST_F(DocPages, AccentedLettersTravelDecomposedAndStillMatch) {
    for (const QString& typed : {QString("Việt"), QString("viet"), QString("VIỆT điện"), QString("Điện")}) {
        const QString sql = docSearchQuery(typed);
        ASSERT_FALSE(sql.isEmpty()) << typed.toStdString();
        EXPECT_TRUE(docSearchTravels(sql)) << typed.toStdString();
        EXPECT_EQ(run(sql).size(), 1) << typed.toStdString();
    }
}

// docSearchUnsendable returns the first character in the text that cannot travel. For "R1 电阻" that
// is 电, and an emoji comes back whole as its surrogate pair. A statement that cannot travel is not
// built at all.
TEST(DocSearchQuery, TextTheWireCannotCarryIsNotSent) {
    EXPECT_FALSE(docSearchTravels("电阻 R1"));
    EXPECT_EQ(docSearchUnsendable("R1 电阻"), QString("电"));
    EXPECT_EQ(docSearchUnsendable("a…b"), QString("…"));
    EXPECT_EQ(docSearchUnsendable("ok \U0001F50B"), QString("\U0001F50B"));
    EXPECT_TRUE(docSearchQuery("电阻").isEmpty());
    // What does travel: Latin, Greek, Cyrillic, and every accented Latin letter
    // once decomposed.
    for (const QString& typed : {QString("U2001"), QString("Überlauf"), QString("Ωμ"), QString("Резистор"),
                                 QString("Việt")})
        EXPECT_TRUE(docSearchTravels(typed)) << typed.toStdString();
    // The full statement also travels, including its SQL keywords, quotes and decomposed letters.
    EXPECT_TRUE(docSearchTravels(docSearchQuery("Việt")));
    // A text ending in the code unit kWireLimit is refused.
    EXPECT_FALSE(docSearchTravels(QString::fromUtf16(u"฀") + QChar(char16_t(kWireLimit))));
}

// A record is kept only if it has a non-empty lesson and a positive whole page number; a numeric
// string such as "12" is accepted. A null snippet becomes empty, entries that are not records are
// skipped, and 1e12 is dropped as too large. A repeated lesson and page keeps only its first,
// higher-ranked record. The survivors keep the reply's order.
TEST(DocSearchReply, RecordsBecomeHitsInOrder) {
    const QList<TDocHit> hits = docHits(json(R"({"data":[
        {"lesson":"B.pdf","page":3,"snippet":"a \u0002U2001\u0003 b"},
        {"lesson":"A.pdf","page":"12","snippet":null},
        {"lesson":"","page":1,"snippet":"no name"},
        {"lesson":"C.pdf","page":0,"snippet":"no page"},
        {"lesson":"C.pdf","page":2.5,"snippet":"half a page"},
        {"lesson":"C.pdf","page":"x","snippet":"text page"},
        {"lesson":"C.pdf","snippet":"missing page"},
        "not a record",
        {"lesson":"D.pdf","page":1e12,"snippet":"too large"},
        {"lesson":"B.pdf","page":3,"snippet":"the same page again, ranked lower"},
        {"lesson":"B.pdf","page":4,"snippet":"another page"},
        {"lesson":"E.pdf","page":7,"snippet":"last"}]})"));
    const QList<TDocHit> expected = {{"B.pdf", 3, "a \u0002U2001\u0003 b"}, {"A.pdf", 12, ""}, {"B.pdf", 4, "another page"}, {"E.pdf", 7, "last"}};
    EXPECT_EQ(hits, expected);

    // A "data" value that is an empty string means no rows, the same as an empty array or a
    // missing key.
    EXPECT_TRUE(docHits(json(R"({"data":""})")).isEmpty());   // no rows
    EXPECT_TRUE(docHits(json(R"({"data":[]})")).isEmpty());
    EXPECT_TRUE(docHits(json(R"({})")).isEmpty());

    // From 250 records, docHits keeps the first kMaxDocHits in reply order. This is why the last
    // kept page equals that cap, 200.
    QJsonArray many;
    for (int i = 1; i <= 250; ++i)
        many.append(QJsonObject{{"lesson", "L.pdf"}, {"page", i}, {"snippet", ""}});
    const QList<TDocHit> capped = docHits(many);
    ASSERT_EQ(capped.size(), kMaxDocHits);
    EXPECT_EQ(capped.front().page, 1);
    EXPECT_EQ(capped.back().page, 200);
}

// The plain form drops the markers. The HTML form escapes <, >, & and " before adding bold. An
// unclosed start marker bolds to the end of the snippet, a stray end marker is dropped, and an
// empty marked pair yields nothing.
TEST(DocSearchSnippet, MarkersBecomeBoldAndTextIsEscaped) {
    const struct {
        QString snippet;
        QString plain;
        QString html;
    } cases[] = {
        {"the \u0002U2001\u0003 PMIC", "the U2001 PMIC", "the <b>U2001</b> PMIC"},
        {"\u0002a\u0003 and \u0002b\u0003", "a and b", "<b>a</b> and <b>b</b>"},
        {"x <y> & \u0002\"z\"\u0003", "x <y> & \"z\"", "x &lt;y&gt; &amp; <b>&quot;z&quot;</b>"},
        {"open \u0002to the end", "open to the end", "open <b>to the end</b>"},
        {"stray\u0003 end", "stray end", "stray end"},
        {"\u0002\u0003", "", ""},
        {"", "", ""},
    };
    for (const auto& tc : cases) {
        EXPECT_EQ(snippetPlain(tc.snippet), tc.plain) << tc.snippet.toStdString();
        EXPECT_EQ(snippetHtml(tc.snippet), tc.html) << tc.snippet.toStdString();
    }
    // snippetParts splits the snippet into runs, each flagged as marked or not.
    EXPECT_EQ(snippetParts("a\u0002b\u0003c"),
              (QList<TSnippetPart>{{"a", false}, {"b", true}, {"c", false}}));
}

// The list runs from the whitespace-normalised phrase, to each marked word as the page spells it,
// to each typed piece. With only one piece, the phrase equals that piece and appears once, after
// the page's spelling.
TEST(DocSearchSnippet, SelectionTextsThePhraseThenThePagesSpellingThenThePieces) {
    EXPECT_EQ(hitSelectionTexts("  u2001   sy6974 ", "PMIC \u0002U2001\u0003 and \u0002SY6974\u0003"),
              (QStringList{"u2001 sy6974", "U2001", "SY6974", "u2001", "sy6974"}));
    EXPECT_EQ(hitSelectionTexts("uberlauf", "\u0002Überlauf\u0003 protection"), (QStringList{"Überlauf", "uberlauf"}));
    // A prefix selects the whole word it found.
    EXPECT_EQ(hitSelectionTexts("opa357", "U4 \u0002OPA357AIDBVR\u0003 U5"), (QStringList{"OPA357AIDBVR", "opa357"}));
    EXPECT_EQ(hitSelectionTexts("ab", ""), QStringList{"ab"});
}
