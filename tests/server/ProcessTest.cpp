// The tamvik-course-server program: start-up errors, a clean stop, the admin command.
#include "ClientSide.h"
#include "RawHttp.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

// The port a started service writes to its port file (a whole line once it listens);
// 0 when none comes within a minute.
int waitForPort(const std::string& portFile) {
    // 1200 × 50 ms = 60 s. Only text ending in '\n' counts, so a port file that is still being
    // written is never parsed.
    for (int i = 0; i < 1200; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::string t = testsupport::readFile(portFile);
        if (!t.empty() && t.back() == '\n')
            return std::stoi(t);
    }
    return 0;
}

// exitCode stays -1 when the program did not end in time.
struct Outcome {
    int exitCode = -1;
    std::string out, err;
};

class Program {
public:
    // The child sends its stdout and stderr to files in logs and then execs the server with args.
    // It exits with 126 if the redirect fails and 127 if execv returns, so either failure shows up
    // as an exit code. The parent only keeps the pid.
    explicit Program(const std::vector<std::string>& args, const testsupport::TempDir& logs) {
        outPath_ = logs.str("stdout.txt");
        errPath_ = logs.str("stderr.txt");
        pid_ = fork();
        if (pid_ == 0) {
            if (!std::freopen(outPath_.c_str(), "w", stdout) || !std::freopen(errPath_.c_str(), "w", stderr))
                _exit(126);
            std::vector<char*> argv;
            std::string exe = TAMVIK_SERVER_EXE;
            argv.push_back(exe.data());
            for (const auto& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(exe.c_str(), argv.data());
            _exit(127);
        }
    }
    // Kills and reaps a child that wait() never saw end, so a failed test leaves no running server
    // and no zombie.
    ~Program() {
        if (pid_ > 0 && !done_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // Waits up to `seconds` for the program to end.
    std::optional<Outcome> wait(int seconds) {
        // Checks 20 times a second, so seconds × 20 rounds cover the limit.
        for (int i = 0; i < seconds * 20; ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                done_ = true;
                Outcome o;
                // A death by signal is mapped to 128 plus the signal number. For example, SIGKILL
                // (9) gives 137.
                o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                o.out = testsupport::readFile(outPath_);
                o.err = testsupport::readFile(errPath_);
                return o;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::nullopt;
    }
    void signal(int sig) { kill(pid_, sig); }

private:
    pid_t pid_ = -1;
    bool done_ = false;
    std::string outPath_, errPath_;
};

// On a timeout, records a test failure and returns a default Outcome with exit code -1. Because
// logs is declared before p, the Program destructor kills the child before the log folder is
// removed.
Outcome runToEnd(const std::vector<std::string>& args) {
    testsupport::TempDir logs;
    Program p(args, logs);
    auto o = p.wait(60);
    EXPECT_TRUE(o) << "program did not end";
    return o.value_or(Outcome{});
}

// Passed to every run to keep the hash memory and passes at their smallest.
const std::vector<std::string> kCheapHash = {"--hash-memory-mib", "1", "--hash-passes", "1"};

// Returns a with b appended after it. a is taken by value, so the caller's vector is unchanged.
std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Each case must exit with code 1, and stderr must start with the program's name and contain the
// expected message.
TEST(CourseServerProgram, StartUpErrorsAreOneClearLine) {
    testsupport::TempDir dir;
    // A port that is taken.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(fd, 1), 0);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    const std::string busy = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));

    // 8192 'Z' bytes stand where the catalogue database should be, for the "catalogue database"
    // case.
    testsupport::writeFile(dir.path() / "damaged" / "catalogue.db", std::string(8192, 'Z'));
    // A plain file, used both as a --data that is not a folder and as a cert and key that are not
    // PEM.
    testsupport::writeFile(dir.path() / "a-file", "x");
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--data", dir.str(), "--listen", "example.com:80"}, "bad listen address"},
        {{"--data", dir.str(), "--listen", "127.0.0.1:99999"}, "bad port"},
        {{"--data", dir.str(), "--listen", "127.0.0.1"}, "expected HOST:PORT"},
        {{"--data", dir.str(), "--listen", "192.0.2.1:8080"}, "address not available"},
        {{"--data", dir.str(), "--listen", busy}, "port in use"},
        {{"--data", dir.str("missing")}, "does not exist"},
        {{"--data", dir.str("a-file")}, "not a folder"},
        {{"--data", dir.str("damaged")}, "catalogue database"},
        {{}, "--data DIR is required"},
        {{"--data", dir.str(), "--threads", "many"}, "--threads needs a number"},
        {{"--data", dir.str(), "--build", "1.2"}, "--build needs"},
        {{"--data", dir.str(), "--lisen", "127.0.0.1:1"}, "unknown option --lisen"},
        {{"--data", dir.str(), "--listen", "0.0.0.0:0", "--unsigned-lessons"}, "only on a loopback address"},
        {{"--data", dir.str(), "--lesson-link-scheme", "md4"}, "--lesson-link-scheme is hmac or nginx-md5"},
        {{"--data", dir.str(), "--tls-cert", dir.str("a-file")}, "--tls-cert and --tls-key go together"},
        {{"--data", dir.str(), "--tls-cert", dir.str("a-file"), "--tls-key", dir.str("a-file")}, "need PEM files"},
        {{"--data", dir.str(), "--trusted-proxy", "proxy.example"}, "--trusted-proxy needs a numeric IP address"},
        {{"--data", dir.str(), "--no-outbox"}, "--no-outbox needs --smtp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const auto o = runToEnd(with(c.args, kCheapHash));
        EXPECT_EQ(o.exitCode, 1);
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        // rfind(prefix, 0) == 0 tests that stderr begins with the prefix.
        EXPECT_EQ(o.err.rfind("tamvik-course-server: ", 0), 0u) << o.err;
    }
    close(fd);
}

TEST(CourseServerProgram, DemoServesAndStopsCleanlyOnSignals) {
    // The same start-up, requests and checks run once for SIGTERM and once for SIGINT.
    for (int sig : {SIGTERM, SIGINT}) {
        testsupport::TempDir dir, logs;
        const std::string portFile = logs.str("port");
        // --demo-rows adds generated rows for benchmarks.
        Program p(with({"--data", dir.str("data"), "--demo", "--listen", "127.0.0.1:0", "--port-file", portFile,
                        "--demo-rows", "500", "--build", "20991231"},
                       kCheapHash),
                  logs);
        const int port = waitForPort(portFile);
        ASSERT_NE(port, 0) << testsupport::readFile(logs.str("stderr.txt"));
        httplib::Client c("127.0.0.1", port);
        auto page = c.Get("/bootstrap/asia");
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 200);
        auto snap = c.Get("/tamvik.sql");
        ASSERT_TRUE(snap);
        // With --demo-rows 500, the snapshot is expected to include the row named 000499.
        EXPECT_NE(snap->body.find("Generated lesson 000499"), std::string::npos);
        p.signal(sig);
        const auto o = p.wait(10);
        ASSERT_TRUE(o) << "no clean stop on signal " << sig;
        EXPECT_EQ(o->exitCode, 0) << o->err;
        EXPECT_NE(o->err.find("stopped"), std::string::npos);
        EXPECT_NE(o->out.find("student@tamviklabs.example"), std::string::npos) << o->out;
        EXPECT_NE(o->out.find("published build 20991231"), std::string::npos) << o->out;
        EXPECT_NE(o->err.find("GET /bootstrap/asia 200"), std::string::npos) << o->err;
        // Files holding secrets are the owner's alone.
        for (const char* name : {"accounts.db", "accounts.db-wal", "lesson-links.key", "outbox", ""}) {
            struct stat st {};
            const std::string path = dir.str("data") + "/" + name;
            if (stat(path.c_str(), &st) != 0)
                continue;
            EXPECT_EQ(st.st_mode & 077, 0u) << path;
        }
    }
}

TEST(CourseServerProgram, StopsQuicklyWhileSlowClientsHoldConnections) {
    testsupport::TempDir dir, logs;
    const std::string portFile = logs.str("port");
    Program p(with({"--data", dir.str("data"), "--demo", "--listen", "127.0.0.1:0", "--port-file", portFile}, kCheapHash),
              logs);
    const int port = waitForPort(portFile);
    ASSERT_NE(port, 0);
    // Each has sent part of a request and goes quiet.
    std::vector<std::unique_ptr<testsupport::RawConnection>> slow;
    // 130 connections from two loopback source addresses. Two in three send half a GET header
    // line. Every third sends a POST that declares 50 body bytes and sends 1.
    for (int i = 0; i < 130; ++i) {
        slow.push_back(std::make_unique<testsupport::RawConnection>(port, i % 2 ? "127.0.0.1" : "127.0.0.3"));
        slow.back()->send(i % 3 ? "GET /bootstrap/asia HTTP/1.1\r\nHo" : "POST /api/signin HTTP/1.1\r\nContent-Length: 50\r\n\r\nd");
    }
    // The half second gives the server time to accept the stalled connections before it is told to
    // stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    p.signal(SIGTERM);
    const auto o = p.wait(10);
    ASSERT_TRUE(o) << "no stop within 10 s while slow clients hold connections";
    EXPECT_EQ(o->exitCode, 0) << o->err;
}

TEST(CourseServerProgram, AStopRightAfterStartUpIsClean) {
    // A signal the moment the port file appears, before the listener may have started.
    for (int round = 0; round < 10; ++round) {
        testsupport::TempDir dir, logs;
        const std::string portFile = logs.str("port");
        Program p(with({"--data", dir.path().string(), "--listen", "127.0.0.1:0", "--port-file", portFile}, kCheapHash),
                  logs);
        // Polls every 0.5 ms for up to 10 s and signals as soon as the port file has any content,
        // even before its line is complete.
        for (int i = 0; i < 20000 && testsupport::readFile(portFile).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        p.signal(SIGTERM);
        const auto o = p.wait(10);
        ASSERT_TRUE(o) << "no stop in round " << round;
        EXPECT_EQ(o->exitCode, 0) << o->err;
        EXPECT_NE(o->err.find("stopped"), std::string::npos) << o->err;
    }
}

TEST(CourseServerProgram, OutboxLosesOldMailsAtStartAndNoOutboxWritesNothing) {
    namespace fs = std::filesystem;
    testsupport::TempDir dir, logs;
    const fs::path outbox = dir.path() / "data" / "outbox";
    testsupport::writeFile(outbox / "old.eml", "To: x@y.z\r\n\r\nold token");
    // 30 h is past the 24 h limit, while recent.eml keeps the current time.
    fs::last_write_time(outbox / "old.eml", fs::file_time_type::clock::now() - std::chrono::hours(30));
    testsupport::writeFile(outbox / "recent.eml", "To: x@y.z\r\n\r\nrecent token");
    const std::string portFile = logs.str("port");
    // The relay is dead: the mail fails and, without an outbox, leaves nothing behind.
    Program p(with({"--data", dir.str("data"), "--demo", "--listen", "127.0.0.1:0", "--port-file", portFile, "--smtp",
                    "127.0.0.1:1", "--no-outbox"},
                   kCheapHash),
              logs);
    const int port = waitForPort(portFile);
    ASSERT_NE(port, 0) << testsupport::readFile(logs.str("stderr.txt"));
    // The old mail must already be gone when the port file appears, so the first clean-up round
    // runs during start-up.
    EXPECT_FALSE(fs::exists(outbox / "old.eml"));
    EXPECT_TRUE(fs::exists(outbox / "recent.eml"));
    httplib::Client c("127.0.0.1", port);
    // The read timeout is raised to 30 s for the token request, which sends mail to a relay that
    // does not answer.
    c.set_read_timeout(30, 0);
    const std::string body = clientside::field(clientside::record("w", "student@tamviklabs.example", "123", "123",
                                                                  "tamvik-account-request/1"));
    auto res = c.Post("/api/token", body, "application/x-www-form-urlencoded");
    ASSERT_TRUE(res);
    // The reply is still 200 even though the mail cannot be delivered.
    EXPECT_EQ(res->status, 200);
    p.signal(SIGTERM);
    const auto o = p.wait(15);
    ASSERT_TRUE(o);
    // stderr is read only after the stop, once the program has written all of its log.
    EXPECT_NE(o->err.find("outbox: deleted 1 mail(s) older than 24 h"), std::string::npos) << o->err;
    EXPECT_NE(o->err.find("SMTP relay 127.0.0.1:1"), std::string::npos) << "the failed mail is logged\n" << o->err;
    std::vector<std::string> left;
    for (const auto& f : fs::directory_iterator(outbox))
        left.push_back(f.path().filename().string());
    // Only recent.eml remains: with --no-outbox, the failed token mail left no file.
    EXPECT_EQ(left, std::vector<std::string>{"recent.eml"});
}

// Each admin command is a separate process on the same data folder, so every step sees what the
// earlier ones stored.
TEST(CourseServerProgram, AdminCommands) {
    testsupport::TempDir dir;
    // The header row is not imported, so 2 rows are expected. The rows end in CRLF and in bare LF,
    // and the quoted fields hold a comma and doubled quotes.
    testsupport::writeFile(dir.path() / "rows.csv",
                           "ebook1,ebook2,ebook3,ebook4,ebook5,kunci\r\n"
                           "01.Learning Hardware Smartphone,Basics,\"Intro, part 1.pdf\",,,intro\r\n"
                           "06.PDF Schematics,\"Say \"\"hi\"\"\",x.pdf,,,\n");
    auto o = runToEnd({"admin", "--data", dir.str(), "import-csv", dir.str("rows.csv")});
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_NE(o.out.find("imported 2 catalogue rows"), std::string::npos);
    o = runToEnd({"admin", "--data", dir.str(), "add-account", "new@example.com", "long-password", "--expires",
                  "2030-01-31"});
    EXPECT_EQ(o.exitCode, 0) << o.err;
    // A second add-account with the same email must fail.
    o = runToEnd({"admin", "--data", dir.str(), "add-account", "new@example.com", "long-password"});
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_NE(o.err.find("exists already"), std::string::npos);
    o = runToEnd({"admin", "--data", dir.str(), "set-expiry", "new@example.com", "2031-02-28"});
    EXPECT_EQ(o.exitCode, 0) << o.err;
    o = runToEnd({"admin", "--data", dir.str(), "set-password", "nobody@example.com", "long-password"});
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_NE(o.err.find("no account"), std::string::npos);
    // The lesson file has to exist under lessons/pdf for add-lesson to succeed. The missing one
    // below is refused.
    testsupport::writeFile(dir.path() / "lessons/pdf/files/manual.pdf", "%PDF-1.4\n");
    o = runToEnd({"admin", "--data", dir.str(), "add-lesson", "Manual.pdf", "files/manual.pdf", "--document-password",
                  "secret-1"});
    EXPECT_EQ(o.exitCode, 0) << o.err;
    o = runToEnd({"admin", "--data", dir.str(), "add-lesson", "Missing.pdf", "files/missing.pdf"});
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_NE(o.err.find("no lesson file"), std::string::npos);
    // A document password containing a backslash is refused.
    o = runToEnd({"admin", "--data", dir.str(), "add-lesson", "Manual.pdf", "files/manual.pdf", "--document-password",
                  "back\\slash"});
    EXPECT_EQ(o.exitCode, 1);
    o = runToEnd({"admin", "--data", dir.str(), "frobnicate"});
    EXPECT_EQ(o.exitCode, 1);
    // Passwords the client's sign-in cannot send are refused with the character named.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } refusals[] = {
        {{"add-account", "kana@example.com", "\xE3\x83\x91\xE3\x82\xB9-long-password"}, "holds U+30D1"},
        {{"add-account", "emoji@example.com", "long-password-\xF0\x9F\x98\x80"}, "holds U+1F600"},
        {{"add-account", "devanagari@example.com", "long-password-\xE0\xA4\xA8"}, "holds U+0928"},
        {{"set-password", "new@example.com", "long-password-\xE0\xA4\xA8"}, "holds U+0928"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.message);
        o = runToEnd(with({"admin", "--data", dir.str()}, r.args));
        EXPECT_EQ(o.exitCode, 1);
        EXPECT_NE(o.err.find(r.message), std::string::npos) << o.err;
        EXPECT_NE(o.err.find("cannot send: use only characters below U+0928"), std::string::npos) << o.err;
    }
    o = runToEnd({"admin", "--data", dir.str(), "set-password", "kana@example.com", "long-password"});
    EXPECT_NE(o.err.find("no account"), std::string::npos) << "a refused account is not made";
    // The last character that travels (U+0927) and Latin letters are fine.
    o = runToEnd({"admin", "--data", dir.str(), "add-account", "hindi@example.com", "p\xC3\xA4ss-\xE0\xA4\xA7-long"});
    EXPECT_EQ(o.exitCode, 0) << o.err;

    tamvik::server::CatalogueDb db(dir.str("catalogue.db"), false);
    // The snapshot lists the two imported rows as CRLF lines indented with tabs by level, with the
    // doubled quotes reduced to one. Empty columns and the last column's value do not appear.
    EXPECT_EQ(db.snapshot(),
              "01.Learning Hardware Smartphone\r\n\tBasics\r\n\t\tIntro, part 1.pdf\r\n"
              "06.PDF Schematics\r\n\tSay \"hi\"\r\n\t\tx.pdf\r\n");
}

} // namespace
