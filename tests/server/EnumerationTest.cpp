// Nobody learns from the service whether an account exists: not from the sign-in text,
// not from its time, not from the token request; and guesses cannot lock its owner out.
#include "ClientSide.h"
#include "Mailer.h"
#include "Service.h"
#include "TestServer.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

using namespace tamvik::server;
namespace cs = clientside;
using testsupport::RunningServer;

namespace {

const char* kStudent = kDemoAccounts[0].email;
const char* kStudentPassword = kDemoAccounts[0].password;

TEST(CourseServerEnumeration, SignInRefusalsReadAlikeForUnknownAndKnownAccounts) {
    RunningServer s;
    std::vector<std::string> links;
    for (const char* email : {"nobody@tamviklabs.example", kStudent, kDemoAccounts[1].email, kDemoAccounts[2].email}) {
        const auto r = cs::parseAccountReply(s.post("/api/signin", s.signInBody(email, "not-the-password")));
        EXPECT_EQ(r.link, "Sign-in refused: wrong e-mail or password") << email;
        links.push_back(r.link + "|" + r.loginCount + "|" + r.token);
    }
    EXPECT_EQ(std::count(links.begin(), links.end(), links[0]), 4);
}

TEST(CourseServerEnumeration, TokenRepliesAreIdenticalForEveryInput) {
    RunningServer s;
    auto body = [&](const std::string& email) {
        return cs::field(cs::record("w", email, "123", "123", s.service->config().accountTag));
    };
    const std::string inputs[] = {
        body("nobody@tamviklabs.example"), body(kStudent), body(std::string(kStudent) + "\n"),
        body(std::string(" ") + kStudent + " \r\n"), body("STUDENT@TAMVIKLABS.EXAMPLE"), body(kDemoAccounts[2].email),
        body(std::string(kStudent) + "\nBcc: all@example.com"), cs::field("not a record"),
    };
    const std::string first = s.post("/api/token", inputs[0]);
    EXPECT_NE(first.find("Token sent"), std::string::npos);
    for (const auto& in : inputs)
        EXPECT_EQ(s.post("/api/token", in), first) << in.substr(0, 60);
    // The mails went to the stored address only.
    for (const auto& f : std::filesystem::directory_iterator(s.dir.path() / "outbox")) {
        const std::string mail = testsupport::readFile(f.path());
        EXPECT_NE(mail.find(std::string("To: ") + kStudent + "\r\n"), std::string::npos) << mail;
        EXPECT_EQ(mail.find("Bcc"), std::string::npos);
    }
}

// Medians of many sign-ins for unknown and for known accounts (wrong passwords), taken in
// turn in the same run: the password hash dominates both, so they differ by little. An
// account check without the hash answers in a fraction of the time and fails every round.
// A busy machine can skew one round (another program's burst lands on one kind's samples
// more than the other's): a second round, with fresh accounts and addresses, decides then.
TEST(CourseServerEnumeration, UnknownAndKnownAccountsTakeTheSameTime) {
    testsupport::TempDir dir;
    // The service's own hash cost: the hash must outweigh the bookkeeping around it (the
    // failure records take about as long as a cheap hash), or a missing hash would hide.
    const HashCost cost;
    AccountStore store(dir.str("accounts.db"), cost);
    constexpr int kSamples = 51;
    constexpr int kRounds = 2;
    for (int round = 0; round < kRounds; ++round)
        for (int i = 0; i < kSamples; ++i)
            store.addAccount("known" + std::to_string(round) + "-" + std::to_string(i) + "@example.com",
                             "right-password", store.now() + 86400);
    store.signIn("warm-up@example.com", "guess", "10.8.0.1", true);
    store.signIn("known0-0@example.com", "guess", "10.8.0.2", true);
    auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    };
    std::string rounds;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<double> unknown, known;
        auto time = [&](const std::string& email, int i) {
            // Every sample from an address of its own: no lock-out or delay interferes.
            const std::string address = "10." + std::to_string(10 + round) + "." + std::to_string(i / 200) + "." +
                                        std::to_string(i % 200);
            const auto start = std::chrono::steady_clock::now();
            const auto r = store.signIn(email, "wrong-password", address, true);
            EXPECT_NE(r.status, SignInStatus::Ok);
            return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        };
        const std::string tag = std::to_string(round) + "-";
        for (int i = 0; i < kSamples; ++i) { // in turn, each kind first every other time
            if (i % 2)
                known.push_back(time("known" + tag + std::to_string(i) + "@example.com", 2 * i + 1));
            unknown.push_back(time("unknown" + tag + std::to_string(i) + "@example.com", 2 * i));
            if (i % 2 == 0)
                known.push_back(time("known" + tag + std::to_string(i) + "@example.com", 2 * i + 1));
        }
        const double mu = median(unknown), mk = median(known);
        rounds += "round " + std::to_string(round + 1) + ": unknown " + std::to_string(mu) + " ms, known " +
                  std::to_string(mk) + " ms\n";
        if (std::abs(mu - mk) < 0.2 * std::max(mu, mk)) {
            std::printf("%s", rounds.c_str()); // for the record
            return;
        }
    }
    ADD_FAILURE() << "medians more than 20 % apart in every round\n" << rounds;
}

TEST(CourseServerEnumeration, TheOwnerSignsInWhileAnotherAddressGuesses) {
    RunningServer s(1u << 20, [](HttpOptions& o) { o.trustedProxies = {"127.0.0.1"}; });
    auto from = [&](const std::string& address, const std::string& password) {
        auto c = s.client();
        auto res = c.Post("/api/signin", {{"X-Forwarded-For", address}}, s.signInBody(kStudent, password),
                          "application/x-www-form-urlencoded");
        return res ? cs::parseAccountReply(cs::readReply(res->body)) : cs::AccountReply{};
    };
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(from("203.0.113.9", "guess-" + std::to_string(i)).loginCount, "0");
    EXPECT_NE(from("203.0.113.9", kStudentPassword).link.find("too many failed sign-ins"), std::string::npos);
    const auto owner = from("198.51.100.20", kStudentPassword);
    EXPECT_EQ(owner.link, "Login Successfully");
    EXPECT_EQ(owner.loginCount, "1");
    // The log names the real client behind the proxy (its line is written once the reply is out).
    for (int i = 0; i < 200 && s.joinedLog().find("198.51.100.20 POST /api/signin 200") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_NE(s.joinedLog().find("198.51.100.20 POST /api/signin 200"), std::string::npos) << s.joinedLog();
    // E-mail addresses in the log are masked.
    EXPECT_EQ(s.joinedLog().find(kStudent), std::string::npos);
    EXPECT_NE(s.joinedLog().find("account=s***@tamviklabs.example"), std::string::npos);
}

TEST(CourseServerEnumeration, ForwardedAddressesAreBelievedOnlyFromTrustedProxies) {
    const std::vector<std::string> trusted = {"10.0.0.1", "10.0.0.2"};
    const struct {
        const char* peer;
        const char* forwarded;
        const char* client;
    } cases[] = {
        {"10.0.0.1", "198.51.100.7", "198.51.100.7"},
        {"10.0.0.1", "192.0.2.1, 198.51.100.7", "198.51.100.7"}, // the proxy appends the real peer
        {"10.0.0.1", "198.51.100.7, 10.0.0.2", "198.51.100.7"},  // through two of ours
        {"10.0.0.1", "", "10.0.0.1"},
        {"10.0.0.1", "not-an-address", "10.0.0.1"},
        {"10.0.0.1", "2001:db8::5", "2001:db8::5"},
        {"203.0.113.5", "198.51.100.7", "203.0.113.5"},          // not a proxy of ours
        {"127.0.0.1", "198.51.100.7", "127.0.0.1"},
    };
    for (const auto& k : cases)
        EXPECT_EQ(clientAddress(k.peer, k.forwarded, trusted), k.client) << k.peer << " / " << k.forwarded;
}

} // namespace
