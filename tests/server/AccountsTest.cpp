/*
 * Exercises AccountStore against a database file in a temporary directory. It covers the stored
 * password hash, sign-in outcomes and their messages, locks on an address or on an
 * account-and-address pair, the per-account delay that grows with failures, reset tokens, admin
 * checks and the time helpers. Most tests use a fixture whose store reads the time from a member
 * that the test moves by hand, so windows and expiries pass without real waiting.
 * signInAfterAnyDelay repeats an attempt until it is no longer Delayed, so tests that are not
 * about the delay can ignore it. Tests that check the delay pass the waited time to the store
 * themselves.
 */
#include <vector>
#include <thread>
#include <atomic>
#include "Accounts.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace tamvik::server;
using testsupport::TempDir;

namespace {

// A single pass over 64 KiB keeps the fixture's many hashes fast. Only the default-cost test
// checks the real cost, through the stored hash text.
HashCost cheap() {
    HashCost c;
    c.passes = 1;
    c.memoryBytes = 64 * 1024;
    return c;
}

// As the service does: an attempt told to wait is asked again once it has waited (the
// store goes by the waiting it is told of, so no time needs to pass here).
SignInResult signInAfterAnyDelay(AccountStore& store, const std::string& email, const std::string& pw,
                                 const std::string& addr) {
    // Adds up the retryAfterMs of each Delayed reply and passes the total as the waited time. With
    // a 2000 ms delay, the first call passes 0 and is told 2000; the second passes 2000 and is
    // decided.
    int64_t waited = 0;
    // This ends only once the store stops answering Delayed. That relies on the store deciding an
    // attempt once the reported waiting reaches the delay.
    for (;;) {
        SignInResult r = store.signIn(email, pw, addr, true, waited);
        if (r.status != SignInStatus::Delayed)
            return r;
        waited += r.retryAfterMs;
    }
}

class CourseServerAccounts : public ::testing::Test {
protected:
    void SetUp() override {
        // The clock lambda captures this and returns now, so a test that advances now moves the
        // store's time too.
        store = std::make_unique<AccountStore>(dir.str("accounts.db"), cheap(), 2, [this] { return now; });
        // The address is stored with capitals. Later calls use lower case, extra spaces or mixed
        // case, so lookups must normalise the address.
        store->addAccount("Student@Example.com", "right-password", now + 86400 * 30);
        store->addAccount("expired@example.com", "right-password", now - 60);
        store->addAccount("inactive@example.com", "right-password", now + 86400, false);
    }
    // Every fixture sign-in serves any delay first, and uses one default address unless the test
    // spreads its attempts over several.
    SignInResult signIn(const std::string& email, const std::string& pw, const std::string& addr = "10.0.0.1") {
        return signInAfterAnyDelay(*store, email, pw, addr);
    }

    // Declared before store, so it is destroyed after it. The store is gone before the temporary
    // directory is removed.
    TempDir dir;
    int64_t now = 1800000000; // 2027-01-15
    std::unique_ptr<AccountStore> store;
};

// Uses the store's default cost and the real system clock, then reads the hash straight from the
// accounts table with raw SQLite calls. What is checked is what lies on disk.
TEST(CourseServerAccountsHash, StoresArgon2idAtOwaspCostByDefault) {
    TempDir dir;
    AccountStore store(dir.str("accounts.db"));
    store.addAccount("a@example.com", "long-enough", systemClock() + 100);
    sqlite3* db = nullptr;
    sqlite3_open(dir.str("accounts.db").c_str(), &db);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT pwhash FROM accounts", -1, &st, nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    const std::string hash = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    sqlite3_close(db);
    // The prefix must name Argon2id and its cost parameters exactly, and the plain password must
    // not appear anywhere in the stored text.
    EXPECT_EQ(hash.rfind("$argon2id$v=19$m=19456,t=2,p=1$", 0), 0u) << hash;
    EXPECT_EQ(hash.find("long-enough"), std::string::npos);
    EXPECT_EQ(store.signIn("a@example.com", "long-enough", "1.2.3.4", true).status, SignInStatus::Ok);
}

TEST_F(CourseServerAccounts, AcceptedSignInCountsAndKeepsThePreviousTime) {
    // Leading and trailing spaces and mixed case in the address still find the account.
    auto r = signIn("  student@example.COM ", "right-password");
    ASSERT_EQ(r.status, SignInStatus::Ok) << r.message;
    EXPECT_NE(r.message.find("Successfully"), std::string::npos);
    EXPECT_EQ(r.account.loginCount, 1);
    // previousLogin is 0 on the first sign-in. On the next one it reports the time of the earlier
    // sign-in, while lastLogin holds the current time.
    EXPECT_EQ(r.previousLogin, 0);
    // The certificate token is 32 characters long and starts with TVK-.
    EXPECT_EQ(r.account.certToken.size(), 32u);
    EXPECT_EQ(r.account.certToken.rfind("TVK-", 0), 0u);
    const int64_t first = now;
    now += 3600;
    r = signIn("student@example.com", "right-password");
    ASSERT_EQ(r.status, SignInStatus::Ok);
    EXPECT_EQ(r.account.loginCount, 2);
    EXPECT_EQ(r.previousLogin, first);
    EXPECT_EQ(r.account.lastLogin, now);
    // A lesson-address check does not count as a sign-in.
    EXPECT_EQ(store->signIn("student@example.com", "right-password", "10.0.0.1", false).account.loginCount, 2);
}

// Each case checks the status and a piece of the message, and that no refusal carries the success
// text.
TEST_F(CourseServerAccounts, RefusalsNameTheirReason) {
    struct Case {
        const char* email;
        const char* password;
        SignInStatus status;
        const char* reason;
    };
    const Case cases[] = {
        // One text for an unknown account and a wrong password.
        {"nobody@example.com", "right-password", SignInStatus::UnknownAccount, "wrong e-mail or password"},
        {"student@example.com", "wrong-password", SignInStatus::WrongPassword, "wrong e-mail or password"},
        {"expired@example.com", "right-password", SignInStatus::Expired, "expired on"},
        {"inactive@example.com", "right-password", SignInStatus::Inactive, "inactive"},
        // The state of an account is only told to someone who knows its password.
        {"expired@example.com", "wrong-password", SignInStatus::WrongPassword, "wrong e-mail or password"},
        {"inactive@example.com", "wrong-password", SignInStatus::WrongPassword, "wrong e-mail or password"},
        {"", "x", SignInStatus::Invalid, "missing"},
        {"student@example.com", "", SignInStatus::Invalid, "missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.email) + " / " + c.password);
        // Each case uses its own address, built from the e-mail, so the failures here never add up
        // to a lock on one address. The empty e-mail gives "10.0.1.".
        const auto r = signIn(c.email, c.password, std::string("10.0.1.") + c.email);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.message.find(c.reason), std::string::npos) << r.message;
        EXPECT_EQ(r.message.find("Successfully"), std::string::npos);
    }
    // A refused sign-in to the expired account leaves its login count at zero.
    EXPECT_EQ(store->account("expired@example.com")->loginCount, 0);
}

// Five wrong passwords for one account from one address lock that account-and-address pair.
TEST_F(CourseServerAccounts, FiveFailuresFromOneAddressLockThatPairForFifteenMinutes) {
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(signIn("student@example.com", "guess", "10.0.0.1").status, SignInStatus::WrongPassword);
    // Even the right password is refused from that address now.
    auto r = signIn("student@example.com", "right-password", "10.0.0.1");
    EXPECT_EQ(r.status, SignInStatus::Locked);
    // The lock lasts 15 × 60 = 900 s from the fifth failure.
    EXPECT_EQ(r.lockedUntil, now + 15 * 60);
    EXPECT_NE(r.message.find("too many failed sign-ins"), std::string::npos);
    // The owner elsewhere is not locked out.
    EXPECT_EQ(signIn("student@example.com", "right-password", "10.9.9.9").status, SignInStatus::Ok);
    // At 899 s the pair is still locked. The next step takes it to 901 s, past lockedUntil, and
    // the right password is accepted again.
    now += 15 * 60 - 1;
    EXPECT_EQ(signIn("student@example.com", "right-password", "10.0.0.1").status, SignInStatus::Locked);
    now += 2;
    EXPECT_EQ(signIn("student@example.com", "right-password", "10.0.0.1").status, SignInStatus::Ok);
}

// Spreading the guesses over addresses leaves each address with a single failure, so neither the
// address nor any pair is locked. The account's failure count still rises.
TEST_F(CourseServerAccounts, GuessesFromManyAddressesSlowTheAccountButNeverLockItsOwner) {
    // Five unknown accounts and a real one guessed from eight addresses each.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(signIn("student@example.com", "guess", "10.2.0." + std::to_string(i)).status,
                  SignInStatus::WrongPassword);
        EXPECT_EQ(signIn("ghost@example.com", "guess", "10.3.0." + std::to_string(i)).status,
                  SignInStatus::UnknownAccount);
    }
    // The owner, from an address of their own, is told to wait (8 failures: 2 s), and signs
    // in once the wait is served.
    auto r = store->signIn("student@example.com", "right-password", "10.9.9.9", true);
    // With 8 failures the delay is 2000 ms, the same value the delay table in the next test gives.
    EXPECT_EQ(r.status, SignInStatus::Delayed);
    EXPECT_EQ(r.retryAfterMs, 2000);
    // Reporting the full retryAfterMs as waited lets the attempt be decided.
    r = store->signIn("student@example.com", "right-password", "10.9.9.9", true, r.retryAfterMs);
    EXPECT_EQ(r.status, SignInStatus::Ok) << r.message;
}

// Up to 4 failures there is no delay. From 5 it starts at 250 ms and doubles with each failure
// (250, 500, 1000, 2000, 4000, 8000), then stays at the 8000 ms cap for 10, 11 and 16 failures.
TEST_F(CourseServerAccounts, TheDelayGrowsWithTheAccountsFailuresAndTheCallerServesIt) {
    const struct {
        int failures; // of the account within 15 minutes, from any addresses
        int64_t delayMs;
    } cases[] = {{0, 0}, {4, 0}, {5, 250}, {6, 500}, {7, 1000}, {8, 2000}, {9, 4000}, {10, 8000}, {11, 8000},
                 {16, 8000}};
    // made carries over between cases, so each case adds only the failures beyond the previous
    // case's count.
    int made = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failures);
        // Each guess comes from a fresh 10.4.0.N address, so no address or pair is locked. Each
        // also reports kMaxDelayMs as waited, so it is decided whatever the current delay is.
        for (; made < c.failures; ++made) // each guess told it has waited its delay
            EXPECT_EQ(store->signIn("student@example.com", "guess", "10.4.0." + std::to_string(made), true,
                                    AccountStore::kMaxDelayMs)
                          .status,
                      SignInStatus::WrongPassword);
        // The leading space and capitals show that signInDelayMs normalises the address the way
        // signIn does.
        EXPECT_EQ(store->signInDelayMs(" STUDENT@example.com"), c.delayMs);
        if (c.delayMs == 0)
            continue;
        // Not waited, or a millisecond short: nothing is decided or counted, the rest is told.
        for (const int64_t waited : {int64_t(0), c.delayMs / 2, c.delayMs - 1}) {
            // The remainder is the delay minus what was waited. For a 250 ms delay and 125 ms
            // waited, retryAfterMs is 125.
            const auto r = store->signIn("student@example.com", "right-password", "10.9.9.9", true, waited);
            EXPECT_EQ(r.status, SignInStatus::Delayed);
            EXPECT_EQ(r.retryAfterMs, c.delayMs - waited);
            // A wrong guess that has not waited is Delayed as well, not decided. The check below
            // confirms it added no failure.
            EXPECT_EQ(store->signIn("student@example.com", "guess", "10.9.9.8", true, waited).status,
                      SignInStatus::Delayed);
        }
        EXPECT_EQ(store->signInDelayMs("student@example.com"), c.delayMs) << "a delayed attempt counted";
    }
    // No attempt with the right password was ever decided, so the account has no sign-ins.
    EXPECT_EQ(store->account("student@example.com")->loginCount, 0);
    // After the wait the owner signs in; the failures age out of the window.
    EXPECT_EQ(store->signIn("student@example.com", "right-password", "10.9.9.9", true, 8000).status, SignInStatus::Ok);
    EXPECT_EQ(store->account("student@example.com")->loginCount, 1);
    // 901 s after the last failure every failure has left the 15-minute window, and the delay
    // falls back to 0.
    now += 15 * 60 + 1;
    EXPECT_EQ(store->signInDelayMs("student@example.com"), 0);
    EXPECT_EQ(signIn("student@example.com", "right-password", "10.9.9.9").status, SignInStatus::Ok);
}

TEST(CourseServerAccountsLockOut, GuessesSentSideBySideCountBeforeTheyAreChecked) {
    // Hashes slow enough, and only one at a time, that every guess passes the lock check
    // long before the first is decided, unless attempts under way count.
    TempDir dir;
    HashCost cost;
    cost.passes = 2;
    cost.memoryBytes = 8 * 1024 * 1024;
    int64_t now = 1800000000;
    // Unlike the fixture, this store is given 1 where the fixture passes 2. The clock lambda
    // captures the local now by reference.
    AccountStore store(dir.str("accounts.db"), cost, 1, [&now] { return now; });
    store.addAccount("student@example.com", "right-password", now + 86400);
    constexpr int kGuesses = 24;
    std::atomic<int> checked{0}, locked{0};
    std::vector<std::thread> threads;
    // Every thread spins until go is set, so all 24 attempts start together and overlap.
    std::atomic<bool> go{false};
    for (int i = 0; i < kGuesses; ++i) {
        threads.emplace_back([&, i] {
            while (!go)
                std::this_thread::yield();
            // All the guesses come from one address for one account, so they share a single pair
            // lock. The delay helper keeps retrying as the account's delay grows.
            const auto r = signInAfterAnyDelay(store, "student@example.com", "guess-" + std::to_string(i), "10.1.0.1");
            (r.status == SignInStatus::Locked ? locked : checked)++;
        });
    }
    go = true;
    for (auto& t : threads)
        t.join();
    // At most kMaxFailures guesses may be decided. That holds only if attempts still being checked
    // count toward the lock.
    EXPECT_LE(checked.load(), AccountStore::kMaxFailures);
    // Every thread ends as either decided or Locked, so the two counts together must equal the
    // number of guesses.
    EXPECT_EQ(checked + locked, kGuesses);
    // After the burst, even the right password from that address is still refused.
    EXPECT_EQ(signInAfterAnyDelay(store, "student@example.com", "right-password", "10.1.0.1").status,
              SignInStatus::Locked);
}

// Four failures stay below the lock threshold of five, so the right password is accepted.
TEST_F(CourseServerAccounts, FourTyposThenTheRightPasswordSignsIn) {
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(signIn("student@example.com", "typo").status, SignInStatus::WrongPassword);
    EXPECT_EQ(signIn("student@example.com", "right-password").status, SignInStatus::Ok);
    // A second success shows that the first one left nothing behind that refuses the next.
    EXPECT_EQ(signIn("student@example.com", "right-password").status, SignInStatus::Ok);
}

// Four failures from four addresses, then 901 s pass, so they all leave the window.
TEST_F(CourseServerAccounts, FailuresOutsideTheWindowDoNotLock) {
    for (int i = 0; i < 4; ++i)
        signIn("student@example.com", "guess", "10.0.0." + std::to_string(i));
    now += 15 * 60 + 1;
    // The fifth failure comes outside the window and therefore does not join the earlier four.
    EXPECT_EQ(signIn("student@example.com", "guess", "10.0.0.9").status, SignInStatus::WrongPassword);
    EXPECT_EQ(signIn("student@example.com", "right-password", "10.0.0.9").status, SignInStatus::Ok);
}

// The five failures are spread over five different unknown accounts, all from one address. The
// lock falls on the address itself, so even an account with no failures is refused there.
TEST_F(CourseServerAccounts, FiveFailuresFromOneAddressLockThatAddress) {
    for (int i = 0; i < 5; ++i)
        signIn("user" + std::to_string(i) + "@example.com", "guess", "192.0.2.7");
    EXPECT_EQ(signIn("student@example.com", "right-password", "192.0.2.7").status, SignInStatus::Locked);
    // Only the failing address is locked; an address next to it signs in.
    EXPECT_EQ(signIn("student@example.com", "right-password", "192.0.2.8").status, SignInStatus::Ok);
}

TEST_F(CourseServerAccounts, ResetTokensAreSingleUseAndExpire) {
    // Tokens are between 72 and 85 characters long and contain '-'. None is issued for an unknown
    // or inactive account.
    const auto token = store->issueResetToken("student@example.com");
    ASSERT_TRUE(token);
    EXPECT_NE(token->find('-'), std::string::npos);
    EXPECT_GE(token->size(), 72u);
    EXPECT_LE(token->size(), 85u);
    EXPECT_FALSE(store->issueResetToken("nobody@example.com"));
    EXPECT_FALSE(store->issueResetToken("inactive@example.com"));

    using RS = AccountStore::ResetStatus;
    // A token works only for the account it was issued for.
    EXPECT_EQ(store->resetPassword("other@example.com", *token, "new-password", "10.0.0.1"), RS::BadToken);
    // A password that is too short is refused without using up the token, since the same token
    // succeeds on the next line.
    EXPECT_EQ(store->resetPassword("student@example.com", *token, "short", "10.0.0.1"), RS::WeakPassword);
    // Spaces around the token are ignored.
    EXPECT_EQ(store->resetPassword("student@example.com", " " + *token + " ", "new-password", "10.0.0.1"), RS::Ok);
    // A token that has been used once is refused.
    EXPECT_EQ(store->resetPassword("student@example.com", *token, "newer-password", "10.0.0.1"), RS::BadToken);
    EXPECT_EQ(signIn("student@example.com", "right-password").status, SignInStatus::WrongPassword);
    EXPECT_EQ(signIn("student@example.com", "new-password").status, SignInStatus::Ok);

    const auto late = store->issueResetToken("student@example.com");
    ASSERT_TRUE(late);
    // 30 × 60 + 1 s after it was issued, the token has expired.
    now += 30 * 60 + 1;
    EXPECT_EQ(store->resetPassword("student@example.com", *late, "late-password", "10.0.0.2"), RS::BadToken);

    // A reset makes the other unused tokens of the account useless.
    const auto t1 = store->issueResetToken("student@example.com");
    const auto t2 = store->issueResetToken("student@example.com");
    // Resetting with the later token t2 makes the earlier unused t1 useless.
    EXPECT_EQ(store->resetPassword("student@example.com", *t2, "second-password", "10.0.0.3"), RS::Ok);
    EXPECT_EQ(store->resetPassword("student@example.com", *t1, "first-password", "10.0.0.3"), RS::BadToken);
}

// Adding a duplicate, a malformed address or a short password throws StorageError, and so does
// setting the expiry of an unknown account. Extending the expiry or activating an account makes it
// sign in.
TEST_F(CourseServerAccounts, AdminChecks) {
    EXPECT_THROW(store->addAccount("student@example.com", "another-password", now + 10), StorageError);
    EXPECT_THROW(store->addAccount("not-an-address", "another-password", now + 10), StorageError);
    EXPECT_THROW(store->addAccount("new@example.com", "short", now + 10), StorageError);
    EXPECT_THROW(store->setExpiry("nobody@example.com", now), StorageError);
    store->setExpiry("expired@example.com", now + 100);
    store->setActive("inactive@example.com", true);
    EXPECT_EQ(signIn("expired@example.com", "right-password").status, SignInStatus::Ok);
    EXPECT_EQ(signIn("inactive@example.com", "right-password").status, SignInStatus::Ok);
}

// A date with a time keeps that time. A bare date means the last second of that day. Month 13 and
// a day-first layout are rejected, and the time 0 formats as an empty string.
TEST(CourseServerAccountsTime, FourteenDigitTimeAndDates) {
    int64_t t = 0;
    ASSERT_TRUE(parseDate("2027-03-04 05:06:07", t));
    EXPECT_EQ(formatTime14(t), "20270304050607");
    ASSERT_TRUE(parseDate("2027-12-31", t));
    EXPECT_EQ(formatTime14(t), "20271231235959");
    EXPECT_FALSE(parseDate("2027-13-01", t));
    EXPECT_FALSE(parseDate("31.12.2027", t));
    EXPECT_EQ(formatTime14(0), "");
}

} // namespace
