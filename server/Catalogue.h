// The course catalogue: the table tamviklab in a database file of its own.
//
// CatalogueDb is the owner's read-write handle (demo set-up, CSV import, the published
// snapshot). SqlGuard runs the SQL text that arrives from the network on read-only
// connections to that file, hardened for untrusted SQL: an authorizer that allows reading
// tamviklab and nothing else, defensive mode, lowered limits, exactly one statement, a
// time budget enforced by a progress handler, a cap on rows and on reply size.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace tamvik::server {

// ebook1..ebook5, kunci.
using CatalogueRow = std::array<std::string, 6>;

// The text of one page of a PDF lesson: words separated by single spaces.
struct DocumentPage {
    int page = 0; // from 1
    std::string text;
};

// The longest body of one docpages row. The SQL endpoint refuses values longer than
// 16384 bytes, and FTS5 fails a whole query on a matching row it cannot read: longer
// page texts are stored as several rows of the same lesson and page.
inline constexpr size_t kDocumentRowBytes = 15000;

// Cuts text into pieces of at most maxBytes bytes, at spaces (inside a word longer than
// that, at a UTF-8 character boundary); the pieces carry no leading or trailing space.
std::vector<std::string> splitPageText(std::string_view text, size_t maxBytes = kDocumentRowBytes);

class StorageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// SQLite's quick integrity check of an open database: "ok", or what is wrong with it.
std::string quickCheck(sqlite3* db);


class CatalogueDb {
public:
    // Opens (and with create, creates) the catalogue file; checks its integrity and schema.
    // Throws StorageError with a one-line reason.
    CatalogueDb(const std::string& path, bool create);
    ~CatalogueDb();
    CatalogueDb(const CatalogueDb&) = delete;
    CatalogueDb& operator=(const CatalogueDb&) = delete;

    void insertRows(const std::vector<CatalogueRow>& rows);

    // replaceAll: the rows replace the whole catalogue, in one transaction.

    void insertRows(const std::vector<CatalogueRow>& rows, bool replaceAll);
    void clear();
    int64_t rowCount();
    // Replaces every row by the rows of a CSV file (columns ebook1..ebook5, kunci; an
    // optional header line naming them). Returns the number of rows imported.
    int64_t importCsv(const std::string& csvPath);
    // The published catalogue snapshot: one node a line, one TAB per level, CR LF.
    // Pure ASCII text is returned as is; other text as UTF-8 with a byte-order mark.
    std::string snapshot();

    // The document index (the full-text table docpages: lesson, page, body).
    // The names of the PDF lessons in the catalogue (leaves whose name holds ".pdf").
    std::vector<std::string> pdfLessonNames();
    // Replaces the rows of one lesson by its pages, in one transaction (no pages: removes it).
    void replaceDocumentPages(const std::string& lesson, const std::vector<DocumentPage>& pages);
    // Removes the rows of every lesson not named; returns how many lessons went.
    int64_t keepDocumentLessons(const std::vector<std::string>& lessons);
    // Merges the index into one segment: fastest queries after a rebuild.
    void optimizeDocumentIndex();
    int64_t documentRowCount();

private:
    sqlite3* db_ = nullptr;
    std::mutex mutex_;
    int64_t snapshotVersion_ = -1;
    std::string snapshotText_;
};

// Longest LIKE or GLOB pattern (bytes) the SQL endpoint runs: one pattern match is a single
// step between time checks, so this bounds how far a query can overrun its budget.
inline constexpr int kLikePatternBytes = 100;

struct QueryLimits {
    int budgetMs = 500;                        // engine time a query may use
    size_t maxRows = 200000;                   // rows in one reply
    size_t maxReplyBytes = 64u * 1024u * 1024u; // JSON text of one reply
    size_t maxSqlBytes = 20000;                // SQL text of one request
};

class SqlGuard {
public:
    SqlGuard(std::string cataloguePath, QueryLimits limits = {});
    ~SqlGuard();
    SqlGuard(const SqlGuard&) = delete;
    SqlGuard& operator=(const SqlGuard&) = delete;

    struct Result {
        bool ok = false;
        std::string json;    // the whole reply object, ASCII
        std::string message; // the reply's message (the refusal reason on error)
        size_t rows = 0;
    };
    // Runs one SELECT on the catalogue and renders the reply object
    // {"status":..., "message":..., "data": [records] or ""}.
    Result run(std::string_view sql);

    const QueryLimits& limits() const { return limits_; }

    struct Connection;

private:
    Connection* acquire();
    void release(Connection* c);

    std::string path_;
    QueryLimits limits_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Connection>> all_;
    std::vector<Connection*> idle_;
};

std::string errorReply(std::string_view message);

// Lowercase hex MD5 of the bytes (the md5() SQL function).
std::string md5Hex(std::string_view bytes);

// Process-wide ceiling on the memory SQLite may allocate (bytes).
void setSqliteHeapLimit(int64_t bytes);

} // namespace tamvik::server
