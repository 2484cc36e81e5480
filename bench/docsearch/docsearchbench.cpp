// tamvik-docsearchbench: the course service's document search, measured.
//
//   tamvik-docsearchbench WORKDIR CORPUS_DIR... [--pages N] [--runs N]
//
// 1. Text extraction per 100 pages: tamvik-pdftext (the service's tool) against
//    pdftotext (poppler) and mutool draw -F txt (MuPDF's own tool), each run on every PDF
//    of the corpus folders (same files once), median of 3 runs per file.
// 2. Index: the extracted pages copied under new lesson names until the index holds
//    N pages (default 10000), written through CatalogueDb as index-documents does; the
//    time per 100 pages, the optimize step, the database size against the PDFs' size.
// 3. Queries: the client's query (snippet, ORDER BY rank, LIMIT 200) for a rare, a
//    medium and a common word and two words, inside SQLite (plain connection), through
//    the SQL guard in-process, and through the running service over HTTP; against a LIKE
//    scan of the same table and grep over the same text in one file.
#include "Catalogue.h"
#include "ClientSide.h"
#include "DocSearch.h"
#include "DocumentIndex.h"

#include <QString>

#include <httplib.h>
#include <sqlite3.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace tamvik::server;
using Steady = std::chrono::steady_clock;

namespace {

// Milliseconds as a fraction since t, from the steady clock, so a change of the wall clock during
// a run does not enter the times.
double msSince(Steady::time_point t) { return std::chrono::duration<double, std::milli>(Steady::now() - t).count(); }

// Sorts a copy and takes the element at size/2, the upper middle for an even count: {3,1,4,2}
// sorts to {1,2,3,4} and gives 3. With three runs from runTimed, the median is negative only when
// at least two of the three failed.
double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
// Nearest rank without interpolation, clamped to the last element: with 30 runs and p = 0.95 the
// index is floor(28.5) = 28, the second largest. An empty list, as the HTTP times are when no port
// was read, gives 0.
double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// Runs a program with its output thrown away; returns the wall time in ms (negative on failure).
double runTimed(const std::vector<std::string>& args) {
    std::fflush(nullptr); // a child must not write the parent's buffered output again
    const auto t = Steady::now();
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // Only the child's streams are sent to /dev/null, so the measured tool prints nothing into
        // the benchmark's tables; the if with the cast only discards freopen's return value.
        if (FILE* f = std::freopen("/dev/null", "w", stdout))
            (void)f;
        if (FILE* f = std::freopen("/dev/null", "w", stderr))
            (void)f;
        // execvp searches PATH for the tool. If it cannot start, the child exits with 127, and
        // that nonzero status makes the returned time negative.
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double ms = msSince(t);
    // The sign carries success: exit status 0 gives +ms, while any other status or a death by
    // signal gives -ms. Callers test for >= 0, and the grep column takes the absolute value
    // because grep -c exits with 1 when nothing matches.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -ms;
}

// The statement the client sends for the typed text.
std::string clientQuery(const std::string& typed) {
    // The SQL is built by the same catalogue function the client uses, so every timed statement is
    // the text the client sends for what was typed.
    return tamvik::catalogue::docSearchQuery(QString::fromStdString(typed)).toStdString();
}

// Steps through every row and returns the count, or -1 when the statement does not prepare.
int rowsOf(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        std::cerr << "SQL error: " << sqlite3_errmsg(db) << "\n";
        return -1;
    }
    int n = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        // Every column is fetched as text, so the time includes handing out each value, as a
        // client reading the results would.
        for (int i = 0; i < sqlite3_column_count(st); ++i)
            (void)sqlite3_column_text(st, i);
        ++n;
    }
    sqlite3_finalize(st);
    return n;
}

// One corpus PDF: its path, its size on disk for the database-to-PDF ratio, and the text left by
// the last of its extraction runs.
struct Doc {
    fs::path file;
    uintmax_t bytes = 0;
    ExtractedText text;
};

} // namespace

int main(int argc, char** argv) {
    // With SIGPIPE ignored, a write to a socket the service has closed returns an error instead of
    // ending the benchmark.
    signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> dirs;
    int targetPages = 10000, runs = 30;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // A flag takes the next argument only when one follows. Anything else, including a
        // trailing flag, becomes a folder, and atoi turns a value that is not a number into 0.
        if (a == "--pages" && i + 1 < argc)
            targetPages = std::atoi(argv[++i]);
        else if (a == "--runs" && i + 1 < argc)
            runs = std::atoi(argv[++i]);
        else
            dirs.push_back(a);
    }
    // The work folder plus at least one corpus folder are needed; 64 is the conventional
    // usage-error exit code.
    if (dirs.size() < 2) {
        std::cerr << "usage: tamvik-docsearchbench WORKDIR CORPUS_DIR... [--pages N] [--runs N]\n";
        return 64;
    }
    const fs::path work = dirs[0];
    dirs.erase(dirs.begin());
    // The work folder is wiped, so catalogue.db, pages.txt and port start absent; an old port file
    // would otherwise be read by the wait for the service.
    fs::remove_all(work);
    fs::create_directories(work);

    // 1. Extraction.
    std::vector<Doc> docs;
    // Files are keyed by file name, so a PDF of the same name in a later folder is ignored and the
    // first folder given wins.
    std::set<std::string> seen;
    for (const auto& d : dirs)
        for (const auto& e : fs::directory_iterator(d))
            if (e.path().extension() == ".pdf" && seen.insert(e.path().filename().string()).second)
                docs.push_back({e.path(), e.file_size(), {}});
    // Sorting by path keeps the table rows and the order in which copies are written the same from
    // run to run.
    std::sort(docs.begin(), docs.end(), [](const Doc& a, const Doc& b) { return a.file < b.file; });
    const PdfTextTool tool(TAMVIK_PDFTEXT_EXE);
    double ours = 0, poppler = 0, mutool = 0;
    long long pages = 0, textPages = 0, textBytes = 0, longPages = 0;
    uintmax_t pdfBytes = 0;
    int usable = 0;
    // A baseline that is not installed is left out (poppler-utils, mupdf-tools).
    const bool havePoppler = runTimed({"pdftotext", "-v"}) >= 0;
    // mutool is probed with -v and then bare, and either probe exiting with 0 is enough.
    const bool haveMutool = runTimed({"mutool", "-v"}) >= 0 || runTimed({"mutool"}) >= 0;
    if (!havePoppler)
        std::printf("(pdftotext not installed: that column stays 0)\n");
    if (!haveMutool)
        std::printf("(mutool not installed: that column stays 0)\n");
    std::printf("file\tpages\ttamvik-pdftext ms\tpdftotext ms\tmutool ms\n");
    for (auto& d : docs) {
        std::vector<double> a, b, c;
        // Each of the three rounds runs all three tools in turn on the file. d.text is overwritten
        // each round and keeps the last result.
        for (int k = 0; k < 3; ++k) {
            const auto t = Steady::now();
            d.text = tool.extract(d.file.string(), "");
            a.push_back(msSince(t));
            // A missing tool records 0, so its median stays 0 and passes the failure check below.
            b.push_back(havePoppler ? runTimed({"pdftotext", "-q", d.file.string(), "/dev/null"}) : 0);
            c.push_back(haveMutool ? runTimed({"mutool", "draw", "-q", "-F", "txt", "-o", "/dev/null", d.file.string()})
                                   : 0);
        }
        // A skipped file adds nothing to the extraction totals. If only a baseline failed, its
        // text is still ok, and step 2 still indexes it.
        if (!d.text.ok || median(b) < 0 || median(c) < 0) {
            std::printf("%s\tskipped (%s)\n", d.file.filename().c_str(), d.text.ok ? "a baseline failed" : d.text.error.c_str());
            continue;
        }
        ++usable;
        ours += median(a);
        poppler += median(b);
        mutool += median(c);
        // pages adds the tool's page count; textPages adds the number of page entries it returned,
        // which the summary reports as pages with text.
        pages += d.text.pageCount;
        pdfBytes += d.bytes;
        textPages += static_cast<long long>(d.text.pages.size());
        for (const auto& p : d.text.pages) {
            textBytes += static_cast<long long>(p.text.size());
            // The bool comparison adds 1 for each page whose text is longer than
            // kDocumentRowBytes.
            longPages += p.text.size() > kDocumentRowBytes;
        }
        std::printf("%s\t%d\t%.1f\t%.1f\t%.1f\n", d.file.filename().c_str(), d.text.pageCount, median(a), median(b),
                    median(c));
    }
    std::printf("\nextraction over %d PDFs, %lld pages (%lld with text, %lld over %zu bytes), %.1f MB of PDF:\n", usable,
                pages, textPages, longPages, kDocumentRowBytes, static_cast<double>(pdfBytes) / 1e6);
    // The sum of per-file medians is scaled to 100 pages: 450 ms over 150 pages prints 300 ms.
    std::printf("  per 100 pages: tamvik-pdftext %.0f ms, pdftotext %.0f ms, mutool draw -F txt %.0f ms\n",
                ours * 100 / static_cast<double>(pages), poppler * 100 / static_cast<double>(pages),
                mutool * 100 / static_cast<double>(pages));

    // 2. The index: copies of the corpus's pages under new lesson names.
    const std::string dbPath = (work / "catalogue.db").string();
    long long indexed = 0, copies = 0;
    double insertMs = 0, optimizeMs = 0;
    uintmax_t copiedPdfBytes = 0;
    long long copiedTextBytes = 0;
    {
        // The block scope closes CatalogueDb before the checkpoint and the size reading below.
        CatalogueDb cat(dbPath, true);
        cat.insertRows({{"09.EBOOK", "Bench", "placeholder", "", "", ""}});
        // Whole passes over the corpus, each under new names "Copy N of file", so the pages are
        // added rather than replaced. A pass stops after the file that reaches the target: with
        // 3000 text pages and a target of 10000, copies ends at 4 and indexed overshoots by less
        // than one file's pages.
        while (indexed < targetPages) {
            ++copies;
            for (const auto& d : docs) {
                if (!d.text.ok || d.text.pages.empty())
                    continue;
                const auto t = Steady::now();
                // Only replaceDocumentPages is inside the timed span; the byte counting is not.
                cat.replaceDocumentPages("Copy " + std::to_string(copies) + " of " + d.file.filename().string(),
                                         d.text.pages);
                insertMs += msSince(t);
                indexed += static_cast<long long>(d.text.pages.size());
                copiedPdfBytes += d.bytes;
                for (const auto& p : d.text.pages)
                    copiedTextBytes += static_cast<long long>(p.text.size());
                if (indexed >= targetPages)
                    break;
            }
        }
        const auto t = Steady::now();
        // The optimize step is timed once, after all the writes.
        cat.optimizeDocumentIndex();
        optimizeMs = msSince(t);
    }
    {
        // A TRUNCATE checkpoint moves the write-ahead log into the database file and empties the
        // log. Then file_size counts all the data.
        sqlite3* db = nullptr;
        sqlite3_open(dbPath.c_str(), &db);
        sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    const auto dbBytes = fs::file_size(dbPath);
    std::printf("\nindex of %lld pages with text (%lld copies of the corpus): writing %.0f ms per 100 pages, optimize "
                "%.0f ms\n",
                indexed, copies, insertMs * 100 / static_cast<double>(indexed), optimizeMs);
    // Ratios are over the copies actually written: a 60 MB database for 200 MB of PDFs prints 30
    // %.
    std::printf("  database %.1f MB; the PDFs indexed %.1f MB (%.0f %%); their text %.1f MB (%.0f %%)\n",
                static_cast<double>(dbBytes) / 1e6, static_cast<double>(copiedPdfBytes) / 1e6,
                100.0 * static_cast<double>(dbBytes) / static_cast<double>(copiedPdfBytes),
                static_cast<double>(copiedTextBytes) / 1e6,
                100.0 * static_cast<double>(dbBytes) / static_cast<double>(copiedTextBytes));

    // 3. Queries. Words by the number of pages they are on: rare, medium, common.
    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE, a missing database fails to open instead of being created empty.
    sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    // fts5vocab in 'row' mode gives one row per term of docpages, with doc = the number of rows
    // containing it.
    sqlite3_exec(db, "CREATE VIRTUAL TABLE temp.vocab USING fts5vocab(main, docpages, 'row')", nullptr, nullptr,
                 nullptr);
    // Returns the first term matching the condition, or an empty string when none does or the SQL
    // fails.
    auto pick = [&](const std::string& where) {
        sqlite3_stmt* st = nullptr;
        std::string term;
        const std::string sql = "SELECT term, doc FROM temp.vocab WHERE " + where + " LIMIT 1";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            term = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
        return term;
    };
    // Every page is written once per copy, so doc = copies selects terms such as one found on a
    // single corpus page. The term must also be at least 6 characters, start with a letter and
    // contain a digit; the alphabetically first one is taken.
    const std::string rare = pick("doc = " + std::to_string(copies) + " AND length(term) >= 6 AND term GLOB '*[0-9]*' "
                                  "AND term GLOB '[a-z]*' ORDER BY term");
    // DESC takes the term nearest 600 rows within the range; the result is empty if no term falls
    // in it.
    const std::string medium = pick("doc BETWEEN 400 AND 600 AND length(term) >= 5 ORDER BY doc DESC");
    const std::string common = pick("1 ORDER BY doc DESC");
    // Only the rare word has a fallback. The fourth query joins the medium and common words with a
    // space.
    const std::vector<std::string> words = {rare.empty() ? "tracemonkey" : rare, medium, common, medium + " " + common};

    // The text of every page in one file, for grep.
    const fs::path dump = work / "pages.txt";
    {
        // Each row becomes one tab-separated line: lesson, page, body. Newlines inside a body
        // split it, so grep -c counts lines, not pages.
        std::ofstream out(dump);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT lesson, page, body FROM docpages", -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW)
            out << sqlite3_column_text(st, 0) << '\t' << sqlite3_column_int(st, 1) << '\t' << sqlite3_column_text(st, 2)
                << '\n';
        sqlite3_finalize(st);
    }

    // The service on the same data folder.
    const fs::path portFile = work / "port";
    // Flushed before fork for the same reason as in runTimed.
    std::fflush(nullptr);
    const pid_t server = fork();
    if (server == 0) {
        if (FILE* f = std::freopen("/dev/null", "w", stderr))
            (void)f;
        if (FILE* f = std::freopen("/dev/null", "w", stdout))
            (void)f;
        // Listening on port 0 lets the system pick a free port; the loop below reads the service's
        // port from portFile.
        execl(TAMVIK_SERVER_EXE, TAMVIK_SERVER_EXE, "--data", work.c_str(), "--listen", "127.0.0.1:0", "--port-file",
              portFile.c_str(), "--threads", "4", static_cast<char*>(nullptr));
        _exit(127);
    }
    int port = 0;
    // Polls every 100 ms, at most 600 times (about 60 s). If no number is read, port stays 0 and
    // the HTTP column is left out.
    for (int i = 0; i < 600 && !port; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::ifstream pf(portFile);
        pf >> port;
    }
    // The SQL guard runs in this process on the same database file.
    SqlGuard guard(dbPath);
    httplib::Client http("127.0.0.1", port);
    http.set_read_timeout(30, 0);

    std::printf("\nqueries over %lld pages, %d runs each (median / 95th percentile, ms):\n", indexed, runs);
    std::printf("word\trows\tSQLite\tguard\tHTTP\tLIKE scan\tgrep -ci\n");
    for (const auto& w : words) {
        const std::string sql = clientQuery(w);
        std::vector<double> inSqlite, inGuard, overHttp, like, grep;
        int rows = 0;
        // Each run times the same statement through SQLite, the guard and HTTP, in that order. The
        // printed row count is the last run's.
        for (int r = 0; r < runs; ++r) {
            auto t = Steady::now();
            rows = rowsOf(db, sql);
            inSqlite.push_back(msSince(t));
            t = Steady::now();
            const auto g = guard.run(sql);
            inGuard.push_back(msSince(t));
            if (!g.ok)
                std::cerr << "guard: " << g.message << "\n";
            if (port) {
                t = Steady::now();
                // The timed span is the whole loopback round trip, with the body built by the
                // client-side helpers from the same SQL.
                auto res = http.Post("/api/catalogue", clientside::field(clientside::sqlEnvelope(sql)), "application/x-www-form-urlencoded");
                overHttp.push_back(msSince(t));
                if (!res || res->status != 200)
                    std::cerr << "HTTP failed\n";
            }
            // The LIKE scan and grep run only in the first 5 runs. They use the first word only
            // (the whole text when it has no space).
            if (r < 5) {
                const std::string first = w.substr(0, w.find(' '));
                t = Steady::now();
                // LIMIT 200 can end the scan early for a common word, so that column is not a
                // full-table time for every word.
                rowsOf(db, "SELECT lesson, page FROM docpages WHERE body LIKE '%" + first + "%' LIMIT 200");
                like.push_back(msSince(t));
                // grep -i is case-insensitive, like LIKE for ASCII letters; abs undoes the
                // negative time of a grep that matched nothing.
                grep.push_back(std::abs(runTimed({"grep", "-ci", first, dump.string()})));
            }
        }
        std::printf("%s\t%d\t%.2f / %.2f\t%.2f / %.2f\t%.2f / %.2f\t%.1f\t%.1f\n", w.c_str(), rows, median(inSqlite),
                    percentile(inSqlite, 0.95), median(inGuard), percentile(inGuard, 0.95), median(overHttp),
                    percentile(overHttp, 0.95), median(like), median(grep));
    }
    sqlite3_close(db);
    // The service gets SIGTERM and is waited for, so it does not outlive the benchmark.
    if (server > 0) {
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
    }
    return 0;
}
