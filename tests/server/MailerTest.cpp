/*
 * Tests the Mailer's two ways of delivering a mail, a file in an outbox folder and an SMTP session
 * with a relay, along with its input checks and its outbox clean-up. FakeRelay listens on a
 * loopback port chosen by the kernel, serves one client on a background thread and records every
 * line it reads. Its finish() joins that thread before returning the transcript, so a test reads
 * the transcript only after the session has ended. The relay has to be built before the Mailer,
 * because its port goes into the Mailer's relay address.
 */
#include "Mailer.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <thread>
#include <vector>

using namespace tamvik::server;

namespace {

// A one-shot SMTP relay that records what it receives.
class FakeRelay {
public:
    // Binding to port 0 lets the kernel pick a free port, and getsockname reads it back into port.
    // The serving thread starts last, once fd_ and port are set.
    FakeRelay() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(fd_, 1);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // Running finish here joins the thread even when a test never calls it, because destroying a
    // joinable std::thread terminates the program.
    ~FakeRelay() { finish(); }
    // Waits for the session to end and returns what the relay received.
    std::string finish() {
        // The join makes serve() finish, through QUIT or a closed connection, before the
        // transcript is returned.
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
        return transcript;
    }
    int port = 0;

private:
    std::string transcript;

    // Serves exactly one connection. It greets with 220, records each command line and answers
    // 250, except for DATA and QUIT.
    void serve() {
        const int c = accept(fd_, nullptr, nullptr);
        auto say = [&](const std::string& s) { (void)!write(c, s.data(), s.size()); };
        // Reads one byte at a time, up to and including the newline. It returns an empty string
        // only when the peer closes before sending a byte.
        auto line = [&] {
            std::string l;
            char ch;
            while (read(c, &ch, 1) == 1) {
                l.push_back(ch);
                if (ch == '\n')
                    break;
            }
            return l;
        };
        say("220 relay ready\r\n");
        for (;;) {
            const std::string l = line();
            // The client hung up without sending QUIT.
            if (l.empty())
                break;
            transcript += l;
            if (l.rfind("DATA", 0) == 0) {
                say("354 go on\r\n");
                // Body lines are recorded as they arrive, so a dot-stuffed line keeps its doubled
                // dot. The loop stops at the lone-dot line or on a closed connection, and ".\r\n"
                // is appended in both cases.
                for (std::string d = line(); !d.empty() && d != ".\r\n"; d = line())
                    transcript += d;
                transcript += ".\r\n";
                say("250 queued\r\n");
            } else if (l.rfind("QUIT", 0) == 0) {
                say("221 bye\r\n");
                break;
            } else {
                say("250 ok\r\n");
            }
        }
        close(c);
    }
    int fd_ = -1;
    std::thread thread_;
};

TEST(CourseServerMailer, WritesTheOutboxAndHandsTheMailToTheRelay) {
    testsupport::TempDir dir;
    FakeRelay relay;
    Mailer mailer(dir.str("outbox"), "no-reply@tamviklabs.example", "127.0.0.1:" + std::to_string(relay.port));
    // The body's second line starts with a dot, so the check below expects it sent as "..starts".
    mailer.send("student@example.com", "Token", "line one\r\n.starts with a dot\r\n");
    const std::string transcript = relay.finish();
    EXPECT_NE(transcript.find("MAIL FROM:<no-reply@tamviklabs.example>\r\n"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("RCPT TO:<student@example.com>\r\n"), std::string::npos);
    EXPECT_NE(transcript.find("Subject: Token\r\n"), std::string::npos);
    EXPECT_NE(transcript.find("\r\n..starts with a dot\r\n"), std::string::npos) << "dot-stuffing";
    EXPECT_NE(transcript.find("QUIT"), std::string::npos);
    int files = 0;
    for (const auto& f : std::filesystem::directory_iterator(dir.path() / "outbox")) {
        ++files;
        EXPECT_NE(testsupport::readFile(f.path()).find("To: student@example.com"), std::string::npos);
    }
    EXPECT_EQ(files, 1);
}

TEST(CourseServerMailer, RefusesHeaderInjectionAndReportsADeadRelay) {
    testsupport::TempDir dir;
    // With no relay address given, this Mailer only writes to the outbox. Each of the three calls
    // is expected to throw on its recipient or subject.
    Mailer local(dir.str("outbox"), "a@b.c");
    EXPECT_THROW(local.send("x@y.z\r\nBcc: z@z.z", "s", "b"), std::runtime_error);
    EXPECT_THROW(local.send("x@y.z", "s\r\nBcc: z@z.z", "b"), std::runtime_error);
    EXPECT_THROW(local.send("no-at-sign", "s", "b"), std::runtime_error);
    // Nothing is expected to answer on loopback port 1, so the send must throw instead of failing
    // silently.
    Mailer dead(dir.str("outbox"), "a@b.c", "127.0.0.1:1");
    EXPECT_THROW(dead.send("x@y.z", "s", "b"), std::runtime_error);
}

TEST(CourseServerMailer, WithoutAnOutboxTheRelayAloneGetsTheMail) {
    testsupport::TempDir dir;
    // With neither an outbox nor a relay, the constructor itself throws.
    EXPECT_THROW(Mailer("", "a@b.c", ""), std::invalid_argument) << "a mail would go nowhere";
    FakeRelay relay;
    {
        Mailer mailer("", "no-reply@tamviklabs.example", "127.0.0.1:" + std::to_string(relay.port));
        mailer.send("student@example.com", "Token", "the token\r\n");
    }
    EXPECT_NE(relay.finish().find("the token"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "nothing written to disk";
}

TEST(CourseServerMailer, MailsOlderThanADayAreDeletedAtOnceAndLaterOn) {
    namespace fs = std::filesystem;
    testsupport::TempDir dir;
    const fs::path outbox = dir.path() / "outbox";
    // Writes a mail and backdates its modification time, which the clean-up uses as the mail's
    // age.
    auto aged = [&](const std::string& name, std::chrono::hours age) {
        testsupport::writeFile(outbox / name, "To: x@y.z\r\n\r\ntoken");
        fs::last_write_time(outbox / name, fs::file_time_type::clock::now() - age);
    };
    aged("old.eml", std::chrono::hours(25));
    aged("very-old.eml", std::chrono::hours(24 * 400));
    aged("recent.eml", std::chrono::hours(23));
    // The file is older than the limit but is not a .eml file, so it is expected to stay.
    aged("notes.txt", std::chrono::hours(48)); // not a mail: the operator's
    std::vector<std::string> log;
    std::mutex logMutex;
    Mailer mailer(outbox.string(), "a@b.c");
    // Arguments are the maximum age of 24 h, a 1 s period and a log callback. The checks right
    // after the call expect the first round to have finished before it returns. Later rounds log
    // from another thread, hence the mutex.
    mailer.keepOutboxClean(outbox.string(), std::chrono::hours(24), std::chrono::seconds(1), [&](const std::string& l) {
        std::lock_guard lock(logMutex);
        log.push_back(l);
    });
    EXPECT_FALSE(fs::exists(outbox / "old.eml"));
    EXPECT_FALSE(fs::exists(outbox / "very-old.eml"));
    EXPECT_TRUE(fs::exists(outbox / "recent.eml"));
    EXPECT_TRUE(fs::exists(outbox / "notes.txt"));
    {
        std::lock_guard lock(logMutex);
        ASSERT_EQ(log.size(), 1u);
        // The count of 2 is old.eml plus very-old.eml.
        EXPECT_EQ(log[0], "outbox: deleted 2 mail(s) older than 24 h");
    }
    mailer.send("x@y.z", "s", "fresh");
    // A day later for the recent mail: the periodic round takes it, the fresh one stays.
    fs::last_write_time(outbox / "recent.eml", fs::file_time_type::clock::now() - std::chrono::hours(25));
    // Polls for up to 600 × 100 ms = 60 s, waiting for a periodic round to remove the now-aged
    // file.
    for (int i = 0; i < 600 && fs::exists(outbox / "recent.eml"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::exists(outbox / "recent.eml"));
    int mails = 0;
    for (const auto& f : fs::directory_iterator(outbox))
        mails += f.path().extension() == ".eml";
    // The one remaining .eml is the mail sent just above; notes.txt is not counted.
    EXPECT_EQ(mails, 1);
    EXPECT_TRUE(fs::exists(outbox / "notes.txt"));
}

} // namespace
