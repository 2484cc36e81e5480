/*
 * Keeps accounts, password-reset tokens, sign-in failures and lockouts, a sign-in log and lesson
 * records in one SQLite database behind AccountStore. Passwords are hashed with libsodium's
 * Argon2id. A count of free hash slots, guarded by hashMutex_, limits how many hashes run at once.
 * dbMutex_ is held for each use of the shared connection and never across a password hash. Per-key
 * mutexes from acquireKey serialise sign-ins that share an account-address pair or an address.
 * Timestamps come from the injected clock.
 */
#include "Accounts.h"

#include "Catalogue.h" // StorageError

#include <sodium.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace tamvik::server {

int64_t systemClock() { return static_cast<int64_t>(std::time(nullptr)); }

// Local time as fourteen digits, year to second. Zero or negative times give an empty string,
// which signIn shows as "?".
std::string formatTime14(int64_t unixSeconds) {
    if (unixSeconds <= 0)
        return std::string();
    const std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &tm);
    return buf;
}

bool parseDate(const std::string& text, int64_t& unixSeconds) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char tail = 0;
    // n counts the fields read. 3 is a date alone, 5 adds hours and minutes with seconds left at
    // 0, and 6 is complete. 7 means something follows the seconds, so it is refused, as is 4, an
    // hour without minutes. Seconds may be 60 for a leap second.
    const int n = std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail);
    if (n < 3 || n == 4 || n == 7 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60)
        return false;
    // With only a date read, the text must be exactly ten characters, which refuses single-digit
    // fields such as "YYYY-M-D" and anything after the day.
    if (n == 3 && text.size() != 10)
        return false;
    if (n == 3) { // a date alone means the end of that day
        h = 23;
        mi = 59;
        s = 59;
    }
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // -1 lets mktime decide whether daylight saving applies. mktime also normalises the fields, so
    // day 31 of a thirty-day month becomes the first of the next month.
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1))
        return false;
    unixSeconds = static_cast<int64_t>(t);
    return true;
}

namespace {

// Strips bytes up to and including the space from both ends and lower-cases each byte. Padded or
// mixed-case forms of an address thus map to one account key, which the account methods use.
std::string normalizeEmail(const std::string& email) {
    size_t a = 0, b = email.size();
    while (a < b && static_cast<unsigned char>(email[a]) <= ' ')
        ++a;
    while (b > a && static_cast<unsigned char>(email[b - 1]) <= ' ')
        --b;
    std::string out = email.substr(a, b - a);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Two lowercase hex characters per byte, high nibble first.
std::string hexBytes(const unsigned char* p, size_t n) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out.push_back(hex[p[i] >> 4]);
        out.push_back(hex[p[i] & 15]);
    }
    return out;
}

// Random bytes from libsodium, as two hex characters each: randomHex(10) gives 20 characters.
std::string randomHex(size_t bytes) {
    std::string raw(bytes, '\0');
    randombytes_buf(raw.data(), bytes);
    return hexBytes(reinterpret_cast<const unsigned char*>(raw.data()), bytes);
}

// Unkeyed 32-byte BLAKE2b digest, as 64 hex characters. reset_tokens stores only this, and a
// presented token is found by hashing it the same way.
std::string tokenHash(const std::string& token) {
    unsigned char h[32];
    crypto_generichash(h, sizeof h, reinterpret_cast<const unsigned char*>(token.data()), token.size(), nullptr, 0);
    return hexBytes(h, sizeof h);
}

// A prepared statement bound and stepped in one go.
class Stmt {
public:
    // A failed preparation throws with SQLite's message; the destructor does not run then.
    Stmt(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &st_, nullptr) != SQLITE_OK)
            throw StorageError(std::string("accounts database: ") + sqlite3_errmsg(db));
    }
    ~Stmt() { sqlite3_finalize(st_); }
    Stmt& bind(int i, const std::string& v) {
        // SQLITE_TRANSIENT makes SQLite copy the text, so temporaries such as a concatenated key
        // may be bound.
        sqlite3_bind_text(st_, i, v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Stmt& bind(int i, int64_t v) {
        sqlite3_bind_int64(st_, i, v);
        return *this;
    }
    // One step: true while a result row is ready, false when the statement is done, and a
    // StorageError for any other code.
    bool row() {
        const int rc = sqlite3_step(st_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            throw StorageError(std::string("accounts database: ") + sqlite3_errmsg(db_));
        return false;
    }
    // A single step, for statements that return no rows.
    void run() { row(); }
    int64_t i64(int c) { return sqlite3_column_int64(st_, c); }
    std::string text(int c) {
        const auto* t = sqlite3_column_text(st_, c);
        // A NULL column reads as an empty string, and signIn treats an empty hash as no account.
        return t ? reinterpret_cast<const char*>(t) : "";
    }

private:
    sqlite3* db_;
    sqlite3_stmt* st_ = nullptr;
};

} // namespace

AccountStore::AccountStore(const std::string& path, HashCost cost, int maxConcurrentHashes, Clock clock)
    : cost_(cost), clock_(std::move(clock)), hashSlots_(std::max(1, maxConcurrentHashes)) {
    if (sodium_init() < 0)
        throw StorageError("libsodium could not be initialised");
    // Costs below libsodium's minimum memory or passes are refused at construction.
    if (cost_.memoryBytes < crypto_pwhash_MEMLIMIT_MIN || cost_.passes < crypto_pwhash_OPSLIMIT_MIN)
        throw StorageError("password hash cost below libsodium's minimum");
    // FULLMUTEX opens the connection in serialised mode. A failed open may still leave a handle,
    // which is closed before throwing.
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        const std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw StorageError("cannot open accounts database " + path + ": " + msg);
    }
    // Waits up to five seconds for locks held by other connections before a statement reports
    // busy.
    sqlite3_busy_timeout(db_, 5000);
    // A failing statement closes the connection and throws. The destructor does not run for a
    // throwing constructor, so the close must happen here.
    auto exec = [&](const char* sql) {
        char* err = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
            std::string msg = err ? err : sqlite3_errmsg(db_);
            sqlite3_free(err);
            sqlite3_close(db_);
            db_ = nullptr;
            throw StorageError("accounts database " + path + " is unusable: " + msg);
        }
    };
    {
        // The integrity check runs before any schema change, and any result other than "ok" is
        // reported as damage.
        const std::string check = quickCheck(db_);
        if (check != "ok") {
            sqlite3_close(db_);
            db_ = nullptr;
            throw StorageError("accounts database " + path + " is damaged: " + check);
        }
    }
    exec("PRAGMA journal_mode=WAL");
    // IF NOT EXISTS lets an existing file be opened again unchanged. signin_failures is indexed by
    // key and time for the windowed counts.
    exec("CREATE TABLE IF NOT EXISTS accounts ("
         " email TEXT PRIMARY KEY, pwhash TEXT NOT NULL, active INTEGER NOT NULL DEFAULT 1,"
         " expires INTEGER NOT NULL, login_count INTEGER NOT NULL DEFAULT 0,"
         " last_login INTEGER NOT NULL DEFAULT 0, cert_token TEXT NOT NULL, created INTEGER NOT NULL);"
         "CREATE TABLE IF NOT EXISTS reset_tokens ("
         " token_hash TEXT PRIMARY KEY, email TEXT NOT NULL, issued INTEGER NOT NULL,"
         " expires INTEGER NOT NULL, used INTEGER NOT NULL DEFAULT 0);"
         "CREATE TABLE IF NOT EXISTS signin_failures (key TEXT NOT NULL, at INTEGER NOT NULL);"
         "CREATE INDEX IF NOT EXISTS signin_failures_key ON signin_failures(key, at);"
         "CREATE TABLE IF NOT EXISTS lockouts (key TEXT PRIMARY KEY, until INTEGER NOT NULL);"
         "CREATE TABLE IF NOT EXISTS signins (email TEXT NOT NULL, address TEXT NOT NULL,"
         " at INTEGER NOT NULL, ok INTEGER NOT NULL);"
         "CREATE TABLE IF NOT EXISTS lessons (name TEXT PRIMARY KEY, path TEXT NOT NULL,"
         " doc_password TEXT NOT NULL DEFAULT '');");
}

AccountStore::~AccountStore() { sqlite3_close(db_); }

std::string AccountStore::hashPassword(const std::string& password) {
    // The slot count works as a semaphore. A caller takes a slot and drops the mutex for the
    // costly hash, so others can wait or finish. It then returns the slot and wakes one waiter.
    std::unique_lock lock(hashMutex_);
    hashFree_.wait(lock, [&] { return hashSlots_ > 0; });
    --hashSlots_;
    lock.unlock();
    char out[crypto_pwhash_STRBYTES];
    const int rc = crypto_pwhash_str_alg(out, password.data(), password.size(), cost_.passes, cost_.memoryBytes,
                                         crypto_pwhash_ALG_ARGON2ID13);
    lock.lock();
    ++hashSlots_;
    hashFree_.notify_one();
    if (rc != 0)
        throw StorageError("password hashing ran out of memory");
    return out;
}

// The encoded hash carries its own salt and cost, so hashes made at an earlier cost still verify.
// It uses the same slot pool as hashPassword.
bool AccountStore::verifyPassword(const std::string& hash, const std::string& password) {
    std::unique_lock lock(hashMutex_);
    hashFree_.wait(lock, [&] { return hashSlots_ > 0; });
    --hashSlots_;
    lock.unlock();
    const bool ok = crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
    lock.lock();
    ++hashSlots_;
    hashFree_.notify_one();
    return ok;
}

void AccountStore::addAccount(const std::string& emailIn, const std::string& password, int64_t expires, bool active) {
    const std::string email = normalizeEmail(emailIn);
    if (email.find('@') == std::string::npos)
        throw StorageError("not an e-mail address: " + emailIn);
    if (password.size() < kMinPasswordLength)
        throw StorageError("the password must have at least " + std::to_string(kMinPasswordLength) + " characters");
    // Hashing comes before dbMutex_ is taken, so the slow step does not hold the connection. The
    // existence check and the insert then run under one lock.
    const std::string hash = hashPassword(password);
    std::lock_guard lock(dbMutex_);
    if (Stmt(db_, "SELECT 1 FROM accounts WHERE email=?").bind(1, email).row())
        throw StorageError("the account " + email + " exists already");
    // Certificate numbers follow the account count: with 42 accounts the new one gets
    // "TVK-0000043-" plus twenty random hex characters. The modulo keeps the number to seven
    // digits.
    int64_t serial = 1;
    {
        Stmt s(db_, "SELECT count(*) FROM accounts");
        if (s.row())
            serial = s.i64(0) + 1;
    }
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "TVK-%07lld", static_cast<long long>(serial % 10000000));
    const std::string cert = std::string(prefix) + "-" + randomHex(10); // 11 + 1 + 20 = 32 characters
    Stmt(db_, "INSERT INTO accounts(email,pwhash,active,expires,cert_token,created) VALUES(?,?,?,?,?,?)")
        .bind(1, email).bind(2, hash).bind(3, int64_t(active ? 1 : 0)).bind(4, expires).bind(5, cert)
        .bind(6, clock_()).run();
}

void AccountStore::setPassword(const std::string& emailIn, const std::string& password) {
    const std::string email = normalizeEmail(emailIn);
    if (password.size() < kMinPasswordLength)
        throw StorageError("the password must have at least " + std::to_string(kMinPasswordLength) + " characters");
    const std::string hash = hashPassword(password);
    std::lock_guard lock(dbMutex_);
    Stmt(db_, "UPDATE accounts SET pwhash=? WHERE email=?").bind(1, hash).bind(2, email).run();
    // sqlite3_changes counts the rows the update matched, so zero means no account has this
    // address.
    if (sqlite3_changes(db_) == 0)
        throw StorageError("no account " + email);
}

void AccountStore::setExpiry(const std::string& emailIn, int64_t expires) {
    const std::string email = normalizeEmail(emailIn);
    std::lock_guard lock(dbMutex_);
    Stmt(db_, "UPDATE accounts SET expires=? WHERE email=?").bind(1, expires).bind(2, email).run();
    if (sqlite3_changes(db_) == 0)
        throw StorageError("no account " + email);
}

void AccountStore::setActive(const std::string& emailIn, bool active) {
    const std::string email = normalizeEmail(emailIn);
    std::lock_guard lock(dbMutex_);
    Stmt(db_, "UPDATE accounts SET active=? WHERE email=?").bind(1, int64_t(active ? 1 : 0)).bind(2, email).run();
    if (sqlite3_changes(db_) == 0)
        throw StorageError("no account " + email);
}

std::optional<Account> AccountStore::account(const std::string& emailIn) {
    const std::string email = normalizeEmail(emailIn);
    std::lock_guard lock(dbMutex_);
    Stmt s(db_, "SELECT email,active,expires,login_count,last_login,cert_token,rowid FROM accounts WHERE email=?");
    s.bind(1, email);
    if (!s.row())
        return std::nullopt;
    Account a;
    a.email = s.text(0);
    a.active = s.i64(1) != 0;
    a.expires = s.i64(2);
    a.loginCount = s.i64(3);
    a.lastLogin = s.i64(4);
    a.certToken = s.text(5);
    // The SQLite rowid, which accountByNumber looks up.
    a.number = s.i64(6);
    return a;
}

std::optional<Account> AccountStore::accountByNumber(int64_t number) {
    std::string email;
    {
        // The lock is released before account() is called, because account() takes dbMutex_ itself
        // and std::mutex is not recursive.
        std::lock_guard lock(dbMutex_);
        Stmt s(db_, "SELECT email FROM accounts WHERE rowid=?");
        s.bind(1, number);
        if (!s.row())
            return std::nullopt;
        email = s.text(0);
    }
    return account(email);
}

int64_t AccountStore::accountCount() {
    std::lock_guard lock(dbMutex_);
    Stmt s(db_, "SELECT count(*) FROM accounts");
    return s.row() ? s.i64(0) : 0;
}

int64_t AccountStore::lockedUntil(const std::string& key) {
    std::lock_guard lock(dbMutex_);
    return lockedUntilLocked(key);
}

std::mutex& AccountStore::acquireKey(const std::string& key) {
    // Reference-counted per-key mutexes. Each call must be matched by releaseKey, and the last
    // release erases the entry. The mutex sits behind a unique_ptr, so its address stays fixed
    // while other keys come and go.
    std::lock_guard lock(keysMutex_);
    auto& slot = keyMutexes_[key];
    if (!slot)
        slot = std::make_unique<KeyMutex>();
    ++slot->users;
    return slot->mutex;
}

void AccountStore::releaseKey(const std::string& key) {
    std::lock_guard lock(keysMutex_);
    auto it = keyMutexes_.find(key);
    if (it != keyMutexes_.end() && --it->second->users == 0)
        keyMutexes_.erase(it);
}

// The caller must hold dbMutex_. A lockout whose time has passed counts as none and gives 0.
int64_t AccountStore::lockedUntilLocked(const std::string& key) {
    Stmt s(db_, "SELECT until FROM lockouts WHERE key=?");
    s.bind(1, key);
    if (s.row() && s.i64(0) > clock_())
        return s.i64(0);
    return 0;
}

void AccountStore::recordFailure(const std::string& key, bool lockKey) {
    const int64_t now = clock_();
    std::lock_guard lock(dbMutex_);
    // Every failure is stored. The window is counted only when lockKey is set, because && stops
    // before count.row() otherwise.
    Stmt(db_, "INSERT INTO signin_failures(key,at) VALUES(?,?)").bind(1, key).bind(2, now).run();
    Stmt count(db_, "SELECT count(*) FROM signin_failures WHERE key=? AND at>?");
    count.bind(1, key).bind(2, now - kFailureWindow);
    // Reaching kMaxFailures sets the lockout to now + kLockTime, replacing any earlier one. It
    // also clears the key's failures, so counting starts again afterwards.
    if (lockKey && count.row() && count.i64(0) >= kMaxFailures) {
        Stmt(db_, "INSERT INTO lockouts(key,until) VALUES(?,?) ON CONFLICT(key) DO UPDATE SET until=excluded.until")
            .bind(1, key).bind(2, now + kLockTime).run();
        Stmt(db_, "DELETE FROM signin_failures WHERE key=?").bind(1, key).run();
    }
    // Rows older than two windows are pruned for all keys on every call.
    Stmt(db_, "DELETE FROM signin_failures WHERE at<?").bind(1, now - 2 * kFailureWindow).run();
}

int64_t AccountStore::failureDelayMs(const std::string& key) {
    int64_t failures = 0;
    {
        std::lock_guard lock(dbMutex_);
        Stmt count(db_, "SELECT count(*) FROM signin_failures WHERE key=? AND at>?");
        count.bind(1, key).bind(2, clock_() - kFailureWindow);
        if (count.row())
            failures = count.i64(0);
    }
    if (failures < kMaxFailures)
        return 0;
    // 250 ms after five failures, doubling with each further one, at most kMaxDelayMs.
    const int64_t steps = std::min<int64_t>(failures - kMaxFailures, 20);
    return std::min<int64_t>(int64_t(250) << steps, kMaxDelayMs);
}

const std::string& AccountStore::dummyHash() {
    // Computed once, on first use, from random text nobody knows. call_once makes concurrent first
    // callers wait for that single hash.
    std::call_once(dummyOnce_, [this] { dummyHash_ = hashPassword("no account has this password: " + randomHex(16)); });
    return dummyHash_;
}

void AccountStore::clearFailures(const std::string& key) {
    std::lock_guard lock(dbMutex_);
    Stmt(db_, "DELETE FROM signin_failures WHERE key=?").bind(1, key).run();
}

void AccountStore::logSignIn(const std::string& email, const std::string& address, bool ok) {
    std::lock_guard lock(dbMutex_);
    Stmt(db_, "INSERT INTO signins(email,address,at,ok) VALUES(?,?,?,?)")
        .bind(1, email).bind(2, address).bind(3, clock_()).bind(4, int64_t(ok ? 1 : 0)).run();
}

int64_t AccountStore::signInDelayMs(const std::string& email) {
    // Uses the same account key as signIn, so the delay can be learned before an attempt.
    return failureDelayMs("account:" + normalizeEmail(email));
}

SignInResult AccountStore::signIn(const std::string& emailIn, const std::string& password, const std::string& address,
                                  bool countSignIn, int64_t waitedMs) {
    SignInResult r;
    const std::string email = normalizeEmail(emailIn);
    if (email.empty() || password.empty()) {
        r.status = SignInStatus::Invalid;
        r.message = "Sign-in refused: e-mail address or password missing";
        return r;
    }
    // Failures lock the pair (account, address) and the address; an account guessed at
    // from many addresses is slowed down (a growing delay), never locked for its owner.
    const std::string pairKey = "pair:" + email + "|" + address;
    const std::string addressKey = "address:" + address;
    const std::string accountKey = "account:" + email;
    // The delay is measured against the failures now, so a delay that grew meanwhile is
    // served in full; one that shrank (failures aging out) lets the attempt go sooner.
    const int64_t delayMs = failureDelayMs(accountKey);
    // waitedMs is how long the caller already held this attempt back. With a 1000 ms delay and 400
    // ms waited, retryAfterMs is 600; a negative wait counts as zero.
    if (waitedMs < delayMs) {
        r.status = SignInStatus::Delayed;
        r.retryAfterMs = delayMs - std::max<int64_t>(waitedMs, 0);
        r.message = "Sign-in delayed: too many failed sign-ins for this account";
        return r;
    }
    // The KeyUse destructors release both keys on every return or exception. The referenced key
    // strings are declared earlier and outlive them.
    struct KeyUse {
        AccountStore* store;
        const std::string& key;
        std::mutex& mutex;
        ~KeyUse() { store->releaseKey(key); }
    } pairUse{this, pairKey, acquireKey(pairKey)}, addressUse{this, addressKey, acquireKey(addressKey)};
    // Declared after the KeyUse objects, so it unlocks before releaseKey can erase either mutex.
    // It also takes both mutexes without deadlocking against another sign-in.
    std::scoped_lock oneAtATime(pairUse.mutex, addressUse.mutex);
    // A lockout on either key refuses the attempt before any hash is spent; the later of the two
    // times is reported.
    const int64_t until = std::max(lockedUntil(pairKey), lockedUntil(addressKey));
    if (until > 0) {
        r.status = SignInStatus::Locked;
        r.lockedUntil = until;
        r.message = "Sign-in refused: too many failed sign-ins, locked for 15 minutes until";
        return r;
    }
    std::string hash;
    {
        std::lock_guard lock(dbMutex_);
        Stmt s(db_, "SELECT pwhash FROM accounts WHERE email=?");
        s.bind(1, email);
        if (s.row())
            hash = s.text(0);
    }
    // An unknown account costs the same hash as a known one and counts the same failures:
    // neither the reply nor its time tells whether the account exists.
    const bool known = !hash.empty();
    // verifyPassword runs before known is tested, so an unknown account still pays for a full
    // hash.
    const bool passwordOk = verifyPassword(known ? hash : dummyHash(), password) && known;
    if (!passwordOk) {
        // The pair and address keys can lock; the account key only adds to the delay.
        recordFailure(pairKey);
        recordFailure(addressKey);
        recordFailure(accountKey, false);
        logSignIn(email, address, false);
        r.status = known ? SignInStatus::WrongPassword : SignInStatus::UnknownAccount;
        r.message = "Sign-in refused: wrong e-mail or password";
        return r;
    }
    // Only the pair's failures are cleared. Those counted for the address and the account stay
    // until they age out.
    clearFailures(pairKey);
    // Reread in full. An account gone since the hash lookup is refused like an unknown one.
    auto acc = account(email);
    if (!acc) {
        r.status = SignInStatus::UnknownAccount;
        r.message = "Sign-in refused: wrong e-mail or password";
        return r;
    }
    // Inactive and expired states are revealed only after a correct password, and neither records
    // a failure.
    if (!acc->active) {
        logSignIn(email, address, false);
        r.status = SignInStatus::Inactive;
        r.message = "Sign-in refused: the account is inactive";
        return r;
    }
    const int64_t now = clock_();
    if (acc->expires <= now) {
        logSignIn(email, address, false);
        r.status = SignInStatus::Expired;
        const std::string t = formatTime14(acc->expires);
        // The fourteen-digit time is cut to YYYY-MM-DD.
        r.message = "Sign-in refused: the account expired on " +
                    (t.size() == 14 ? t.substr(0, 4) + "-" + t.substr(4, 2) + "-" + t.substr(6, 2) : std::string("?"));
        return r;
    }
    // Taken before the update, so it holds the sign-in before this one.
    r.previousLogin = acc->lastLogin;
    // With countSignIn false, the password is checked without touching the counters or the sign-in
    // log.
    if (countSignIn) {
        {
            std::lock_guard lock(dbMutex_);
            Stmt(db_, "UPDATE accounts SET login_count=login_count+1, last_login=? WHERE email=?")
                .bind(1, now).bind(2, email).run();
        }
        logSignIn(email, address, true);
        acc->loginCount += 1;
        acc->lastLogin = now;
    }
    r.status = SignInStatus::Ok;
    r.account = *acc;
    r.message = "Login Successfully";
    return r;
}

std::optional<std::string> AccountStore::issueResetToken(const std::string& emailIn) {
    const std::string email = normalizeEmail(emailIn);
    auto acc = account(email);
    // Unknown or inactive accounts get no token, the same empty result the rate limit gives.
    if (!acc || !acc->active)
        return std::nullopt;
    const int64_t now = clock_();
    std::lock_guard lock(dbMutex_);
    Stmt recent(db_, "SELECT count(*) FROM reset_tokens WHERE email=? AND issued>?");
    recent.bind(1, email).bind(2, now - kFailureWindow);
    // Tokens issued within the last kFailureWindow are counted, and reaching kMaxFailures refuses
    // another.
    if (recent.row() && recent.i64(0) >= kMaxFailures)
        return std::nullopt; // no more than five mails per quarter hour
    // "TVK-" + 64 hex + "-" + 8 hex: 77 characters with dashes, as the client's reset form expects.
    const std::string token = "TVK-" + randomHex(32) + "-" + randomHex(4);
    // Only the token's hash is stored, valid for kTokenLifetime; the plain token goes back to the
    // caller.
    Stmt(db_, "INSERT INTO reset_tokens(token_hash,email,issued,expires) VALUES(?,?,?,?)")
        .bind(1, tokenHash(token)).bind(2, email).bind(3, now).bind(4, now + kTokenLifetime).run();
    // Tokens that expired more than a day ago are pruned.
    Stmt(db_, "DELETE FROM reset_tokens WHERE expires<?").bind(1, now - 86400).run();
    return token;
}

AccountStore::ResetStatus AccountStore::resetPassword(const std::string& emailIn, const std::string& tokenIn,
                                                      const std::string& newPassword, const std::string& address) {
    const std::string email = normalizeEmail(emailIn);
    std::string token = tokenIn;
    // Spaces and control bytes around a pasted token are dropped from both ends.
    while (!token.empty() && static_cast<unsigned char>(token.back()) <= ' ')
        token.pop_back();
    while (!token.empty() && static_cast<unsigned char>(token.front()) <= ' ')
        token.erase(token.begin());
    const std::string addressKey = "address:" + address;
    // A locked address cannot try tokens. Each bad token below counts as a failure for the
    // address, so repeated wrong tokens lock it.
    if (lockedUntil(addressKey) > 0)
        return ResetStatus::Locked;
    const int64_t now = clock_();
    bool valid = false;
    {
        std::lock_guard lock(dbMutex_);
        Stmt s(db_, "SELECT email,expires,used FROM reset_tokens WHERE token_hash=?");
        s.bind(1, tokenHash(token));
        // Valid means issued for this same e-mail, not yet expired and not used.
        valid = s.row() && s.text(0) == email && s.i64(1) > now && s.i64(2) == 0;
    }
    if (!valid) {
        recordFailure(addressKey);
        return ResetStatus::BadToken;
    }
    // The length check follows the token check, so a weak password leaves the token unused for
    // another try.
    if (newPassword.size() < kMinPasswordLength)
        return ResetStatus::WeakPassword;
    // Hashed before dbMutex_ is taken, as in the other password methods.
    const std::string hash = hashPassword(newPassword);
    std::lock_guard lock(dbMutex_);
    // All or nothing: a failure on the way rolls back, so no transaction stays open on the
    // shared connection.
    struct Transaction {
        sqlite3* db;
        bool done = false;
        explicit Transaction(sqlite3* d) : db(d) {
            // BEGIN IMMEDIATE takes the database write lock at the start rather than at the first
            // write.
            if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
                throw StorageError(std::string("accounts database: ") + sqlite3_errmsg(db));
        }
        void commit() {
            if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
                throw StorageError(std::string("accounts database: ") + sqlite3_errmsg(db));
            done = true;
        }
        // Any return or exception before commit rolls back, including the BadToken return below.
        ~Transaction() {
            if (!done)
                sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    } transaction(db_);
    // Consume the token only if nobody else did meanwhile.
    Stmt(db_, "UPDATE reset_tokens SET used=1 WHERE token_hash=? AND used=0").bind(1, tokenHash(token)).run();
    // The conditional update changes no row when the token was consumed after the check. That ends
    // as BadToken with nothing written.
    if (sqlite3_changes(db_) != 1)
        return ResetStatus::BadToken;
    Stmt(db_, "UPDATE accounts SET pwhash=? WHERE email=?").bind(1, hash).bind(2, email).run();
    // Every other outstanding token for the account is spent as well.
    Stmt(db_, "UPDATE reset_tokens SET used=1 WHERE email=?").bind(1, email).run();
    const std::string pairs = "pair:" + email + "|";
    // Clears the account's failures and those of every pair key for this e-mail, matched by the
    // "pair:<email>|" prefix. Address keys keep theirs.
    Stmt(db_, "DELETE FROM signin_failures WHERE key=? OR substr(key,1,?)=?")
        .bind(1, "account:" + email).bind(2, static_cast<int64_t>(pairs.size())).bind(3, pairs).run();
    // Lockouts on those pairs are removed too, so the owner can sign in at once from any address
    // that is not itself locked.
    Stmt(db_, "DELETE FROM lockouts WHERE substr(key,1,?)=?").bind(1, static_cast<int64_t>(pairs.size())).bind(2, pairs).run();
    transaction.commit();
    return ResetStatus::Ok;
}

void AccountStore::putLesson(const Lesson& lesson) {
    std::lock_guard lock(dbMutex_);
    // Upsert by name: a second put replaces the path and document password.
    Stmt(db_, "INSERT INTO lessons(name,path,doc_password) VALUES(?,?,?) ON CONFLICT(name) DO UPDATE SET "
              "path=excluded.path, doc_password=excluded.doc_password")
        .bind(1, lesson.name).bind(2, lesson.path).bind(3, lesson.docPassword).run();
}

std::optional<Lesson> AccountStore::lesson(const std::string& name) {
    std::lock_guard lock(dbMutex_);
    Stmt s(db_, "SELECT name,path,doc_password FROM lessons WHERE name=?");
    s.bind(1, name);
    if (!s.row())
        return std::nullopt;
    return Lesson{s.text(0), s.text(1), s.text(2)};
}

} // namespace tamvik::server
