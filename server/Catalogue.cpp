/*
 * Keeps the course catalogue in SQLite and runs client queries against it under tight rules.
 * CatalogueDb owns one read-write connection, guarded by its mutex, through which CSV imports
 * replace the catalogue rows, snapshot() renders them as a tab-indented outline cached until the
 * data changes, and the full-text document index gains or loses lesson pages. SqlGuard keeps a
 * pool of separate read-only connections. run() takes one, prepares exactly one statement under an
 * authorizer that admits reads of the catalogue and index tables, the query's own common table
 * expressions and a fixed list of functions, steps it within a time budget and row and size
 * limits, and turns the rows into a JSON reply.
 */
#include "Catalogue.h"

#include <cmath>

#include "Json.h"

#include <openssl/evp.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <unordered_map>

namespace tamvik::server {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Full-text table of lesson pages: lesson and page are stored but not searched, and body is
// tokenized with diacritics removed, so a search typed without accents also matches accented
// words.
const char* const kDocPagesSchema =
    "CREATE VIRTUAL TABLE IF NOT EXISTS docpages USING fts5("
    " lesson UNINDEXED, page UNINDEXED, body,"
    " tokenize = 'unicode61 remove_diacritics 2')";

// The document index and the tables FTS5 keeps it in (they hold nothing docpages does not).
bool isDocPagesTable(const std::string& lowerName) {
    // Lookups compare the exact lowercased name, so callers must lower it first; any other name
    // yields false.
    static const std::set<std::string> names = {"docpages",        "docpages_data",    "docpages_idx",
                                                "docpages_content", "docpages_docsize", "docpages_config"};
    return names.count(lowerName) != 0;
}

// Lowercases each byte on its own, so characters of several bytes are not folded as whole
// characters; it serves name comparisons, not display.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Runs one or more statements that return no rows and turns any failure into a StorageError
// prefixed with what. The message from sqlite3_exec is preferred, with the connection's last error
// as fallback, and it is freed before throwing.
void execOrThrow(sqlite3* db, const char* sql, const std::string& what) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : sqlite3_errmsg(db);
        sqlite3_free(err);
        throw StorageError(what + ": " + msg);
    }
}

// SQL md5(x): NULL, or a call with other than one argument, yields NULL; anything else is hashed
// in its text form, so md5(12) hashes the two bytes of "12".
void md5Function(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (argc != 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const int n = sqlite3_value_bytes(argv[0]);
    const std::string hex = md5Hex(std::string_view(text ? text : "", static_cast<size_t>(n)));
    // SQLITE_TRANSIENT makes SQLite copy the text, since hex is destroyed when the function
    // returns.
    sqlite3_result_text(ctx, hex.c_str(), static_cast<int>(hex.size()), SQLITE_TRANSIENT);
}

// Functions a catalogue query may call. Everything else (load_extension, randomblob,
// zeroblob, sqlite_* and so on) is refused by the authorizer.
const std::set<std::string>& allowedFunctions() {
    // Names are matched after lowercasing, so MD5() and md5() both pass. Anything absent, such as
    // date and time functions, json functions or random(), is refused with the function's name in
    // the message.
    static const std::set<std::string> names = {
        "md5",    "count",  "min",    "max",     "sum",      "total",  "avg",
        "lower",  "upper",  "length", "substr",  "substring", "trim",  "ltrim",
        "rtrim",  "replace", "instr", "like",    "glob",     "coalesce", "ifnull",
        "nullif", "abs",    "typeof", "group_concat", "round", "iif",  "cast",
        "char",
        // The document index: full-text match, its ranking and its marked excerpts.
        "match", "snippet", "highlight", "bm25",
    };
    return names;
}

// Gives refusal messages a name for the statement kind: every create action shares one phrase,
// every drop action reads DROP, and actions not listed become "this statement".
const char* actionName(int action) {
    switch (action) {
    case SQLITE_CREATE_INDEX: case SQLITE_CREATE_TABLE: case SQLITE_CREATE_TEMP_INDEX:
    case SQLITE_CREATE_TEMP_TABLE: case SQLITE_CREATE_TEMP_TRIGGER: case SQLITE_CREATE_TEMP_VIEW:
    case SQLITE_CREATE_TRIGGER: case SQLITE_CREATE_VIEW: case SQLITE_CREATE_VTABLE:
        return "creating schema objects";
    case SQLITE_DROP_INDEX: case SQLITE_DROP_TABLE: case SQLITE_DROP_TEMP_INDEX:
    case SQLITE_DROP_TEMP_TABLE: case SQLITE_DROP_TEMP_TRIGGER: case SQLITE_DROP_TEMP_VIEW:
    case SQLITE_DROP_TRIGGER: case SQLITE_DROP_VIEW: case SQLITE_DROP_VTABLE:
        return "DROP";
    case SQLITE_INSERT: return "INSERT";
    case SQLITE_UPDATE: return "UPDATE";
    case SQLITE_DELETE: return "DELETE";
    case SQLITE_PRAGMA: return "PRAGMA";
    case SQLITE_ATTACH: return "ATTACH";
    case SQLITE_DETACH: return "DETACH";
    case SQLITE_TRANSACTION: return "transactions";
    case SQLITE_SAVEPOINT: return "SAVEPOINT";
    case SQLITE_ALTER_TABLE: return "ALTER TABLE";
    case SQLITE_REINDEX: return "REINDEX";
    case SQLITE_ANALYZE: return "ANALYZE";
    default: return "this statement";
    }
}

} // namespace

// Hex-encodes the MD5 digest two lowercase digits per byte, high half first, so the 16-byte digest
// becomes 32 characters.
std::string md5Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_md5(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 15]);
    }
    return out;
}

// Sets a process-wide cap on SQLite's heap: past the hard limit allocations fail and statements
// end with SQLITE_NOMEM, and the soft limit at half makes SQLite give back cache memory earlier.
// Example: 64 MiB gives a hard limit of 64 MiB and a soft limit of 32 MiB.
void setSqliteHeapLimit(int64_t bytes) {
    sqlite3_hard_heap_limit64(bytes);
    sqlite3_soft_heap_limit64(bytes / 2);
}

// Builds the error reply: status error, the message escaped as a JSON string and data as empty
// text, e.g. {"status":"error","message":"x","data":""}.
std::string errorReply(std::string_view message) {
    std::string out = "{\"status\":\"error\",\"message\":";
    appendJsonString(out, message);
    out += ",\"data\":\"\"}";
    return out;
}

// ---------------------------------------------------------------- CatalogueDb

std::string quickCheck(sqlite3* db) {
    sqlite3_stmt* st = nullptr;
    std::string check;
    if (sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
        const auto* t = sqlite3_column_text(st, 0);
        check = t ? reinterpret_cast<const char*>(t) : "";
    } else {
        check = sqlite3_errmsg(db);
    }
    sqlite3_finalize(st);
    return check;
}

CatalogueDb::CatalogueDb(const std::string& path, bool create) {
    // FULLMUTEX lets SQLite serialize calls on this handle; mutex_ in the methods also keeps each
    // transaction's statements together so two callers' transactions do not interleave.
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_FULLMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        // sqlite3_open_v2 can hand back a handle even when it fails; that handle carries the
        // reason and must still be closed, while a null handle means allocation failed.
        const std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw StorageError("cannot open catalogue database " + path + ": " + msg);
    }
    // Waits up to five seconds for a lock held by another connection before a statement fails as
    // busy.
    sqlite3_busy_timeout(db_, 5000);
    try {
        // The integrity check runs before any schema change, so a damaged file is refused rather
        // than written to.
        const std::string check = quickCheck(db_);
        if (check != "ok")
            throw StorageError("catalogue database " + path + " is damaged: " + check);
        // In WAL mode readers on other connections keep seeing the last committed data while this
        // connection writes.
        execOrThrow(db_, "PRAGMA journal_mode=WAL", "catalogue database " + path);
        // The outline index covers the leading columns that snapshot() sorts by.
        execOrThrow(db_,
                    "CREATE TABLE IF NOT EXISTS tamviklab ("
                    " ebook1 TEXT NOT NULL DEFAULT '', ebook2 TEXT NOT NULL DEFAULT '',"
                    " ebook3 TEXT NOT NULL DEFAULT '', ebook4 TEXT NOT NULL DEFAULT '',"
                    " ebook5 TEXT NOT NULL DEFAULT '', kunci TEXT NOT NULL DEFAULT '');"
                    "CREATE INDEX IF NOT EXISTS tamviklab_outline"
                    " ON tamviklab(ebook1, ebook2, ebook3, ebook4);",
                    "catalogue database " + path);
        execOrThrow(db_, kDocPagesSchema, "catalogue database " + path + " (document index)");
    } catch (...) {
        sqlite3_close(db_);
        db_ = nullptr;
        throw;
    }
}

// sqlite3_close does nothing for a null handle.
CatalogueDb::~CatalogueDb() { sqlite3_close(db_); }

// Adds rows to the current catalogue without removing any.
void CatalogueDb::insertRows(const std::vector<CatalogueRow>& rows) { insertRows(rows, false); }

// Holds mutex_ for the whole transaction. BEGIN IMMEDIATE takes the write lock up front, so a
// conflicting writer shows before any row is written. Fields are bound as SQLITE_STATIC, which
// suffices because row lives until after its step and reset. An insert failure finalizes, rolls
// back and throws, leaving the catalogue as it was.
void CatalogueDb::insertRows(const std::vector<CatalogueRow>& rows, bool replaceAll) {
    std::lock_guard lock(mutex_);
    execOrThrow(db_, "BEGIN IMMEDIATE", "catalogue");
    // An import replaces the catalogue in the same transaction: readers see the old rows
    // or the new ones, never an empty table, and a failed import leaves the old rows.
    if (replaceAll && sqlite3_exec(db_, "DELETE FROM tamviklab", nullptr, nullptr, nullptr) != SQLITE_OK) {
        const std::string msg = sqlite3_errmsg(db_);
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw StorageError("catalogue import failed: " + msg);
    }
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db_, "INSERT INTO tamviklab(ebook1,ebook2,ebook3,ebook4,ebook5,kunci) VALUES(?,?,?,?,?,?)",
                       -1, &st, nullptr);
    for (const auto& row : rows) {
        for (int i = 0; i < 6; ++i)
            sqlite3_bind_text(st, i + 1, row[i].c_str(), static_cast<int>(row[i].size()), SQLITE_STATIC);
        if (sqlite3_step(st) != SQLITE_DONE) {
            const std::string msg = sqlite3_errmsg(db_);
            sqlite3_finalize(st);
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw StorageError("catalogue insert failed: " + msg);
        }
        // Reset lets the same prepared insert run again; the next row's bindings overwrite all six
        // values.
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    execOrThrow(db_, "COMMIT", "catalogue");
}

// Removes every catalogue row in its own implicit transaction; the document index is untouched.
void CatalogueDb::clear() {
    std::lock_guard lock(mutex_);
    execOrThrow(db_, "DELETE FROM tamviklab", "catalogue");
}

namespace {

// The single number a counting statement answers; 0 when it fails.
int64_t countOf(sqlite3* db, const char* sql) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    int64_t n = 0;
    if (sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return n;
}

} // namespace

// Counts under mutex_, so the count never falls between the DELETE and the COMMIT of an import on
// this connection.
int64_t CatalogueDb::rowCount() {
    std::lock_guard lock(mutex_);
    return countOf(db_, "SELECT count(*) FROM tamviklab");
}

namespace {

// Splits CSV text into records of fields (RFC 4180 quoting; CR LF or LF line ends).
std::vector<std::vector<std::string>> parseCsv(const std::string& text) {
    // A state machine over bytes: quoted holds inside a quoted field, and fieldStarted tells
    // whether the field already has content or an opening quote, so a quote is special only at a
    // field's start. Example: a,"b,""c""" gives the fields a and b,"c. Bare CR, bare LF and CR LF
    // each end a record.
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    bool quoted = false, fieldStarted = false;
    size_t i = 0;
    // Skips these three leading bytes, which some editors write at the start of a file, so they do
    // not join the first field and the header test still sees ebook1.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        i = 3;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"') {
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    field.push_back('"');
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field.push_back(c);
            }
        } else if (c == '"' && !fieldStarted) {
            quoted = true;
            fieldStarted = true;
        } else if (c == ',') {
            record.push_back(std::move(field));
            field.clear();
            fieldStarted = false;
        } else if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            record.push_back(std::move(field));
            field.clear();
            fieldStarted = false;
            // A line holding one empty field, i.e. an empty line, is dropped; a line of only
            // commas still counts as a record of empty fields.
            if (!(record.size() == 1 && record[0].empty()))
                records.push_back(std::move(record));
            record.clear();
        } else {
            field.push_back(c);
            fieldStarted = true;
        }
    }
    // Ending inside quotes means the last quoted field never closed.
    if (quoted)
        throw StorageError("CSV: a quoted field is not closed");
    // Text after the last line break forms a final record; a file ending with a line break leaves
    // both empty and adds nothing.
    if (fieldStarted || !record.empty()) {
        record.push_back(std::move(field));
        records.push_back(std::move(record));
    }
    return records;
}

} // namespace

// Reads the whole file, parses it and checks every record before replacing the catalogue, so a bad
// record anywhere leaves the old rows in place. Returns the number of rows stored, header
// excluded.
int64_t CatalogueDb::importCsv(const std::string& csvPath) {
    std::ifstream in(csvPath, std::ios::binary);
    if (!in)
        throw StorageError("cannot read " + csvPath);
    std::stringstream buf;
    buf << in.rdbuf();
    auto records = parseCsv(buf.str());
    std::vector<CatalogueRow> rows;
    size_t line = 0;
    for (auto& rec : records) {
        ++line;
        // A first record whose first field is ebook1 in any letter case is the header and is
        // skipped; line still counts it, so error messages number records as they appear in the
        // file.
        if (line == 1 && !rec.empty() && lower(rec[0]) == "ebook1")
            continue;
        // One to six fields are accepted and missing trailing fields stay empty: a record of three
        // fields fills ebook1 to ebook3 and leaves ebook4, ebook5 and kunci empty.
        if (rec.size() < 1 || rec.size() > 6)
            throw StorageError("CSV record " + std::to_string(line) + " has " + std::to_string(rec.size()) +
                               " fields; expected ebook1,ebook2,ebook3,ebook4,ebook5,kunci");
        CatalogueRow row;
        for (size_t i = 0; i < rec.size(); ++i)
            row[i] = std::move(rec[i]);
        // Every row needs its first column, because snapshot() hangs each row under it.
        if (row[0].empty())
            throw StorageError("CSV record " + std::to_string(line) + " has no category (ebook1)");
        rows.push_back(std::move(row));
    }
    insertRows(rows, true);
    return static_cast<int64_t>(rows.size());
}

namespace {

// One outline entry: children keep first-seen order, which is the sorted query order, and index
// finds an existing child by name so rows with equal leading names share a branch.
struct TreeNode {
    std::string name;
    std::vector<std::unique_ptr<TreeNode>> children;
    std::unordered_map<std::string, TreeNode*> index;

    // Returns the child with this name, appending it when new; pointers handed out stay valid as
    // children grows, because each node lives behind its own unique_ptr.
    TreeNode* child(const std::string& n) {
        auto it = index.find(n);
        if (it != index.end())
            return it->second;
        children.push_back(std::make_unique<TreeNode>());
        children.back()->name = n;
        index[n] = children.back().get();
        return children.back().get();
    }
};

// Writes each child on its own line, indented by one tab per level and ended by CR LF, followed by
// its subtree, depth first. Example: rows (A,B) and (A,C) give the lines "A", then "\tB" and
// "\tC".
void writeTree(const TreeNode& node, int depth, std::string& out) {
    for (const auto& c : node.children) {
        out.append(static_cast<size_t>(depth), '\t');
        out += c->name;
        out += "\r\n";
        writeTree(*c, depth + 1, out);
    }
}

} // namespace

// Rebuilds the outline only when the file's data may have changed and otherwise returns the cached
// text; mutex_ guards the cache as well as the connection.
std::string CatalogueDb::snapshot() {
    std::lock_guard lock(mutex_);
    int64_t version = -1;
    {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db_, "PRAGMA data_version", -1, &st, nullptr);
        if (sqlite3_step(st) == SQLITE_ROW)
            version = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        // data_version only sees other connections' commits; count our own by total_changes.
        version = version * 1000003 + sqlite3_total_changes64(db_);
    }
    // The combined value changes when either counter does, so snapshotVersion_ then differs and
    // the tree is rebuilt; if data_version cannot be read the value still follows this
    // connection's own changes.
    if (version == snapshotVersion_)
        return snapshotText_;

    TreeNode root;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db_,
                       "SELECT ebook1,ebook2,ebook3,ebook4,ebook5 FROM tamviklab "
                       "ORDER BY ebook1 ASC, ebook2 ASC, ebook3 ASC, ebook4 ASC, ebook5 ASC",
                       -1, &st, nullptr);
    // Rows arrive sorted by byte order of each column, so every level's children are created, and
    // written, in that order.
    int step = SQLITE_OK;
    while ((step = sqlite3_step(st)) == SQLITE_ROW) {
        TreeNode* node = &root;
        for (int i = 0; i < 5; ++i) {
            const auto* t = sqlite3_column_text(st, i);
            const std::string v = t ? reinterpret_cast<const char*>(t) : "";
            if (v.empty())
                continue; // an absent entry; deeper names hang under the last present one
            node = node->child(v);
        }
    }
    sqlite3_finalize(st);
    // A read that stops early (out of memory, I/O) must not be published, or cached, as
    // the whole catalogue.
    if (step != SQLITE_DONE)
        throw std::runtime_error(std::string("catalogue snapshot: ") + sqlite3_errstr(step));
    std::string text;
    writeTree(root, 0, text);
    // The text gets the same three leading bytes that parseCsv skips, but only when it holds a
    // byte above 127; pure ASCII text goes out without them.
    bool ascii = true;
    for (unsigned char c : text)
        if (c > 127) {
            ascii = false;
            break;
        }
    if (!ascii)
        text.insert(0, "\xEF\xBB\xBF");
    // The cache is updated only after a complete read, so a failed read is tried again on the next
    // call.
    snapshotVersion_ = version;
    snapshotText_ = text;
    return text;
}

// ---------------------------------------------------------------- document index

std::vector<std::string> splitPageText(std::string_view text, size_t maxBytes) {
    // Cuts page text into rows of at most maxBytes bytes at the last space before the limit,
    // dropping the spaces around each cut. Example: "aaa bbb" with maxBytes 5 gives "aaa" and
    // "bbb". Limits below 4 are raised to 4, so a cut that backs up over continuation bytes still
    // keeps at least one byte and the loop moves on.
    std::vector<std::string> out;
    if (maxBytes < 4)
        maxBytes = 4;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ')
            ++i;
        if (i >= text.size())
            break;
        size_t end = std::min(text.size(), i + maxBytes);
        if (end < text.size() && text[end] != ' ') {
            const size_t space = text.rfind(' ', end);
            // The space must lie after the row's start; otherwise the row would be empty and i
            // would not advance.
            if (space != std::string_view::npos && space > i) {
                end = space;
            } else {
                // One word longer than a row: cut it, but never inside a UTF-8 character.
                while (end > i + 1 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
                    --end;
            }
        }
        // Trailing spaces before the cut are trimmed here, and leading spaces of the next row are
        // skipped at the top of the loop.
        size_t last = end;
        while (last > i && text[last - 1] == ' ')
            --last;
        out.emplace_back(text.substr(i, last - i));
        i = end;
    }
    return out;
}

// Lists distinct lesson names containing ".pdf" anywhere: a row's leaf is the last non-empty of
// its five columns, e.g. (Maths, Algebra, lesson1.pdf, '', '') gives lesson1.pdf. The set sorts
// the names and drops duplicates.
std::vector<std::string> CatalogueDb::pdfLessonNames() {
    std::lock_guard lock(mutex_);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db_, "SELECT ebook1,ebook2,ebook3,ebook4,ebook5 FROM tamviklab", -1, &st, nullptr);
    std::set<std::string> names;
    int step = SQLITE_OK;
    while ((step = sqlite3_step(st)) == SQLITE_ROW) {
        std::string leaf;
        for (int i = 0; i < 5; ++i)
            if (const auto* t = sqlite3_column_text(st, i); t && *t)
                leaf = reinterpret_cast<const char*>(t);
        if (leaf.find(".pdf") != std::string::npos)
            names.insert(leaf);
    }
    sqlite3_finalize(st);
    if (step != SQLITE_DONE)
        throw StorageError(std::string("catalogue: ") + sqlite3_errstr(step));
    return {names.begin(), names.end()};
}

// Replaces one lesson's pages in one transaction: the lesson's old rows are deleted, then each
// page is split by splitPageText and stored as several rows with the same page number, so a hit on
// any piece names its page. Any failure goes through failed, which finalizes both statements,
// rolls back and throws.
void CatalogueDb::replaceDocumentPages(const std::string& lesson, const std::vector<DocumentPage>& pages) {
    std::lock_guard lock(mutex_);
    execOrThrow(db_, "BEGIN IMMEDIATE", "document index");
    sqlite3_stmt* del = nullptr;
    sqlite3_stmt* ins = nullptr;
    // failed always throws, so no code after a call to it runs; finalizing a null statement does
    // nothing, which lets it run before both statements exist.
    auto failed = [&](const std::string& what) {
        const std::string msg = sqlite3_errmsg(db_);
        sqlite3_finalize(del);
        sqlite3_finalize(ins);
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw StorageError("document index: " + what + " of " + lesson + " failed: " + msg);
    };
    if (sqlite3_prepare_v2(db_, "DELETE FROM docpages WHERE lesson = ?", -1, &del, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db_, "INSERT INTO docpages(lesson, page, body) VALUES(?, ?, ?)", -1, &ins, nullptr) !=
            SQLITE_OK)
        failed("preparing");
    sqlite3_bind_text(del, 1, lesson.c_str(), static_cast<int>(lesson.size()), SQLITE_STATIC);
    if (sqlite3_step(del) != SQLITE_DONE)
        failed("removing the old rows");
    for (const auto& p : pages) {
        for (const auto& piece : splitPageText(p.text)) {
            sqlite3_bind_text(ins, 1, lesson.c_str(), static_cast<int>(lesson.size()), SQLITE_STATIC);
            sqlite3_bind_int(ins, 2, p.page);
            sqlite3_bind_text(ins, 3, piece.c_str(), static_cast<int>(piece.size()), SQLITE_STATIC);
            if (sqlite3_step(ins) != SQLITE_DONE)
                failed("adding page " + std::to_string(p.page));
            sqlite3_reset(ins);
        }
    }
    sqlite3_finalize(del);
    sqlite3_finalize(ins);
    // Nulled so that failed, if COMMIT fails, does not finalize them a second time.
    del = ins = nullptr;
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        failed("committing");
}

// Deletes the index rows of every lesson not named in lessons and returns how many lessons went;
// with nothing to remove no transaction starts. An empty list removes every lesson.
int64_t CatalogueDb::keepDocumentLessons(const std::vector<std::string>& lessons) {
    std::lock_guard lock(mutex_);
    const std::set<std::string> keep(lessons.begin(), lessons.end());
    std::vector<std::string> gone;
    {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db_, "SELECT DISTINCT lesson FROM docpages", -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW)
            if (const auto* t = sqlite3_column_text(st, 0); t && !keep.count(reinterpret_cast<const char*>(t)))
                gone.emplace_back(reinterpret_cast<const char*>(t));
        sqlite3_finalize(st);
    }
    if (gone.empty())
        return 0;
    execOrThrow(db_, "BEGIN IMMEDIATE", "document index");
    sqlite3_stmt* del = nullptr;
    sqlite3_prepare_v2(db_, "DELETE FROM docpages WHERE lesson = ?", -1, &del, nullptr);
    for (const auto& name : gone) {
        sqlite3_bind_text(del, 1, name.c_str(), static_cast<int>(name.size()), SQLITE_STATIC);
        if (sqlite3_step(del) != SQLITE_DONE) {
            const std::string msg = sqlite3_errmsg(db_);
            sqlite3_finalize(del);
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw StorageError("document index: removing " + name + " failed: " + msg);
        }
        sqlite3_reset(del);
    }
    sqlite3_finalize(del);
    execOrThrow(db_, "COMMIT", "document index");
    return static_cast<int64_t>(gone.size());
}

// This special insert asks FTS5 to merge its index segments, which speeds later searches without
// changing any row.
void CatalogueDb::optimizeDocumentIndex() {
    std::lock_guard lock(mutex_);
    execOrThrow(db_, "INSERT INTO docpages(docpages) VALUES('optimize')", "document index");
}

// Counts stored rows, that is pieces of pages, not pages.
int64_t CatalogueDb::documentRowCount() {
    std::lock_guard lock(mutex_);
    return countOf(db_, "SELECT count(*) FROM docpages");
}

// ---------------------------------------------------------------- SqlGuard

struct SqlGuard::Connection {
    // Each Connection belongs to one caller between acquire and release, so its per-query fields
    // are read and written without a lock.
    sqlite3* db = nullptr;
    // Per-query state read by the authorizer and the progress handler.
    std::string refusal;
    // Authorize tells a query's own common table expression from a real table by looking a name up
    // here.
    std::set<std::string> realNames; // schema objects of the file, lowercase
    // The schema this connection was set up for; a connection whose file changed its
    // schema since is replaced (see SqlGuard::acquire).
    sqlite3_stmt* schemaVersion = nullptr;
    // -1 until the schema version has been read.
    int64_t schema = -1;
    // True while acquire runs the service's own set-up statements; authorize lets everything
    // through meanwhile.
    bool settingUp = false;
    // used sums time spent inside sqlite3_step only, so building JSON between rows does not use up
    // the budget.
    SteadyClock::time_point stepStart{};
    SteadyClock::duration used{};
    SteadyClock::duration budget{};
    // progress checks the clock only while this is set.
    bool inStep = false;
    // Set by progress when it stops a step, so run() reports a timeout rather than another error.
    bool timedOut = false;
};

namespace {

// Keeps the first reason: one refused statement may cause several callbacks.
int deny(SqlGuard::Connection* c, std::string reason) {
    if (c->refusal.empty())
        c->refusal = std::move(reason);
    return SQLITE_DENY;
}

// SQLite calls this for each action while a statement is prepared. For SQLITE_READ a3 is the table
// and dbName its database, for SQLITE_FUNCTION a4 is the function name, and for inserts, updates
// and deletes a3 is the table. Returning SQLITE_DENY makes the prepare fail.
int authorize(void* arg, int action, const char* a3, const char* a4, const char* dbName, const char*) {
    auto* c = static_cast<SqlGuard::Connection*>(arg);
    if (c->settingUp)
        return SQLITE_OK; // the service's own statements while a connection is made
    switch (action) {
    case SQLITE_SELECT:
    case SQLITE_RECURSIVE:
        return SQLITE_OK;
    case SQLITE_READ: {
        const std::string table = lower(a3 ? a3 : "");
        if ((table == "tamviklab" || isDocPagesTable(table)) && (!dbName || std::string(dbName) == "main"))
            return SQLITE_OK;
        // A common table expression of the query itself (no database, not a schema object).
        if (!dbName && !c->realNames.count(table) && table.rfind("sqlite_", 0) != 0 &&
            table.rfind("pragma_", 0) != 0)
            return SQLITE_OK;
        // The message names the database only when it is not main, e.g. temp.x, and shows ? for an
        // unnamed table.
        return deny(c, "refused: only the tables tamviklab and docpages may be read (not " +
                           (dbName && std::string(dbName) != "main" ? std::string(dbName) + "." : std::string()) +
                           (a3 ? a3 : "?") + ")");
    }
    case SQLITE_FUNCTION: {
        const std::string name = lower(a4 ? a4 : "");
        if (allowedFunctions().count(name))
            return SQLITE_OK;
        return deny(c, "refused: the function " + name + "() is not allowed");
    }
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
        if (lower(a3 ? a3 : "").rfind("sqlite_", 0) == 0) // the schema changes behind DDL
            return deny(c, "refused: changing the schema is not allowed; the service only runs one SELECT on "
                           "tamviklab");
        // Any other write names its action, e.g. "refused: UPDATE is not allowed; ...".
        return deny(c, std::string("refused: ") + actionName(action) +
                           " is not allowed; the service only runs one SELECT on tamviklab");
    default:
        // The statement's own action names it better than the row changes it implies.
        c->refusal.clear();
        // Example: DROP TABLE tamviklab is refused as "refused: DROP is not allowed; ...".
        return deny(c, std::string("refused: ") + actionName(action) +
                           " is not allowed; the service only runs one SELECT on tamviklab");
    }
}

// SQLite calls this every 100 virtual machine operations; a non-zero return interrupts the
// statement. Example: with a 2000 ms budget and 1500 ms used by earlier steps, the current step is
// stopped once it has run a little over 500 ms.
int progress(void* arg) {
    auto* c = static_cast<SqlGuard::Connection*>(arg);
    if (!c->inStep)
        return 0;
    if (c->used + (SteadyClock::now() - c->stepStart) > c->budget) {
        c->timedOut = true;
        return 1;
    }
    return 0;
}

// Writes one cell as JSON: integers as numbers, reals with 17 significant digits so they read back
// as the same double, NULL as empty text, blobs as lowercase hex text (x'0aff' becomes "0aff"),
// and anything else as escaped text.
void appendColumn(std::string& out, sqlite3_stmt* st, int i) {
    switch (sqlite3_column_type(st, i)) {
    case SQLITE_INTEGER:
        out += std::to_string(sqlite3_column_int64(st, i));
        break;
    case SQLITE_FLOAT: {
        char buf[40];
        const double v = sqlite3_column_double(st, i);
        std::snprintf(buf, sizeof buf, "%.17g", v);
        // JSON has no infinities or NaN: those travel as text.
        if (std::isfinite(v))
            out += buf;
        else
            out += std::string("\"") + buf + "\"";
        break;
    }
    case SQLITE_NULL:
        out += "\"\""; // the client treats only empty text as an absent entry
        break;
    case SQLITE_BLOB: {
        const auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(st, i));
        const int n = sqlite3_column_bytes(st, i);
        static const char* hex = "0123456789abcdef";
        out.push_back('"');
        for (int k = 0; k < n; ++k) {
            out.push_back(hex[p[k] >> 4]);
            out.push_back(hex[p[k] & 15]);
        }
        out.push_back('"');
        break;
    }
    default: {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
        const int n = sqlite3_column_bytes(st, i);
        appendJsonString(out, std::string_view(t ? t : "", static_cast<size_t>(n)));
    }
    }
}

} // namespace

// A file that cannot be opened makes acquire throw StorageError, so construction fails rather than
// the first query.
SqlGuard::SqlGuard(std::string cataloguePath, QueryLimits limits)
    : path_(std::move(cataloguePath)), limits_(limits) {
    // Open one connection now so that a missing or unreadable file shows at start-up.
    release(acquire());
}

// Closes every connection made, idle or not, so no run() may still be in progress when the guard
// is destroyed.
SqlGuard::~SqlGuard() {
    for (auto& c : all_) {
        sqlite3_finalize(c->schemaVersion);
        sqlite3_close(c->db);
    }
}

namespace {

// The schema cookie of the file as the connection sees it now; -1 when it cannot be read
// (the statement was prepared before the authorizer, which refuses it if it must be
// prepared again after a schema change).
int64_t readSchemaVersion(sqlite3_stmt* st) {
    // A connection whose statement could not be prepared keeps schema -1, compares equal each time
    // and is therefore reused.
    if (!st)
        return -1;
    int64_t v = -1;
    if (sqlite3_step(st) == SQLITE_ROW)
        v = sqlite3_column_int64(st, 0);
    // Reset lets the kept statement run again on the next acquire and ends its read.
    sqlite3_reset(st);
    return v;
}

} // namespace

// Hands out an idle connection whose view of the schema is current; a stale one is closed and the
// next idle one tried, and with none idle a new connection is opened and set up. The pool grows to
// the largest number of queries running at once and shrinks only when the schema changes.
SqlGuard::Connection* SqlGuard::acquire() {
    for (;;) {
        Connection* c = nullptr;
        {
            std::lock_guard lock(mutex_);
            if (idle_.empty())
                break;
            c = idle_.back();
            idle_.pop_back();
        }
        // Virtual tables connect (and prepare their own statements) under the set-up of a
        // connection, before its authorizer; after a schema change they would connect
        // again under it and be refused, and the names of the file have changed: such a
        // connection is closed and a fresh one made.
        if (readSchemaVersion(c->schemaVersion) == c->schema)
            return c;
        // Erasing the entry from all_ frees the Connection; it is no longer in idle_, so no other
        // caller holds it.
        std::lock_guard lock(mutex_);
        for (auto it = all_.begin(); it != all_.end(); ++it)
            if (it->get() == c) {
                sqlite3_finalize(c->schemaVersion);
                sqlite3_close(c->db);
                all_.erase(it);
                break;
            }
    }
    auto conn = std::make_unique<Connection>();
    sqlite3* db = nullptr;
    // NOMUTEX is enough because the pool gives each connection to one caller at a time.
    if (sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        const std::string msg = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        throw StorageError("cannot open catalogue database " + path_ + " for queries: " + msg);
    }
    conn->db = db;
    // A short busy wait: a query that meets a writer's lock for longer fails quickly instead of
    // holding its thread.
    sqlite3_busy_timeout(db, 200);
    // query_only refuses writes on this connection independent of the authorizer.
    sqlite3_exec(db, "PRAGMA query_only=1", nullptr, nullptr, nullptr);
    int ignored = 0;
    // Defensive mode blocks ways of damaging the file through ordinary SQL, untrusted schema stops
    // functions not marked innocuous from running in schema-defined code, and extensions, triggers
    // and views are switched off.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, &ignored);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &ignored);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, &ignored);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, &ignored);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, &ignored);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, &ignored);
    // Double-quoted text stays a string literal in queries: the client's md5("...") needs it.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 1, &ignored);
    // Short strings and patterns: one LIKE or replace() is a single step between progress
    // checks, so their size bounds the time a query can take past its budget.
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, 16384);
    // Bounds each statement's size and shape: SQL text to maxSqlBytes, 64 result columns, 64
    // expression levels, 8 compound parts, 25000 program operations, 8 function arguments, no
    // attached databases, 16 parameters, one trigger level and no worker threads.
    sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, static_cast<int>(limits_.maxSqlBytes));
    sqlite3_limit(db, SQLITE_LIMIT_COLUMN, 64);
    sqlite3_limit(db, SQLITE_LIMIT_EXPR_DEPTH, 64);
    sqlite3_limit(db, SQLITE_LIMIT_COMPOUND_SELECT, 8);
    sqlite3_limit(db, SQLITE_LIMIT_VDBE_OP, 25000);
    sqlite3_limit(db, SQLITE_LIMIT_FUNCTION_ARG, 8);
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_limit(db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, kLikePatternBytes);
    sqlite3_limit(db, SQLITE_LIMIT_VARIABLE_NUMBER, 16);
    sqlite3_limit(db, SQLITE_LIMIT_TRIGGER_DEPTH, 1);
    sqlite3_limit(db, SQLITE_LIMIT_WORKER_THREADS, 0);
    // The service's md5 is registered before the authorizer; being innocuous keeps it callable
    // while untrusted schema is off.
    sqlite3_create_function_v2(db, "md5", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                               md5Function, nullptr, nullptr, nullptr);
    {
        sqlite3_stmt* st = nullptr;
        // Read before the authorizer is set, since queries may not read sqlite_schema.
        if (sqlite3_prepare_v2(db, "SELECT name FROM sqlite_schema", -1, &st, nullptr) == SQLITE_OK)
            while (sqlite3_step(st) == SQLITE_ROW)
                if (const auto* n = sqlite3_column_text(st, 0))
                    conn->realNames.insert(lower(reinterpret_cast<const char*>(n)));
        sqlite3_finalize(st);
    }
    // Setting an authorizer expires every prepared statement: set it first, and let the
    // service's own statements below pass while settingUp holds.
    conn->settingUp = true;
    sqlite3_set_authorizer(db, authorize, conn.get());
    // PERSISTENT marks the statement as kept for the connection's whole life.
    if (sqlite3_prepare_v3(db, "PRAGMA schema_version", -1, SQLITE_PREPARE_PERSISTENT, &conn->schemaVersion,
                           nullptr) == SQLITE_OK)
        conn->schema = readSchemaVersion(conn->schemaVersion);
    // FTS5 connects the document index on first use (declaring its columns, which the
    // authorizer would see as a schema write) and prepares the statements it reads its
    // shadow tables with: do that now, on the service's own query.
    if (conn->realNames.count("docpages"))
        sqlite3_exec(db,
                     "SELECT rowid, lesson, page, bm25(docpages), snippet(docpages, 2, '', '', '', 4),"
                     " highlight(docpages, 2, '', '') FROM docpages WHERE docpages MATCH 'a' ORDER BY rank LIMIT 1",
                     nullptr, nullptr, nullptr);
    conn->settingUp = false;
    // Installed last, so set-up statements are never interrupted.
    sqlite3_progress_handler(db, 100, progress, conn.get());

    std::lock_guard lock(mutex_);
    all_.push_back(std::move(conn));
    return all_.back().get();
}

// Only returns the connection to the idle list; all_ keeps owning it.
void SqlGuard::release(Connection* c) {
    std::lock_guard lock(mutex_);
    idle_.push_back(c);
}

// Runs one request: checks the size, takes a connection, prepares under the authorizer, insists on
// exactly one read-only statement, steps it within the budget and builds the JSON. Every refusal
// returns ok false with an error reply, and Releaser gives the connection back on every return
// path.
SqlGuard::Result SqlGuard::run(std::string_view sql) {
    Result r;
    auto refuse = [&](std::string message) {
        r.ok = false;
        r.message = std::move(message);
        r.json = errorReply(r.message);
        r.rows = 0;
        return r;
    };
    // Checked on the raw text before a connection is taken.
    if (sql.size() > limits_.maxSqlBytes)
        return refuse("refused: the SQL text is longer than " + std::to_string(limits_.maxSqlBytes) + " bytes");

    Connection* c = acquire();
    struct Releaser {
        SqlGuard* g;
        Connection* c;
        ~Releaser() { g->release(c); }
    } releaser{this, c};
    // Connections are reused, so the previous query's refusal, time used and timeout flag must be
    // cleared.
    c->refusal.clear();
    c->used = {};
    c->budget = std::chrono::milliseconds(limits_.budgetMs);
    c->timedOut = false;
    c->inStep = false;

    sqlite3_stmt* st = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v3(c->db, sql.data(), static_cast<int>(sql.size()), 0, &st, &tail);
    if (rc != SQLITE_OK) {
        // A reason stored by authorize explains a failed prepare better than SQLite's own message.
        const std::string reason = !c->refusal.empty() ? c->refusal : std::string("SQL error: ") + sqlite3_errmsg(c->db);
        sqlite3_finalize(st);
        return refuse(reason);
    }
    // Holding st by reference, Finalizer finalizes the statement however run() returns.
    struct Finalizer {
        sqlite3_stmt*& st;
        ~Finalizer() { sqlite3_finalize(st); }
    } finalizer{st};
    // Text holding only blanks or comments prepares to a null statement.
    if (!st)
        return refuse("refused: the SQL text holds no statement");
    // Exactly one statement: whatever follows may only be blanks, semicolons or comments.
    const char* end = sql.data() + sql.size();
    // Each remaining piece is prepared in turn, and one that fails or yields a statement means a
    // second statement. Example: "SELECT 1; SELECT 2" is refused while "SELECT 1; -- end" passes;
    // the nextTail check stops when a prepare consumes nothing.
    while (tail && tail < end) {
        sqlite3_stmt* next = nullptr;
        const char* nextTail = nullptr;
        const int rc2 = sqlite3_prepare_v3(c->db, tail, static_cast<int>(end - tail), 0, &next, &nextTail);
        const bool more = rc2 != SQLITE_OK || next != nullptr;
        sqlite3_finalize(next);
        if (more)
            return refuse("refused: only one statement is allowed per request");
        if (nextTail == tail)
            break;
        tail = nextTail;
    }
    // Drops any reason left by the probing prepares before the statement runs.
    c->refusal.clear();
    // A second check beside the authorizer that the statement writes nothing.
    if (!sqlite3_stmt_readonly(st))
        return refuse("refused: only reading statements are allowed");

    std::string data;
    const int columns = sqlite3_column_count(st);
    std::vector<std::string> names;
    // Column names are escaped once and reused for every row.
    for (int i = 0; i < columns; ++i) {
        const char* n = sqlite3_column_name(st, i);
        names.push_back(jsonString(n ? n : ""));
    }
    size_t rows = 0;
    for (;;) {
        // progress reads stepStart and inStep, so only time inside sqlite3_step counts toward the
        // budget.
        c->stepStart = SteadyClock::now();
        c->inStep = true;
        rc = sqlite3_step(st);
        c->inStep = false;
        c->used += SteadyClock::now() - c->stepStart;
        if (rc != SQLITE_ROW)
            break;
        // Exceeding maxRows refuses the whole result rather than cutting it short: with maxRows
        // 500, row 501 triggers the refusal.
        if (++rows > limits_.maxRows)
            return refuse("refused: the result has more than " + std::to_string(limits_.maxRows) +
                          " rows; narrow the query");
        data.push_back(rows == 1 ? '[' : ',');
        data.push_back('{');
        for (int i = 0; i < columns; ++i) {
            if (i)
                data.push_back(',');
            data += names[static_cast<size_t>(i)];
            data.push_back(':');
            appendColumn(data, st, i);
        }
        data.push_back('}');
        // Checked after each row, so the reply can pass maxReplyBytes by up to one row before it
        // is refused; the message shows the limit in whole MiB, rounded down.
        if (data.size() > limits_.maxReplyBytes)
            return refuse("refused: the result is larger than " + std::to_string(limits_.maxReplyBytes / (1024 * 1024)) +
                          " MiB; narrow the query");
    }
    if (rc != SQLITE_DONE) {
        // Both a stop by progress and an interrupt are reported as running over the budget.
        if (c->timedOut || rc == SQLITE_INTERRUPT)
            return refuse("query stopped: it ran longer than " + std::to_string(limits_.budgetMs) + " ms");
        // Running out of memory includes reaching the heap limit that setSqliteHeapLimit sets.
        if (rc == SQLITE_NOMEM)
            return refuse("query stopped: it needed more memory than the service allows");
        const std::string error = sqlite3_errmsg(c->db);
        // A search text within the SQL limit may still pass the pattern limit: say so plainly.
        if (error.find("pattern too complex") != std::string::npos)
            return refuse("refused: the search text is too long (a LIKE or GLOB pattern holds at most " +
                          std::to_string(kLikePatternBytes) + " bytes); search for a shorter text");
        return refuse("SQL error: " + error);
    }
    // An empty result is sent as empty text rather than an empty array, like the data of error
    // replies.
    if (rows == 0)
        data = "\"\"";
    else
        data.push_back(']');
    r.ok = true;
    r.rows = rows;
    r.message = "Execute Query Success";
    r.json.reserve(data.size() + 80);
    // Success replies carry status oke and the fixed message, with the rows array as data.
    r.json = "{\"status\":\"oke\",\"message\":\"Execute Query Success\",\"data\":";
    r.json += data;
    r.json += "}";
    return r;
}

} // namespace tamvik::server
