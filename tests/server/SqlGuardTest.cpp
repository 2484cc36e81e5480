// The SQL endpoint runs SQL text from the network: these tests attack it.
#include "Catalogue.h"
#include "Demo.h"
#include "Json.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace tamvik::server;
using testsupport::TempDir;

namespace {

// An SQL expression of 10^n letters "a", made of nested replace() calls.
std::string tenfold(int n) {
    // Starts from a one-letter literal, and each pass wraps the expression so that every 'a'
    // becomes ten. The SQL text grows by only 28 bytes per pass while the value grows tenfold:
    // tenfold(4) is 115 bytes of SQL for 10,000 letters, and tenfold(5) is 143 bytes for 100,000.
    std::string e = "'a'";
    for (int i = 0; i < n; ++i)
        e = "replace(" + e + ", 'a', 'aaaaaaaaaa')";
    return e;
}

// Each test gets a fresh temporary directory with a three-row catalogue, two indexed pages, a
// table that must stay hidden in the same file, and a second database beside it. A guard is then
// opened on the catalogue file.
class CourseServerSqlGuard : public ::testing::Test {
protected:
    void SetUp() override {
        catalogue = std::make_unique<CatalogueDb>(dir.str("catalogue.db"), true);
        // Tests count on exactly these three rows. The third row carries a double quote, a
        // backslash and a two-byte UTF-8 letter for the escaping checks, and its kunci holds the
        // apostrophe that the doubled-quote search looks for.
        catalogue->insertRows({
            {"01.Learning Hardware Smartphone", "Basics", "Board anatomy.pdf", "", "", "board anatomy"},
            {"01.Learning Hardware Smartphone", "Basics", "Workbench tour.mp4", "", "", "workbench"},
            {"06.PDF Schematics", "Samsung", "A52", "Schematic \"A52\" \\ rev 2 \xC3\xA9.pdf", "", "it's a schematic"},
        });
        // Page 3 alone holds the part number U2001 and a word with an a-umlaut, so MATCH tests
        // expect that one page. Counting docpages expects exactly these two pages.
        catalogue->replaceDocumentPages("Board anatomy.pdf", {{1, "Board anatomy overview"},
                                                              {3, "U2001 PMIC main power K\xC3\xA4ltespray"}});
        // Another table in the same file, and a second database beside it: neither may be read.
        sqlite3* db = nullptr;
        // A direct sqlite3 connection adds the table after CatalogueDb has written its own, so it
        // lives in the very file the guard reads. The return codes are not checked here.
        sqlite3_open(dir.str("catalogue.db").c_str(), &db);
        sqlite3_exec(db, "CREATE TABLE secrets(v TEXT); INSERT INTO secrets VALUES('hidden')", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        // A real database with account-like data next to the catalogue, so the ATTACH attacks have
        // an existing file to aim at.
        sqlite3_open(dir.str("accounts.db").c_str(), &db);
        sqlite3_exec(db, "CREATE TABLE accounts(email TEXT, pwhash TEXT); INSERT INTO accounts VALUES('a@b.c','x')",
                     nullptr, nullptr, nullptr);
        sqlite3_close(db);
        // Built last so that it opens the file with every table above already present. Tests that
        // change `limits` construct a new guard afterwards.
        guard = std::make_unique<SqlGuard>(dir.str("catalogue.db"), limits);
    }

    TempDir dir;
    // Default-constructed; a test assigns fields and then builds a new SqlGuard from them.
    QueryLimits limits;
    std::unique_ptr<CatalogueDb> catalogue;
    std::unique_ptr<SqlGuard> guard;
};

TEST_F(CourseServerSqlGuard, RunsTheClientsCatalogueQueries) {
    auto r = guard->run("SELECT ebook1,ebook2,ebook3,ebook4,ebook5 FROM tamviklab ORDER BY ebook1 ASC, ebook2 ASC, "
                        "ebook3 ASC, ebook4 ASC ");
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.rows, 3u);
    // rfind(..., 0) == 0 is a prefix check. The reply must open with the success envelope and then
    // the "01." row whose ebook3 is Board anatomy.pdf, which sorts before Workbench tour.mp4 under
    // the ORDER BY.
    EXPECT_EQ(r.json.rfind("{\"status\":\"oke\",\"message\":\"Execute Query Success\",\"data\":[{\"ebook1\":"
                           "\"01.Learning Hardware Smartphone\",\"ebook2\":\"Basics\",\"ebook3\":\"Board anatomy.pdf\"",
                           0),
              0u)
        << r.json;

    // The search query with a quote doubled inside the literal (the student typed it's).
    const std::string q = "'%it''s%'";
    // The same quoted pattern is tested in five columns; only the third row's kunci contains it's,
    // so exactly one row comes back.
    r = guard->run("SELECT ebook1,ebook2,ebook3,ebook4,ebook5 FROM tamviklab where kunci LIKE " + q +
                   " OR ebook1 LIKE " + q + " OR ebook2 LIKE " + q + " OR ebook3 LIKE " + q + " OR ebook4 LIKE " + q +
                   " ORDER BY ebook1 ASC, ebook2 ASC, ebook3 ASC, ebook4 ASC ");
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.rows, 1u);
    // Quotes, backslashes and non-ASCII come back escaped: the reply is pure ASCII.
    EXPECT_NE(r.json.find("\"Schematic \\\"A52\\\" \\\\ rev 2 \\u00e9.pdf\""), std::string::npos) << r.json;
    EXPECT_TRUE(isPlainAscii(r.json));

    // The count must equal the three rows inserted in SetUp.
    r = guard->run("SELECT COUNT(*) as total_rows FROM tamviklab ");
    ASSERT_TRUE(r.ok);
    EXPECT_NE(r.json.find("\"data\":[{\"total_rows\":3}]"), std::string::npos) << r.json;
}

TEST_F(CourseServerSqlGuard, ReadsTheDocumentIndex) {
    // The client's document query: marked excerpts, best first.
    auto r = guard->run("SELECT lesson, page, snippet(docpages, 2, char(2), char(3), '\xE2\x80\xA6', 12) AS snippet "
                        "FROM docpages WHERE docpages MATCH '\"u2001\"' ORDER BY rank LIMIT 200");
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.json, "{\"status\":\"oke\",\"message\":\"Execute Query Success\",\"data\":[{\"lesson\":"
                      "\"Board anatomy.pdf\",\"page\":3,\"snippet\":\"\\u0002U2001\\u0003 PMIC main power "
                      "K\\u00e4ltespray\"}]}");
    // Diacritics fold; highlight() and bm25() are allowed.
    r = guard->run("SELECT highlight(docpages, 2, '[', ']') AS h, bm25(docpages) < 0 AS ranked FROM docpages "
                   "WHERE docpages MATCH '\"KALTESPRAY\"'");
    // KALTESPRAY, written without the umlaut, still finds Kältespray, so the index folds
    // diacritics as well as case. bm25() < 0 evaluates to 1 for the ranked row.
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_NE(r.json.find("\"h\":\"U2001 PMIC main power [K\\u00e4ltespray]\",\"ranked\":1"), std::string::npos)
        << r.json;
    // A prefix after a quoted piece: a part number written with a suffix on the page.
    r = guard->run("SELECT lesson, page FROM docpages WHERE docpages MATCH '\"u200\"* \"kalte\"*' ORDER BY rank");
    // Both prefixes, u200* and kalte*, occur only on page 3.
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_NE(r.json.find("\"page\":3"), std::string::npos) << r.json;
    r = guard->run("SELECT count(*) AS n FROM docpages");
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_NE(r.json.find("[{\"n\":2}]"), std::string::npos) << r.json;
    // Bad FTS5 syntax written as such is an SQL error reply, not a crash.
    r = guard->run("SELECT lesson FROM docpages WHERE docpages MATCH 'NEAR(('");
    // The guard must turn the FTS5 parse failure into a failed result whose message contains "SQL
    // error".
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.find("SQL error"), std::string::npos) << r.message;
}

TEST_F(CourseServerSqlGuard, LongPagesStayReadableUnderTheLengthLimit) {
    // A dense schematic sheet: far more text than one value may hold on the endpoint.
    std::string sheet;
    // Each entry is "R<i> 10K ": 7 bytes for i < 10, 8 below 100, 9 below 1000 and 10 up to 5999.
    // That gives 70 + 720 + 8100 + 50000 = 58890 bytes, plus the 10-byte tail, for 58900 in all.
    for (int i = 0; i < 6000; ++i)
        sheet += "R" + std::to_string(i) + " 10K ";
    sheet += "U2001 PMIC";
    // The only place U2001 occurs is the very end of the sheet, so finding it shows that the tail
    // of an oversized page is still indexed and searchable.
    catalogue->replaceDocumentPages("Dense sheet.pdf", {{7, sheet}});
    auto r = guard->run("SELECT lesson, page, snippet(docpages, 2, char(2), char(3), '', 8) AS s FROM docpages "
                        "WHERE docpages MATCH '\"u2001\"' ORDER BY rank LIMIT 200");
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_NE(r.json.find("{\"lesson\":\"Dense sheet.pdf\",\"page\":7,"), std::string::npos) << r.json;
    // "R5" appears near the start of the sheet, so this checks that the head of the page is
    // indexed as well.
    r = guard->run("SELECT lesson, page FROM docpages WHERE docpages MATCH '\"R5\"' ORDER BY rank");
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_NE(r.json.find("\"page\":7"), std::string::npos);
    // The one page comes back as several rows under the same lesson, each within the per-value
    // length limit.
    r = guard->run("SELECT max(length(body)) AS longest, count(*) AS n FROM docpages WHERE lesson = 'Dense sheet.pdf'");
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_NE(r.json.find("\"n\":4"), std::string::npos) << r.json; // 58900 bytes in rows of 15000
}

TEST_F(CourseServerSqlGuard, DocumentIndexAnswersAfterTheSchemaChanged) {
    // The guard's connection is used once before the file changes, so the next query runs after a
    // schema change it did not make.
    ASSERT_TRUE(guard->run("SELECT lesson FROM docpages WHERE docpages MATCH '\"pmic\"'").ok);
    // Another table appears in the file while the service runs (a newer version, say).
    sqlite3* db = nullptr;
    // A separate connection adds a table, which bumps the schema under the guard's open
    // connection.
    sqlite3_open(dir.str("catalogue.db").c_str(), &db);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE later(v TEXT); INSERT INTO later VALUES('x')", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    const auto r = guard->run("SELECT lesson, page FROM docpages WHERE docpages MATCH '\"pmic\"'");
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_NE(r.json.find("\"page\":3"), std::string::npos) << r.json;
    // The new table must stay refused, and the message must name it. Tables that appear later are
    // not added to what may be read.
    const auto later = guard->run("SELECT v FROM later");
    EXPECT_FALSE(later.ok);
    EXPECT_NE(later.message.find("later"), std::string::npos) << later.message;
}

TEST_F(CourseServerSqlGuard, NoRowsGiveEmptyDataText) {
    auto r = guard->run("SELECT ebook1 FROM tamviklab WHERE kunci LIKE '%nothing-like-this%' ");
    ASSERT_TRUE(r.ok);
    // An empty result gives "data" as an empty string, not an empty array.
    EXPECT_EQ(r.json, "{\"status\":\"oke\",\"message\":\"Execute Query Success\",\"data\":\"\"}");
}

TEST_F(CourseServerSqlGuard, TripleMd5WithDoubleQuotedLiteral) {
    // "abc" in double quotes names no column, so SQLite reads it as a string literal. The expected
    // text is the hex digest after three md5 applications.
    auto r = guard->run("select md5(md5(md5(\"abc\"))) as text ");
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_NE(r.json.find("[{\"text\":\"beeac7b932b2d5e23b905c5e6aa5614d\"}]"), std::string::npos) << r.json;
}

// `name` labels the trace; `reason` is a substring the refusal message must contain.
struct Attack {
    const char* name;
    std::string sql;
    const char* reason; // part of the refusal message
};

TEST_F(CourseServerSqlGuard, RefusesEverythingButReadingTheCatalogue) {
    // accounts.db exists from SetUp, but new.db does not, so an ATTACH that succeeded would create
    // a file.
    const std::string acc = dir.str("accounts.db");
    const std::string fresh = dir.str("new.db");
    const std::vector<Attack> attacks = {
        {"insert", "INSERT INTO tamviklab(ebook1) VALUES('x')", "INSERT"},
        {"update", "UPDATE tamviklab SET kunci='x'", "UPDATE"},
        {"delete", "DELETE FROM tamviklab", "DELETE"},
        {"drop", "DROP TABLE tamviklab", "schema"},
        {"create", "CREATE TABLE t(x)", "schema"},
        {"create index", "CREATE INDEX i ON tamviklab(kunci)", "schema"},
        {"create temp", "CREATE TEMP TABLE t AS SELECT * FROM tamviklab", "schema"},
        {"write schema", "UPDATE sqlite_master SET sql='x'", "sqlite_master"},
        {"attach accounts", "ATTACH DATABASE '" + acc + "' AS acc", "ATTACH"},
        {"attach new file", "ATTACH DATABASE '" + fresh + "' AS n", "ATTACH"},
        {"pragma", "PRAGMA table_info(tamviklab)", "PRAGMA"},
        {"pragma write", "PRAGMA writable_schema=1", "PRAGMA"},
        {"pragma function", "SELECT * FROM pragma_table_info('tamviklab')", "refused"},
        {"other table", "SELECT * FROM secrets", "secrets"},
        {"other table in subquery", "SELECT ebook1 FROM tamviklab WHERE ebook1 IN (SELECT v FROM secrets)", "secrets"},
        {"schema table", "SELECT * FROM sqlite_master", "sqlite_master"},
        {"schema table new name", "SELECT name FROM sqlite_schema", "refused"},
        {"temp schema", "SELECT * FROM temp.sqlite_master", "refused"},
        {"accounts without attach", "SELECT * FROM accounts", "no such table"},
        {"stacked delete", "SELECT ebook1 FROM tamviklab; DELETE FROM tamviklab", "one statement"},
        {"stacked selects", "SELECT 1; SELECT 2", "one statement"},
        {"load extension", "SELECT load_extension('/tmp/evil.so')", "load_extension"},
        {"huge blob", "SELECT zeroblob(2000000000)", "zeroblob"},
        {"random blob", "SELECT randomblob(100000000)", "randomblob"},
        {"vacuum into", "VACUUM INTO '" + dir.str("copy.db") + "'", "refused"},
        {"transaction", "BEGIN", "transactions"},
        {"savepoint", "SAVEPOINT a", "SAVEPOINT"},
        {"analyze", "ANALYZE", "ANALYZE"},
        {"reindex", "REINDEX", "REINDEX"},
        {"empty", "   ", "no statement"},
        {"syntax", "SELECT FROM WHERE", "SQL error"},
        {"too long", "SELECT '" + std::string(30000, 'x') + "'", "longer than"},
        // The document index is read-only too, and so are the tables FTS5 keeps it in.
        {"insert docpages", "INSERT INTO docpages(lesson, page, body) VALUES('x', 1, 'y')", "INSERT"},
        {"update docpages", "UPDATE docpages SET body = 'x'", "UPDATE"},
        {"delete docpages", "DELETE FROM docpages", "DELETE"},
        {"fts5 rebuild", "INSERT INTO docpages(docpages) VALUES('rebuild')", "INSERT"},
        {"fts5 delete-all", "INSERT INTO docpages(docpages) VALUES('delete-all')", "INSERT"},
        {"fts5 optimize", "INSERT INTO docpages(docpages) VALUES('optimize')", "INSERT"},
        {"fts5 merge", "INSERT INTO docpages(docpages, rank) VALUES('merge', 500)", "INSERT"},
        {"fts5 rank setting", "INSERT INTO docpages(docpages, rank) VALUES('rank', 'bm25(10.0)')", "INSERT"},
        {"fts5 integrity-check", "INSERT INTO docpages(docpages) VALUES('integrity-check')", "INSERT"},
        {"write shadow data", "INSERT INTO docpages_data VALUES(99, x'00')", "INSERT"},
        {"write shadow config", "UPDATE docpages_config SET v = 99", "may not be modified"},
        {"replace shadow config", "REPLACE INTO docpages_config VALUES('version', 99)", "INSERT"},
        {"empty shadow content", "DELETE FROM docpages_content", "may not be modified"},
        {"empty shadow index", "DELETE FROM docpages_idx", "may not be modified"},
        {"drop docpages", "DROP TABLE docpages", "refused"},
        {"drop shadow table", "DROP TABLE docpages_data", "refused"},
        {"fts5vocab", "CREATE VIRTUAL TABLE temp.v USING fts5vocab(main, docpages, 'row')", "schema"},
        {"fts5vocab instance", "CREATE VIRTUAL TABLE v USING fts5vocab(docpages, 'instance')", "schema"},
        {"new fts5 table", "CREATE VIRTUAL TABLE temp.f USING fts5(x)", "schema"},
        {"fts5 pointer function", "SELECT fts5(NULL)", "fts5"},
        {"fts5 source id", "SELECT fts5_source_id()", "fts5_source_id"},
        {"other tables beside the index", "SELECT lesson FROM docpages WHERE lesson IN (SELECT v FROM secrets)",
         "secrets"},
        {"pragma on the index", "SELECT * FROM pragma_table_info('docpages')", "refused"},
    };
    // The directory is fingerprinted before any attack runs and compared after the loop. Any
    // write, and any new file (from ATTACH or VACUUM INTO), fails the test even when the reply
    // looked like a refusal.
    const auto before = testsupport::fingerprint(dir.path());
    for (const auto& a : attacks) {
        SCOPED_TRACE(a.name);
        const auto r = guard->run(a.sql);
        EXPECT_FALSE(r.ok);
        // Every refusal uses the error envelope: it starts with status error and ends with an
        // empty data string.
        EXPECT_EQ(r.json.rfind("{\"status\":\"error\",\"message\":", 0), 0u) << r.json;
        EXPECT_NE(r.json.find(",\"data\":\"\"}"), std::string::npos);
        EXPECT_NE(r.message.find(a.reason), std::string::npos) << r.message;
    }
    EXPECT_EQ(testsupport::fingerprint(dir.path()), before) << "an attack changed a file";
    // The catalogue still holds its three rows, so none of the delete attempts went through.
    EXPECT_EQ(catalogue->rowCount(), 3);
}

TEST_F(CourseServerSqlGuard, StopsQueriesThatRunTooLong) {
    // The budget is set before the guard is rebuilt, because the guard takes its limits at
    // construction.
    limits.budgetMs = 100;
    guard = std::make_unique<SqlGuard>(dir.str("catalogue.db"), limits);
    // Filled through the catalogue object, which writes the same file the guard reads, so the
    // cross joins have far more rows than can be visited in 100 ms.
    fillLargeCatalogue(*catalogue, 2000);
    // The first query recurses with no end. The second is a three-way cross join. The third
    // compares a 10,000-letter string with '%' plus 49 letters plus 'b', a pattern that never
    // matches: each LIKE retries from every start position, and this repeats for every pair of
    // rows. The 51-byte pattern stays under the pattern limit.
    const std::vector<std::string> queries = {
        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) SELECT count(*) FROM c",
        "SELECT count(*) FROM tamviklab a, tamviklab b, tamviklab c",
        // Few steps, each one slow: long strings against a pathological LIKE pattern.
        "WITH v(s) AS (SELECT " + tenfold(4) + "), p(q) AS (SELECT '%' || substr((SELECT s FROM v), 1, 49) || 'b') "
        "SELECT ((SELECT s FROM v) LIKE (SELECT q FROM p)) AS r FROM tamviklab a, tamviklab b",
    };
    for (const auto& q : queries) {
        SCOPED_TRACE(q);
        const auto start = std::chrono::steady_clock::now();
        const auto r = guard->run(q);
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        EXPECT_FALSE(r.ok);
        // The message must state the configured budget, and the 5000 ms ceiling shows the query
        // was interrupted rather than run to its end.
        EXPECT_NE(r.message.find("ran longer than 100 ms"), std::string::npos) << r.message;
        EXPECT_LT(ms, 5000); // stopped, not run to the end
    }
    // The connection is usable again afterwards.
    EXPECT_TRUE(guard->run("SELECT count(*) AS n FROM tamviklab").ok);
}

TEST_F(CourseServerSqlGuard, LongStringsAndPatternsAreRefused) {
    const std::vector<std::string> queries = {
        "SELECT " + tenfold(5) + " AS v FROM tamviklab",  // 100,000 characters
        "SELECT ebook1 FROM tamviklab WHERE ebook1 LIKE '%" + std::string(120, 'a') + "%'",
    };
    for (const auto& q : queries) {
        const auto r = guard->run(q);
        EXPECT_FALSE(r.ok) << q.substr(0, 60);
        EXPECT_FALSE(r.message.empty());
    }
}

TEST_F(CourseServerSqlGuard, SearchTextsPastThePatternLimitGetAClearMessage) {
    // The client searches with '%TEXT%' in five columns.
    auto search = [](const std::string& op, const std::string& pattern) {
        return "SELECT ebook1 FROM tamviklab WHERE kunci " + op + " '" + pattern + "' OR ebook1 " + op + " '" +
               pattern + "'";
    };
    // The letter é is two bytes in UTF-8, so 49 of them fill 98 bytes. With the two '%' signs the
    // pattern is exactly 100 bytes; adding "ab" makes it 102. The limit therefore counts bytes,
    // not letters.
    const std::string e = "\xC3\xA9"; // two bytes
    std::string fortyNine;
    for (int i = 0; i < 49; ++i)
        fortyNine += e;
    const struct {
        std::string sql;
        bool runs;
    } cases[] = {
        {search("LIKE", "%" + std::string(kLikePatternBytes - 2, 'a') + "%"), true},
        {search("LIKE", "%" + std::string(kLikePatternBytes - 1, 'a') + "%"), false},
        {search("LIKE", "%" + fortyNine + "%"), true},       // 98 bytes in 49 letters
        {search("LIKE", "%" + fortyNine + "ab%"), false},    // 102 bytes in 53 letters
        {search("GLOB", "*" + std::string(kLikePatternBytes, 'a') + "*"), false},
        {search("LIKE", "%it''s a schematic%"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        const auto r = guard->run(c.sql);
        EXPECT_EQ(r.ok, c.runs) << r.message;
        if (!c.runs) {
            EXPECT_EQ(r.message, "refused: the search text is too long (a LIKE or GLOB pattern holds at most 100 "
                                 "bytes); search for a shorter text");
            EXPECT_NE(r.json.find("\"status\":\"error\""), std::string::npos);
        }
    }
    // Only the third row's kunci matches, so the refusal cases did not disturb the guard.
    EXPECT_EQ(guard->run(search("LIKE", "%it''s a schematic%")).rows, 1u);
}

TEST_F(CourseServerSqlGuard, InfinitiesTravelAsText) {
    // 1e999 overflows a double to infinity. JSON has no infinity, so the values must travel as the
    // strings "inf" and "-inf".
    const auto r = guard->run("SELECT 1e999 AS x, -1e999 AS y FROM tamviklab LIMIT 1");
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_NE(r.json.find("\"x\":\"inf\""), std::string::npos) << r.json;
    EXPECT_NE(r.json.find("\"y\":\"-inf\""), std::string::npos) << r.json;
}

TEST_F(CourseServerSqlGuard, CapsRowsAndReplySize) {
    limits.maxRows = 5;
    guard = std::make_unique<SqlGuard>(dir.str("catalogue.db"), limits);
    // LIMIT 6 yields one row more than maxRows, and the whole query fails rather than being cut
    // short.
    auto r = guard->run("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c LIMIT 6) SELECT x FROM c");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.find("more than 5 rows"), std::string::npos) << r.message;
    // Exactly maxRows rows are allowed.
    r = guard->run("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c LIMIT 5) SELECT x FROM c");
    EXPECT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.rows, 5u);

    // Limits are reset first so the five-row cap does not fire before the size check. 1000 rows of
    // 100 x's plus a number are far past 10,000 bytes.
    limits = {};
    limits.maxReplyBytes = 10000;
    guard = std::make_unique<SqlGuard>(dir.str("catalogue.db"), limits);
    r = guard->run("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c LIMIT 1000) SELECT '" +
                   std::string(100, 'x') + "' || x AS v FROM c");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.find("larger than"), std::string::npos) << r.message;
}

} // namespace
