// The document index: tamvik-pdftext reads the demo PDFs, indexDocuments fills docpages,
// and the SQL endpoint answers the client's document queries.
#include "Catalogue.h"
#include "Demo.h"
#include "DocumentIndex.h"
#include "TestServer.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <tuple>

using namespace tamvik::server;
using testsupport::TempDir;

namespace {

using Hit = std::pair<std::string, int>; // lesson, page
using Hits = std::set<Hit>;

// The client's query for what a student typed: each piece of the text a quoted FTS5
// string, the whole an SQL string literal.
std::string clientQuery(const std::string& typed, int limit = 200) {
    // Builds the FTS5 text in two passes. First, each run of non-space bytes becomes one
    // double-quoted FTS5 string, and the strings are joined by single spaces, which FTS5 reads as
    // an implicit AND. Second, that text is wrapped as an SQL literal. For example, typing `' OR
    // 1=1` gives the pieces `'`, `OR` and `1=1`, so fts is `"'" "OR" "1=1"` and the literal is
    // `'"''" "OR" "1=1"'`.
    std::string fts;
    size_t i = 0;
    while (i < typed.size()) {
        // The cast to unsigned char matters because UTF-8 bytes such as 0xC3 are negative as char,
        // and std::isspace must not receive a negative value.
        while (i < typed.size() && std::isspace(static_cast<unsigned char>(typed[i])))
            ++i;
        // Trailing spaces end the loop without adding an empty piece. Input made only of spaces
        // leaves fts empty, so the literal is ''.
        if (i >= typed.size())
            break;
        std::string piece;
        while (i < typed.size() && !std::isspace(static_cast<unsigned char>(typed[i]))) {
            // A typed double quote is doubled so FTS5 reads it as a literal quote inside the
            // string rather than as its end. For example, `U2001"` becomes `"U2001"""`.
            if (typed[i] == '"')
                piece += '"';
            piece += typed[i++];
        }
        // Only the first piece goes in without a leading space.
        fts += (fts.empty() ? "\"" : " \"") + piece + "\"";
    }
    std::string literal = "'";
    for (char c : fts) {
        // A single quote is doubled inside the SQL literal, so typed text can never close the
        // literal early.
        if (c == '\'')
            literal += '\'';
        literal += c;
    }
    // The closed literal is spliced into a fixed statement. In it, snippet marks hits in column 2
    // (body, given the lesson, page, body order that content() reads) between U+0002 and U+0003
    // and keeps 12 tokens. ORDER BY rank puts the best matches first, and LIMIT caps the rows at
    // 200 by default.
    literal += "'";
    // The request's cipher carries characters up to U+0E05 only: the ellipsis goes as char(8230).
    return "SELECT lesson, page, snippet(docpages, 2, char(2), char(3), char(8230), 12) AS snippet "
           "FROM docpages WHERE docpages MATCH " +
           literal + " ORDER BY rank LIMIT " + std::to_string(limit);
}

// The (lesson, page) pairs of a reply's records.
Hits hitsOf(const std::string& json) {
    // Scans the reply text rather than parsing it: each occurrence of `{"lesson":` starts one
    // record. The lesson name and the number after the next `"page":` are collected into a set, so
    // a page that appears twice counts once.
    Hits hits;
    size_t at = 0;
    while ((at = json.find("{\"lesson\":", at)) != std::string::npos) {
        std::string lesson;
        // The 11 skips the 10 characters of `{"lesson":` plus the name's opening quote, so k
        // starts at the first character of the name.
        size_t k = at + 11;
        for (; k < json.size() && json[k] != '"'; ++k) {
            if (json[k] == '\\' && json[k + 1] == 'u') { // the names here are ASCII apart from \u escapes
                lesson += static_cast<char>(std::stoi(json.substr(k + 2, 4), nullptr, 16));
                k += 5;
            } else {
                lesson += json[k];
            }
        }
        // The 7 is the length of `"page":`; atoi reads the digits that follow it.
        const size_t p = json.find("\"page\":", k);
        hits.insert({lesson, std::atoi(json.c_str() + p + 7)});
        // The search resumes after the name, so the same record is not matched again.
        at = k;
    }
    return hits;
}

// Runs one statement and flattens every row into text: each column is followed by a tab (a NULL
// column gives an empty field) and each row by a newline. Tests compare these strings as snapshots
// or search them for text that must not be stored.
std::string readAll(sqlite3* db, const std::string& sql) {
    std::string out;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
            const auto* t = sqlite3_column_text(st, i);
            out += t ? reinterpret_cast<const char*>(t) : "";
            out += '\t';
        }
        out += '\n';
    }
    sqlite3_finalize(st);
    return out;
}

// The demo data, indexed once for the whole suite (the demo's 330 PDF pages take a while).
class CourseServerDocumentIndex : public ::testing::Test {
protected:
    // Builds the demo data and indexes it once for all tests of this fixture. The tests share this
    // state, so they either only read it, index it again expecting no change, or work in a TempDir
    // of their own.
    static void SetUpTestSuite() {
        dir = new TempDir;
        catalogue = new CatalogueDb(dir->str("catalogue.db"), true);
        // One pass and 64 KiB make the account store's hashing cost small, which keeps setup
        // quick.
        HashCost cost;
        cost.passes = 1;
        cost.memoryBytes = 64 * 1024;
        accounts = new AccountStore(dir->str("accounts.db"), cost);
        DemoOptions demo;
        demo.video = false;
        demo.pdfCorpusDir = dir->str("no-corpus");
        fillDemo(dir->str(), *catalogue, *accounts, demo);
        // The log is created before indexing because the capture-free lambda appends to it through
        // the static pointer.
        firstLog = new std::vector<std::string>;
        // The summary and progress lines of this first run are kept: IndexesEveryDemoDocument
        // checks them and RunningAgainChangesNothing compares a second run with them.
        first = indexDocuments(dir->str(), *catalogue, *accounts, PdfTextTool(TAMVIK_PDFTEXT_EXE),
                               [](const std::string& l) { firstLog->push_back(l); });
    }
    // The temporary directory is deleted last because both databases live inside it.
    static void TearDownTestSuite() {
        delete accounts;
        delete catalogue;
        delete firstLog;
        delete dir;
    }
    // Takes a full snapshot of docpages through its own read-only connection, ordered by lesson,
    // page and rowid, so two snapshots are equal only if the rows and their order match.
    static std::string content() {
        sqlite3* db = nullptr;
        sqlite3_open_v2(dir->str("catalogue.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        const std::string all = readAll(db, "SELECT lesson, page, body FROM docpages ORDER BY lesson, page, rowid");
        sqlite3_close(db);
        return all;
    }

    // The members are static because SetUpTestSuite and TearDownTestSuite are static and must hand
    // this state to every test.
    static TempDir* dir;
    static CatalogueDb* catalogue;
    static AccountStore* accounts;
    static IndexSummary first;
    static std::vector<std::string>* firstLog;
};
TempDir* CourseServerDocumentIndex::dir = nullptr;
CatalogueDb* CourseServerDocumentIndex::catalogue = nullptr;
AccountStore* CourseServerDocumentIndex::accounts = nullptr;
IndexSummary CourseServerDocumentIndex::first;
std::vector<std::string>* CourseServerDocumentIndex::firstLog = nullptr;

} // namespace

TEST(CourseServerDocumentText, SplitsLongPagesAtSpaces) {
    const std::string word(10, 'w');
    std::string page;
    for (int i = 0; i < 3000; ++i)
        page += (i ? " " : "") + word; // 32999 bytes
    const auto pieces = splitPageText(page, 15000);
    ASSERT_EQ(pieces.size(), 3u);
    std::string joined;
    for (const auto& p : pieces) {
        EXPECT_LE(p.size(), 15000u);
        EXPECT_NE(p.front(), ' ');
        EXPECT_NE(p.back(), ' ');
        // Rejoining the pieces with single spaces gives back the page exactly only if every cut
        // fell on a space and only that space was dropped.
        joined += (joined.empty() ? "" : " ") + p;
    }
    EXPECT_EQ(joined, page) << "no word is lost or cut";

    // Surrounding spaces are trimmed, and text made only of spaces yields no piece at all.
    EXPECT_EQ(splitPageText("  short text  ", 15000), std::vector<std::string>{"short text"});
    EXPECT_TRUE(splitPageText("   ", 15000).empty());
    // A word longer than a row is cut, but never inside a UTF-8 character.
    std::string umlauts;
    // Twenty two-byte "ä" with no space between them make a 40-byte word, so a limit of 7 forces
    // cuts inside it. An even piece size shows each cut fell between characters, so a piece holds
    // at most 6 bytes.
    for (int i = 0; i < 20; ++i)
        umlauts += "\xC3\xA4";
    for (const auto& p : splitPageText(umlauts, 7)) {
        EXPECT_LE(p.size(), 7u);
        EXPECT_EQ(p.size() % 2, 0u) << "cut inside a character";
    }
}

TEST(CourseServerDocumentText, ReadsTheToolsOutput) {
    // The fed text has the format the parser reads: a `pages` header, one `page<TAB>text` line per
    // page, `error<TAB>page<TAB>reason` lines for unreadable pages, and `end`. The error for page
    // 2 is kept as "page 2: …", and page 2 gets no entry in pages.
    const auto ok = parsePdfText("pages\t3\n1\tU2001 PMIC\nerror\t2\tpage cannot be read\n3\tK\xC3\xA4ltespray\nend\n");
    ASSERT_TRUE(ok.ok) << ok.error;
    EXPECT_EQ(ok.pageCount, 3);
    ASSERT_EQ(ok.pages.size(), 2u);
    EXPECT_EQ(ok.pages[0].page, 1);
    EXPECT_EQ(ok.pages[0].text, "U2001 PMIC");
    EXPECT_EQ(ok.pages[1].page, 3);
    EXPECT_EQ(ok.pageErrors, std::vector<std::string>{"page 2: page cannot be read"});
    // Output that stops early (the engine crashed half-way) indexes nothing.
    for (const char* cut : {"pages\t3\n1\tU2001 PMIC\n", "", "1\tx\nend\n", "pages\t3\n1\tU2001 PMIC\nend"}) {
        SCOPED_TRACE(cut);
        const auto r = parsePdfText(cut);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.pages.empty());
    }
    // Page numbers outside the document are dropped.
    EXPECT_TRUE(parsePdfText("pages\t1\n2\tx\n0\ty\nend\n").pages.empty());
}

TEST_F(CourseServerDocumentIndex, IndexesEveryDemoDocumentWithRightPageNumbers) {
    EXPECT_EQ(first.documents, 12);
    EXPECT_EQ(first.indexed, 12) << (first.skipped.empty() ? "" : first.skipped.front());
    EXPECT_TRUE(first.skipped.empty());
    // 8+5+4+3+4+3+6+4+2+5+320 pages and the 6-page data sheet.
    EXPECT_EQ(first.pages, 370);
    EXPECT_EQ(first.textPages, 370);
    EXPECT_EQ(catalogue->documentRowCount(), 370);
    // Progress per document and a summary.
    ASSERT_FALSE(firstLog->empty());
    EXPECT_NE(std::find_if(firstLog->begin(), firstLog->end(),
                           [](const std::string& l) {
                               return l.find("Smartphone repair handbook.pdf: 320 pages, 320 with text") !=
                                      std::string::npos;
                           }),
              firstLog->end());
    // The last log line is the summary, naming both the counts and the page total.
    EXPECT_NE(firstLog->back().find("12 of 12 documents indexed, 370 pages"), std::string::npos) << firstLog->back();

    // Every text page ends with its own number: the row of page N says "Page N".
    sqlite3* db = nullptr;
    sqlite3_open_v2(dir->str("catalogue.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    // Lessons whose name contains "schematic" (LIKE ignores ASCII case) are left out of the footer
    // check; the remaining 364 rows are checked.
    sqlite3_prepare_v2(db, "SELECT lesson, page, body FROM docpages WHERE lesson NOT LIKE '%schematic%'", -1, &st,
                       nullptr);
    int checked = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        const std::string lesson = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        const int page = sqlite3_column_int(st, 1);
        const std::string body = reinterpret_cast<const char*>(sqlite3_column_text(st, 2));
        const std::string footer = "Page " + std::to_string(page);
        EXPECT_EQ(body.compare(body.size() - footer.size(), footer.size(), footer), 0)
            << lesson << " page " << page << ": " << body.substr(body.size() > 40 ? body.size() - 40 : 0);
        // A body holds a single line with single spaces, so the stored text has no newline or
        // double space.
        EXPECT_EQ(body.find('\n'), std::string::npos);
        EXPECT_EQ(body.find("  "), std::string::npos);
        ++checked;
    }
    sqlite3_finalize(st);
    EXPECT_EQ(checked, 364);
    // The index holds names, page numbers and words: no file paths, no document password.
    const std::string everything = readAll(db, "SELECT * FROM docpages_content");
    EXPECT_EQ(everything.find(kDemoDocumentPassword), std::string::npos);
    EXPECT_EQ(everything.find("files/"), std::string::npos);
    EXPECT_EQ(everything.find(dir->str()), std::string::npos);
    sqlite3_close(db);
}

TEST_F(CourseServerDocumentIndex, ProtectedDataSheetIsIndexedWithItsPassword) {
    SqlGuard guard(dir->str("catalogue.db"));
    // The data sheet can only be read with the demo password, so a hit on its page 3 shows that
    // the password reached the tool.
    const auto r = guard.run(clientQuery("SY6974"));
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(hitsOf(r.json), (Hits{{"Charging circuit schematic.pdf", 2}, {"Power IC data sheet.pdf", 3}})) << r.json;
    // The marked excerpt: the hit between U+0002 and U+0003.
    EXPECT_NE(r.json.find("\\u0002SY6974\\u0003 switching charger"), std::string::npos) << r.json;
}

TEST_F(CourseServerDocumentIndex, RunningAgainChangesNothing) {
    const std::string before = content();
    // Indexing the same data again with no log callback must replace rows rather than add them:
    // page count and snapshot stay identical.
    const auto again = indexDocuments(dir->str(), *catalogue, *accounts, PdfTextTool(TAMVIK_PDFTEXT_EXE), {});
    EXPECT_EQ(again.indexed, 12);
    EXPECT_EQ(again.pages, first.pages);
    EXPECT_EQ(content(), before);
}

TEST_F(CourseServerDocumentIndex, QueriesTypedByStudentsAreText) {
    SqlGuard guard(dir->str("catalogue.db"));
    const Hit a52{"Mainboard schematic A52.pdf", 2};
    const Hit shorts{"Short circuit hunting.pdf", 4};
    const Hits sy6974{{"Charging circuit schematic.pdf", 2}, {"Power IC data sheet.pdf", 3}};
    // Every piece is quoted, so FTS5 operators, column filters, prefixes and parentheses become
    // plain words that must occur on the page, and punctuation is left to the tokenizer. The cases
    // also show that matching ignores case and the umlaut.
    const struct {
        const char* typed;
        Hits hits;
    } cases[] = {
        {"U2001", {a52}},
        {"u2001", {a52}},
        {"  U2001  ", {a52}},
        {"sY6974", sy6974},
        {"Kältespray", {shorts}},
        {"kaltespray", {shorts}},
        {"KÄLTESPRAY", {shorts}},
        {"KALTESPRAY", {shorts}},
        {"U2001 PMIC", {a52}},                 // every piece on the page
        {"U2001 SY6974", {}},                  // never on one page
        {"U2001 AND", {a52}},                  // "and" is a word on that page, not an operator
        {"U2001 OR SY6974", {}},               // "or" is not on it
        {"NOT U2001", {}},
        {"\"U2001\"", {a52}},                  // quotes typed around it
        {"U2001\"", {a52}},
        {"\"", {}},
        {"U2001*", {a52}},
        {"U200*", {}},                         // no prefix search
        {"NEAR(U2001 PMIC)", {}},              // "near" is not on the page
        {"PMIC) U2001", {a52}},
        {"body:U2001", {}},
        {"lesson:U2001", {}},
        {"^U2001", {a52}},
        {"U2001 -SY6974", {}},
        {"(U2001)", {a52}},
        {"'; DROP TABLE docpages; --", {}},
        {"' OR 1=1 --", {}},
        {"\\", {}},
        {"%_", {}},
        {"\"\"", {}},
    };
    // Each case must run, give exactly the expected pages, and return as many rows as distinct
    // pages.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const auto r = guard.run(clientQuery(c.typed));
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_EQ(hitsOf(r.json), c.hits) << r.json.substr(0, 300);
        EXPECT_EQ(r.rows, c.hits.size());
    }
    // A word on every handbook page: at most 200 rows, best first.
    const auto many = guard.run(clientQuery("capacitor"));
    ASSERT_TRUE(many.ok) << many.message;
    EXPECT_EQ(many.rows, 200u);
}

// A separate store is used so the shared demo data is untouched. putLesson maps each lesson name
// to a file under files/ and a password. The .mp4 row is not a document, which leaves 5 documents.
TEST_F(CourseServerDocumentIndex, DamagedAndUnopenableDocumentsAreSkippedByName) {
    TempDir other;
    CatalogueDb cat(other.str("catalogue.db"), true);
    AccountStore acc(other.str("accounts.db"));
    const auto src = dir->path() / "lessons" / "pdf" / "files";
    const auto dst = other.path() / "lessons" / "pdf" / "files";
    std::filesystem::create_directories(dst);
    std::filesystem::copy_file(src / "mainboard-schematic-a52.pdf", dst / "a52.pdf");
    std::filesystem::copy_file(src / "power-ic-datasheet.pdf", dst / "sheet.pdf");
    // This file has a PDF header but no PDF structure. cut.pdf is the first third of a valid PDF.
    testsupport::writeFile(dst / "broken.pdf", "%PDF-1.4\nthis is no PDF at all\n");
    const std::string good = testsupport::readFile(src / "bga-reballing-guide.pdf");
    testsupport::writeFile(dst / "cut.pdf", good.substr(0, good.size() / 3));
    cat.insertRows({{"06.PDF Schematics", "Samsung", "A52.pdf", "", "", ""},
                    {"06.PDF Schematics", "Broken scan.pdf", "", "", "", ""},
                    {"06.PDF Schematics", "Cut download.pdf", "", "", "", ""},
                    {"07.Data Sheet", "Sheet with a wrong password.pdf", "", "", "", ""},
                    {"07.Data Sheet", "Missing file.pdf", "", "", "", ""},
                    {"01.Video", "Not a document.mp4", "", "", "", ""}});
    acc.putLesson({"A52.pdf", "files/a52.pdf", ""});
    acc.putLesson({"Broken scan.pdf", "files/broken.pdf", ""});
    acc.putLesson({"Cut download.pdf", "files/cut.pdf", ""});
    acc.putLesson({"Sheet with a wrong password.pdf", "files/sheet.pdf", "not-the-password"});
    // Rows of an earlier run for a document that is broken now, and for a lesson that left.
    cat.replaceDocumentPages("Broken scan.pdf", {{1, "old text"}});
    cat.replaceDocumentPages("Removed lesson.pdf", {{1, "old text"}});

    std::vector<std::string> log;
    const auto s = indexDocuments(other.str(), cat, acc, PdfTextTool(TAMVIK_PDFTEXT_EXE),
                                  [&](const std::string& l) { log.push_back(l); });
    EXPECT_EQ(s.documents, 5);
    std::string skipped;
    for (const auto& k : s.skipped)
        skipped += k + "\n";
    EXPECT_NE(skipped.find("Broken scan.pdf: not a PDF or damaged"), std::string::npos) << skipped;
    EXPECT_NE(skipped.find("Sheet with a wrong password.pdf: password required or wrong"), std::string::npos)
        << skipped;
    EXPECT_NE(skipped.find("Missing file.pdf: no lesson file"), std::string::npos) << skipped;
    EXPECT_NE(log.back().find("skipped"), std::string::npos) << log.back();
    EXPECT_NE(log.back().find("Broken scan.pdf"), std::string::npos) << log.back();
    // A52 is indexed (a cut download may be repaired by the engine or skipped; either is fine,
    // as long as it is named when skipped and the run goes on).
    EXPECT_GE(s.indexed, 1);
    // Every document ends either indexed or named in skipped, never both and never neither.
    EXPECT_EQ(s.indexed + static_cast<int>(s.skipped.size()), 5);
    sqlite3* db = nullptr;
    sqlite3_open_v2(other.str("catalogue.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    const std::string lessons = readAll(db, "SELECT DISTINCT lesson FROM docpages ORDER BY lesson");
    sqlite3_close(db);
    EXPECT_NE(lessons.find("A52.pdf"), std::string::npos);
    EXPECT_EQ(lessons.find("Broken scan.pdf"), std::string::npos) << "stale rows of a broken document";
    EXPECT_EQ(lessons.find("Removed lesson.pdf"), std::string::npos) << "rows of a lesson that left";
    EXPECT_EQ(lessons.find("wrong password"), std::string::npos);
    EXPECT_EQ(lessons.find("Missing"), std::string::npos);
}

TEST_F(CourseServerDocumentIndex, TheToolTakesThePasswordOnStandardInputOnly) {
    const auto sheet = (dir->path() / "lessons" / "pdf" / "files" / "power-ic-datasheet.pdf").string();
    const PdfTextTool tool(TAMVIK_PDFTEXT_EXE);
    // The tool opens the data sheet with the right password and reports its 6 pages. It refuses an
    // empty password and a password containing a newline.
    const auto opened = tool.extract(sheet, kDemoDocumentPassword);
    ASSERT_TRUE(opened.ok) << opened.error;
    EXPECT_EQ(opened.pageCount, 6);
    const auto refused = tool.extract(sheet, "");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, "password required or wrong");
    EXPECT_FALSE(tool.extract(sheet, "two\nlines").ok);
    // A tool path that does not exist gives its own error instead of a parse failure.
    const auto missing = PdfTextTool(dir->str("no-such-tool")).extract(sheet, "");
    EXPECT_FALSE(missing.ok);
    EXPECT_NE(missing.error.find("cannot run the text tool"), std::string::npos) << missing.error;
}

TEST(CourseServerDocumentText, ATextToolThatFailsOrHangsIsNamedAndStopped) {
    TempDir dir;
    const struct {
        const char* name;
        const char* script;
        // Each case writes a shell script and runs it as the tool. "fine" reads standard input to
        // its end and reports page 2 of 2. "cut off" gives no `end`. "crash" dies on SIGSEGV. "own
        // reason" gives its reason on standard error with status 2. The last two hang and must be
        // stopped after the 1 s timeout, even when their output is already closed.
        int timeout;       // seconds: generous unless the case is about the timeout
        const char* error; // empty: read fine
    } cases[] = {
        {"fine", "cat >/dev/null; printf 'pages\\t2\\n2\\tU2001\\nend\\n'", 120, ""},
        {"cut off", "printf 'pages\\t2\\n1\\tU2001\\n'", 120, "cut off"},
        {"crash", "printf 'pages\\t2\\n'; kill -SEGV $$", 120, "stopped on signal 11"},
        {"own reason", "echo 'tamvik-pdftext: /x.pdf: not a PDF or damaged' >&2; exit 2", 120, "not a PDF or damaged"},
        {"hangs", "exec sleep 30", 1, "took longer than 1 s"},
        {"hangs after closing its output", "exec >&- 2>&-; exec sleep 30", 1, "took longer than 1 s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto tool = dir.path() / (std::string(c.name) + ".sh");
        testsupport::writeFile(tool, std::string("#!/bin/sh\n") + c.script + "\n");
        // owner_all makes the script executable; the #!/bin/sh line picks the shell.
        std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
        const auto r = PdfTextTool(tool.string(), c.timeout).extract("/x.pdf", "");
        // An empty error string marks the case that must parse.
        if (!*c.error) {
            ASSERT_TRUE(r.ok) << r.error;
            ASSERT_EQ(r.pages.size(), 1u);
            EXPECT_EQ(r.pages[0].page, 2);
        } else {
            EXPECT_FALSE(r.ok);
            EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
        }
    }
}

// Runs tamvik-course-server with args; returns its exit status and standard error.
static std::pair<int, std::string> runServer(const std::vector<std::string>& args, const TempDir& logs) {
    // In the child, standard output is discarded and standard error goes to a file the parent
    // reads afterwards. Exit 126 means a redirect failed and 127 means execv failed. The parent
    // returns the exit status, or 128 plus the signal number if the child was killed.
    const std::string errPath = logs.str("stderr.txt");
    const pid_t pid = fork();
    if (pid == 0) {
        if (!std::freopen("/dev/null", "w", stdout) || !std::freopen(errPath.c_str(), "w", stderr))
            _exit(126);
        unsetenv("TAMVIK_PDFTEXT"); // the tool is found beside the program
        std::vector<char*> argv;
        // The path is copied into a non-const string because argv needs char*.
        std::string exe = TAMVIK_SERVER_EXE;
        argv.push_back(exe.data());
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), testsupport::readFile(errPath)};
}

TEST_F(CourseServerDocumentIndex, TheCommandReportsProgressAndSkippedDocuments) {
    TempDir other, logs;
    {
        // The catalogue is opened in its own scope so it is closed before the server process opens
        // the same file.
        CatalogueDb cat(other.str("catalogue.db"), true);
        cat.insertRows({{"06.PDF Schematics", "A52.pdf", "", "", "", ""},
                        {"06.PDF Schematics", "Broken scan.pdf", "", "", "", ""}});
    }
    const auto files = other.path() / "lessons" / "pdf" / "files";
    std::filesystem::create_directories(files);
    std::filesystem::copy_file(dir->path() / "lessons" / "pdf" / "files" / "mainboard-schematic-a52.pdf",
                               files / "A52.pdf");
    testsupport::writeFile(files / "Broken scan.pdf", "not a PDF");
    // Both command forms, with and without "admin", must give status 3 here (one document skipped)
    // and the same progress lines.
    for (const auto& args : {std::vector<std::string>{"--data", other.str(), "index-documents"},
                             std::vector<std::string>{"admin", "--data", other.str(), "index-documents"}}) {
        SCOPED_TRACE(args[0]);
        const auto [status, err] = runServer(args, logs);
        EXPECT_EQ(status, 3) << err;
        EXPECT_NE(err.find("index: [1/2] A52.pdf: 4 pages, 4 with text"), std::string::npos) << err;
        EXPECT_NE(err.find("index: [2/2] Broken scan.pdf: SKIPPED: not a PDF or damaged"), std::string::npos) << err;
        EXPECT_NE(err.find("1 of 2 documents indexed, 4 pages (4 with text)"), std::string::npos) << err;
        EXPECT_NE(err.find("1 skipped:\n  Broken scan.pdf: not a PDF or damaged"), std::string::npos) << err;
    }
    CatalogueDb cat(other.str("catalogue.db"), false);
    // The two runs of the command leave 4 rows, the pages of A52 only.
    EXPECT_EQ(cat.documentRowCount(), 4);
    // Nothing to read: the command says so and changes nothing.
    const auto [status, err] = runServer({"--data", other.str("nowhere"), "index-documents"}, logs);
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find("does not exist"), std::string::npos) << err;
}

TEST(CourseServerDocumentSearch, ThroughTheSqlEndpoint) {
    testsupport::RunningServer s;
    indexDocuments(s.dir.str(), *s.catalogue, *s.accounts, PdfTextTool(TAMVIK_PDFTEXT_EXE), {});
    namespace cs = clientside;
    // The query travels the client's path: it is wrapped in the SQL envelope and form field and
    // posted, and the reply must begin with the "oke" status.
    std::string text = s.post("/api/catalogue", cs::field(cs::sqlEnvelope(clientQuery("u2001"))));
    EXPECT_EQ(text.rfind("{\"status\":\"oke\"", 0), 0u) << text;
    EXPECT_EQ(hitsOf(text), (Hits{{"Mainboard schematic A52.pdf", 2}})) << text;
    EXPECT_NE(text.find("\\u0002U2001\\u0003"), std::string::npos) << text;
    text = s.post("/api/catalogue", cs::field(cs::sqlEnvelope(clientQuery("K\xC3\x84LTESPRAY \"freeze\""))));
    EXPECT_EQ(hitsOf(text), (Hits{{"Short circuit hunting.pdf", 4}})) << text;
    // The typed text splits into `NEAR("'`, `OR` and `1=1`, each quoted. None of these words is on
    // any page, so the query succeeds with empty data.
    text = s.post("/api/catalogue", cs::field(cs::sqlEnvelope(clientQuery("NEAR(\"' OR 1=1"))));
    EXPECT_EQ(text, "{\"status\":\"oke\",\"message\":\"Execute Query Success\",\"data\":\"\"}");
}
