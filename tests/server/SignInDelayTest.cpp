// A much-guessed account's sign-ins wait before they are decided. The wait must hold no
// worker: guesses sent side by side from many addresses would otherwise tie up every
// worker, and catalogue queries and lesson addresses of everybody else would wait too.
#include "ClientSide.h"
#include "Demo.h"
#include "HttpServer.h"
#include "TestServer.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

using namespace tamvik::server;
namespace cs = clientside;

namespace {
using testsupport::RunningServer;
using SteadyClock = std::chrono::steady_clock;

const char* kStudent = kDemoAccounts[0].email;
const char* kStudentPassword = kDemoAccounts[0].password;
constexpr size_t kWorkers = 4;
constexpr int kGuesses = 3 * kWorkers; // more sign-ins in flight than there are workers

double secondsSince(SteadyClock::time_point t) {
    return std::chrono::duration<double>(SteadyClock::now() - t).count();
}

// Posts a form as if forwarded by the trusted proxy (127.0.0.1) for `address`; returns
// the deciphered reply and how long it took.
struct Posted {
    int status = 0;
    std::string text = "<no reply>";
    double seconds = 0;
};
Posted post(const RunningServer& s, const std::string& path, const std::string& body, const std::string& address = {}) {
    httplib::Client c("127.0.0.1", s.port);
    c.set_read_timeout(120, 0);
    c.set_connection_timeout(30, 0);
    httplib::Headers headers;
    if (!address.empty())
        headers.emplace("X-Forwarded-For", address);
    Posted p;
    const auto start = SteadyClock::now();
    auto res = c.Post(path.c_str(), headers, body, "application/x-www-form-urlencoded");
    p.seconds = secondsSince(start);
    if (res) {
        p.status = res->status;
        p.text = cs::readReply(res->body);
    }
    return p;
}

// A service with few workers, behind a trusted proxy (so guesses come from many addresses),
// and the demo student's account under the longest delay.
struct GuessedService {
    RunningServer s{1u << 20, [](HttpOptions& h) {
                        h.threads = kWorkers;
                        h.trustedProxies = {"127.0.0.1"};
                    }};
    GuessedService() {
        // Ten failures from ten addresses (told they have waited their delays) lock nothing
        // but put the account under the longest delay.
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(s.accounts->signIn(kStudent, "guess", "192.0.2." + std::to_string(i), true, AccountStore::kMaxDelayMs)
                          .status,
                      SignInStatus::WrongPassword);
        EXPECT_EQ(s.accounts->signInDelayMs(kStudent), AccountStore::kMaxDelayMs);
    }
    ~GuessedService() {
        for (auto& t : guessers)
            if (t.joinable())
                t.join();
    }
    // Sends kGuesses wrong passwords side by side, each from an address of its own, and
    // waits until the service holds all of them back.
    void guessSideBySide() {
        guesses.resize(kGuesses);
        for (int i = 0; i < kGuesses; ++i)
            guessers.emplace_back([this, i] {
                guesses[i] = post(s, "/api/signin", s.signInBody(kStudent, "guess-" + std::to_string(i)),
                                  "198.51.100." + std::to_string(i + 1));
            });
        const auto start = SteadyClock::now();
        while (s.front->requestsWaitingForTime() < size_t(kGuesses) && secondsSince(start) < 60)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_EQ(s.front->requestsWaitingForTime(), size_t(kGuesses)) << "the guesses did not all arrive";
    }
    void joinGuesses() {
        for (auto& t : guessers)
            t.join();
        guessers.clear();
    }

    std::vector<std::thread> guessers;
    std::vector<Posted> guesses;
};

TEST(CourseServerSignInDelay, DelayedSignInsHoldNoWorkerAndTheOwnerSignsInAfterTheDelay) {
    GuessedService g;
    g.s.accounts->addAccount("other@tamviklabs.example", "Other-Bench-2026", g.s.accounts->now() + 86400 * 30);
    g.guessSideBySide();
    if (HasFatalFailure())
        return;

    // Everybody else is served at once while the guesses wait their 8 s.
    const struct {
        const char* what;
        std::string path, body, expect;
    } probes[] = {
        {"catalogue query", "/api/catalogue",
         cs::field(cs::sqlEnvelope("SELECT COUNT(*) as total_rows FROM tamviklab")), "[{\"total_rows\":20}]"},
        {"lesson address", "/api/lesson",
         g.s.signInBody("other@tamviklabs.example", "Other-Bench-2026", "Power IC data sheet.pdf"), "/t/"},
        {"sign-in of another account", "/api/signin",
         g.s.signInBody("other@tamviklabs.example", "Other-Bench-2026"), "Successfully"},
    };
    for (const auto& p : probes) {
        SCOPED_TRACE(p.what);
        const Posted r = post(g.s, p.path, p.body);
        EXPECT_EQ(r.status, 200);
        EXPECT_NE(r.text.find(p.expect), std::string::npos) << r.text.substr(0, 300);
        EXPECT_LT(r.seconds, 4.0) << "waited behind the delayed sign-ins";
    }
    EXPECT_EQ(g.s.front->requestsWaitingForTime(), size_t(kGuesses));

    // The owner, from an address of their own, waits the delay too and is then let in.
    const Posted owner = post(g.s, "/api/signin", g.s.signInBody(kStudent, kStudentPassword), "203.0.113.9");
    const auto reply = cs::parseAccountReply(owner.text);
    EXPECT_NE(reply.link.find("Successfully"), std::string::npos) << owner.text;
    EXPECT_EQ(reply.loginCount, "1");
    EXPECT_GE(owner.seconds, 7.5) << "the delay was not served";

    // The guesses were decided after their delay, as wrong passwords.
    g.joinGuesses();
    for (int i = 0; i < kGuesses; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NE(g.guesses[i].text.find("wrong e-mail or password"), std::string::npos) << g.guesses[i].text;
        EXPECT_GE(g.guesses[i].seconds, 7.5);
    }
    EXPECT_EQ(g.s.front->requestsWaitingForTime(), 0u);
}

TEST(CourseServerSignInDelay, StoppingAnswersDelayedSignInsAndEndsPromptly) {
    GuessedService g;
    g.guessSideBySide();
    if (HasFatalFailure())
        return;
    const auto start = SteadyClock::now();
    g.s.front->stop();
    g.s.thread.join();
    EXPECT_LT(secondsSince(start), 5.0) << "the stop waited for the delays";
    g.joinGuesses();
    for (int i = 0; i < kGuesses; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(g.guesses[i].status, 503);
        EXPECT_NE(g.guesses[i].text.find("the service is stopping"), std::string::npos) << g.guesses[i].text;
        EXPECT_LT(g.guesses[i].seconds, 7.5) << "answered only after the delay";
    }
}

} // namespace
