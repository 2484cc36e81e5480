// Accounts, reset tokens, sign-in records and lesson files of the course service, in a
// database file that the SQL endpoint never opens.
//
// Passwords are stored as argon2id hashes (libsodium); at most a few hashes run at once.
// Five failed sign-ins for one account from one address, or from one address in all,
// within 15 minutes lock that pair or address for 15 minutes; an account that fails from
// many addresses is slowed down by a growing delay instead, so nobody can lock its owner
// out (the store decides the delay, its caller does the waiting). Reset tokens are random,
// stored only as hashes, single-use and valid for 30 minutes.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

struct sqlite3;

namespace tamvik::server {

// Seconds since the Unix epoch; tests replace it.
using Clock = std::function<int64_t()>;
int64_t systemClock();

struct HashCost {
    unsigned long long passes = 2;            // argon2id time cost
    size_t memoryBytes = 19u * 1024u * 1024u; // argon2id memory cost
};

struct Account {
    int64_t number = 0;    // stable row number: lesson addresses name the account by it
    std::string email;
    bool active = false;
    int64_t expires = 0;   // Unix seconds
    int64_t loginCount = 0;
    int64_t lastLogin = 0; // Unix seconds, 0 = never
    std::string certToken;
};

// Delayed: not decided yet; ask again once retryAfterMs more have passed.
enum class SignInStatus { Ok, UnknownAccount, WrongPassword, Expired, Inactive, Locked, Invalid, Delayed };

struct SignInResult {
    SignInStatus status = SignInStatus::Invalid;
    std::string message;      // shown to the student
    Account account;          // filled on Ok (after the sign-in was counted)
    int64_t previousLogin = 0; // the sign-in before this one (Ok only)
    int64_t lockedUntil = 0;  // Locked only
    int64_t retryAfterMs = 0; // Delayed only
};

struct Lesson {
    std::string name;
    std::string path;        // relative to the lesson host of its kind
    std::string docPassword; // empty unless the PDF is protected
};

class AccountStore {
public:
    static constexpr int kMaxFailures = 5;
    static constexpr int64_t kFailureWindow = 15 * 60;
    static constexpr int64_t kLockTime = 15 * 60;
    static constexpr int64_t kTokenLifetime = 30 * 60;
    static constexpr int64_t kMaxDelayMs = 8000;

    AccountStore(const std::string& path, HashCost cost = {}, int maxConcurrentHashes = 2, Clock clock = systemClock);
    ~AccountStore();
    AccountStore(const AccountStore&) = delete;
    AccountStore& operator=(const AccountStore&) = delete;

    // Admin operations; throw StorageError with a one-line reason.
    void addAccount(const std::string& email, const std::string& password, int64_t expires, bool active = true);
    void setPassword(const std::string& email, const std::string& password);
    void setExpiry(const std::string& email, int64_t expires);
    void setActive(const std::string& email, bool active);
    std::optional<Account> account(const std::string& email);
    std::optional<Account> accountByNumber(int64_t number);
    int64_t accountCount();

    // Checks the password and the account's state. With countSignIn, an accepted sign-in
    // increments the sign-in count and moves the last sign-in time.
    //
    // A much-guessed account's sign-ins are decided only after a delay (signInDelayMs).
    // Nothing here waits: while waitedMs (how long the caller has held this attempt back
    // since it was first answered Delayed) is short of the account's delay now, the answer
    // is Delayed with the rest to wait, and nothing is checked or counted. The caller waits
    // without holding a thread and asks again with the time waited.
    SignInResult signIn(const std::string& email, const std::string& password, const std::string& address,
                        bool countSignIn, int64_t waitedMs = 0);
    // How long a sign-in for this account waits before it is decided: 0 up to five failures
    // within 15 minutes (from any address), then 250 ms, doubling with each further failure,
    // at most kMaxDelayMs.
    int64_t signInDelayMs(const std::string& email);

    // A new reset token for an active account (nothing for an unknown or inactive one).
    std::optional<std::string> issueResetToken(const std::string& email);
    enum class ResetStatus { Ok, BadToken, WeakPassword, Locked };
    ResetStatus resetPassword(const std::string& email, const std::string& token, const std::string& newPassword,
                              const std::string& address);

    void putLesson(const Lesson& lesson);
    std::optional<Lesson> lesson(const std::string& name);

    int64_t now() const { return clock_(); }
    static constexpr size_t kMinPasswordLength = 8;

private:
    std::string hashPassword(const std::string& password);
    bool verifyPassword(const std::string& hash, const std::string& password);
    int64_t lockedUntil(const std::string& key);
    int64_t lockedUntilLocked(const std::string& key);
    // Sign-ins for one account, or from one address, are decided one after another, so
    // that guesses sent side by side cannot all pass the lock check before the first
    // failure is counted. A key's mutex lives while attempts use it.
    struct KeyMutex {
        std::mutex mutex;
        int users = 0;
    };
    std::mutex& acquireKey(const std::string& key);
    void releaseKey(const std::string& key);
    void recordFailure(const std::string& key, bool lockKey = true);
    int64_t failureDelayMs(const std::string& key);
    // A hash of no one's password, checked for unknown accounts.
    const std::string& dummyHash();
    std::once_flag dummyOnce_;
    std::string dummyHash_;
    void clearFailures(const std::string& key);
    void logSignIn(const std::string& email, const std::string& address, bool ok);

    sqlite3* db_ = nullptr;
    std::mutex dbMutex_;
    std::mutex keysMutex_;
    std::map<std::string, std::unique_ptr<KeyMutex>> keyMutexes_;
    HashCost cost_;
    Clock clock_;
    std::mutex hashMutex_;
    std::condition_variable hashFree_;
    int hashSlots_;
};

std::string formatTime14(int64_t unixSeconds); // YYYYMMDDhhmmss, local time
bool parseDate(const std::string& text, int64_t& unixSeconds); // YYYY-MM-DD[ hh:mm[:ss]]

} // namespace tamvik::server
