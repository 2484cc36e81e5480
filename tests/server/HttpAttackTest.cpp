// The HTTP layer under the requests an attacker sends: slow clients, floods of headers,
// replies nobody reads, odd ranges. Each test shows that the service stays bounded and
// keeps serving others.
#include "ClientSide.h"
#include "RawHttp.h"
#include "TestServer.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace tamvik::server;
namespace cs = clientside;
using testsupport::RawConnection;
using testsupport::RunningServer;

namespace {

// A request for the bootstrap page from another address, read to its end.
std::string probe(int port, const char* source = "127.0.0.2") {
    RawConnection c(port, source);
    if (!c.connected() || !c.send("GET /bootstrap/asia HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"))
        return "";
    return c.receive(10);
}

TEST(CourseServerAttack, SlowClientsDoNotBlockOthers) {
    RunningServer s;
    // 150 connections from one address, each sending its request one byte at a time.
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 150; ++i)
        slow.push_back(std::make_unique<RawConnection>(s.port, "127.0.0.1"));
    std::atomic<bool> done{false};
    // Each round sends byte i of the request to every slow connection. Once i passes the last
    // index, the last character (the space after "X-Padding:") is sent again and again, so the
    // header value grows and the request never ends.
    std::thread trickle([&] {
        const std::string request = "GET /bootstrap/asia HTTP/1.1\r\nHost: x\r\nX-Padding: ";
        for (size_t i = 0; !done; ++i) {
            for (auto& c : slow)
                c->send(std::string(1, request[std::min(i, request.size() - 1)]), 1);
            // The one-second pause is taken in ten 100 ms steps so that the thread sees done
            // within about 100 ms and join does not wait out a whole second.
            for (int k = 0; k < 10 && !done; ++k)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    // Two seconds means every one of the 150 connections is open and partway through its request
    // when the probe is sent.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const std::string reply = probe(s.port);
    // done is set only after probe returns, so the slow clients keep trickling for the whole
    // probe.
    done = true;
    trickle.join();
    EXPECT_EQ(testsupport::statusOf(reply), 200) << reply.substr(0, 200);
    // The body check shows that the probe got the real bootstrap answer, not just any reply with
    // status 200.
    EXPECT_NE(reply.find("\"status\":\"oke\""), std::string::npos);
}

TEST(CourseServerAttack, OneAddressGetsABoundedShareOfConnections) {
    // The share holds across event loops: one loop, or several that each take connections.
    for (const unsigned loops : {1u, 3u}) {
        SCOPED_TRACE(std::to_string(loops) + " event loops");
        // The lambda changes the options before the server starts; the first argument is the
        // request size limit, as the 4096 case in the service tests shows.
        RunningServer s(1u << 20, [loops](HttpOptions& o) {
            o.maxPerAddress = 10;
            o.eventLoops = loops;
        });
        std::vector<std::unique_ptr<RawConnection>> held;
        for (int i = 0; i < 30; ++i) {
            held.push_back(std::make_unique<RawConnection>(s.port, "127.0.0.1"));
            // One byte starts a request on each socket, so a socket the server refused reads as
            // closed to closedByPeer.
            held.back()->send("G");
        }
        int refused = 0;
        for (auto& c : held)
            if (c->closedByPeer(1))
                ++refused;
        // Thirty connections against a cap of 10 must leave at least 20 closed; the check is
        // at-least because a few more may be closed too.
        EXPECT_GE(refused, 20);
        EXPECT_EQ(testsupport::statusOf(probe(s.port)), 200);
    }
}

TEST(CourseServerAttack, RequestsThatNeverEndAreCut) {
    RunningServer s(1u << 20, [](HttpOptions& o) { o.requestTimeoutSec = 2; });
    RawConnection c(s.port);
    // Content-Length 100 with only the 5 bytes "data=" sent leaves 95 bytes still owed, so the
    // request stays open.
    ASSERT_TRUE(c.send("POST /api/catalogue HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\ndata="));
    // A byte now and then keeps the connection from being idle, but not forever.
    bool cut = false;
    // A byte every 300 ms keeps any idle timer from firing, so only a deadline on the whole
    // request can cut the connection after about 2 s.
    for (int i = 0; i < 100 && !cut; ++i) {
        // A failed send and a close by the peer both count as the server cutting the connection.
        cut = !c.send("x", 1) || c.closedByPeer(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    EXPECT_TRUE(cut);
    EXPECT_NE(s.joinedLog().find("127.0.0.1 request not received within 2 s"), std::string::npos) << s.joinedLog();
}

TEST(CourseServerAttack, HeaderFloodsAreRefusedEarly) {
    RunningServer s;
    const struct {
        const char* name;
        std::string start;
        std::string chunk;
    } cases[] = {
        {"request line", "GET /", std::string(65536, 'a')},
        {"one header line", "GET / HTTP/1.1\r\nHost: x\r\nX-Long: ", std::string(65536, 'a')},
        {"many short headers", "GET / HTTP/1.1\r\nHost: x\r\n", [] {
             // These are whole, short header lines, each far below any per-line limit, so only a
             // limit on the total header size can refuse them.
             std::string c;
             while (c.size() < 65536)
                 c += "X-Short: aaaaaaaaaaaaaaaaaa\r\n";
             return c;
         }()},
    };
    // All three cases share one server, so a case that left memory held would show up at the
    // memoryInUse check.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        RawConnection c(s.port);
        ASSERT_TRUE(c.send(k.start));
        size_t sent = 0;
        // Up to 64 MiB; the service must stop taking it long before.
        while (sent < (64u << 20) && c.send(k.chunk, 3))
            sent += k.chunk.size();
        // At 64 KiB per chunk, 16 MiB is 256 chunks; send returns false once the server stops
        // reading or closes the connection.
        EXPECT_LT(sent, 16u << 20);
        const std::string reply = c.receive(5);
        // The server may close without answering, so an empty reply is allowed; any reply it does
        // send must carry an error status.
        if (!reply.empty()) {
            EXPECT_GE(testsupport::statusOf(reply), 400) << reply.substr(0, 100);
        }
        // Once a request is refused, nothing from it may stay counted in the server's memory.
        EXPECT_EQ(s.front->memoryInUse(), 0u);
    }
    EXPECT_EQ(testsupport::statusOf(probe(s.port)), 200);
    EXPECT_NE(s.joinedLog().find("127.0.0.1 /"), std::string::npos) << "refused requests are logged with the address";
}

TEST(CourseServerAttack, RepliesNobodyReadsStayWithinTheMemoryBudget) {
    // Each reply is about 4 MB of JSON, twice that enciphered, from a request of a few
    // hundred bytes: one fits the budget, the others cannot.
    const size_t budget = 12u << 20;
    RunningServer s(1u << 20, [budget](HttpOptions& o) { o.replyBudgetBytes = budget; });
    // The loop runs for i = 1, 2, 3, so the expression is four copies of s joined by ||. With s
    // 1000 characters long, each of the 1000 rows carries 4000 characters, about 4 MB in all.
    std::string sixteen = "s";
    for (int i = 1; i < 4; ++i)
        sixteen += "||s";
    const std::string body = cs::field(cs::sqlEnvelope(
        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c LIMIT 1000), v(s) AS (SELECT '" +
        std::string(1000, 'y') + "') SELECT x, " + sixteen + " AS v FROM c, v"));
    // A small request against a reply of several megabytes is the imbalance that the budget must
    // contain.
    ASSERT_LT(body.size(), 4000u);
    std::vector<std::unique_ptr<RawConnection>> readers;
    for (int i = 0; i < 24; ++i) {
        readers.push_back(std::make_unique<RawConnection>(s.port));
        setsockopt(readers.back()->fd(), SOL_SOCKET, SO_RCVBUF, "\0\20\0\0", 4); // 4 KiB: they never read
        readers.back()->send("POST /api/catalogue HTTP/1.1\r\nHost: x\r\nContent-Type: "
                             "application/x-www-form-urlencoded\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n" + body);
    }
    // Every request is answered, most with a refusal, while memory stays in the budget.
    size_t peak = 0;
    // refusals counts the log lines that show a catalogue POST answered with 503. p moves one past
    // each match, so each line is counted once.
    auto refusals = [&] {
        const std::string log = s.joinedLog();
        size_t n = 0;
        for (size_t p = 0; (p = log.find("POST /api/catalogue 503", p)) != std::string::npos; ++p)
            ++n;
        return n;
    };
    // The loop waits at most 2400 × 50 ms = 120 s and stops as soon as 20 refusals are logged.
    for (int i = 0; i < 2400 && refusals() < 20; ++i) { // generous: a busy machine builds replies slowly
        peak = std::max(peak, s.front->memoryInUse());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Of 24 requests, a 12 MiB budget holds about one enciphered reply of about 8 MB, so at least
    // 20 must be refused with 503.
    EXPECT_GE(refusals(), 20u) << s.joinedLog();
    EXPECT_LE(peak, budget);
    EXPECT_NE(s.joinedLog().find("memory budget"), std::string::npos);
    EXPECT_EQ(testsupport::statusOf(probe(s.port)), 200);
    // Closing the readers must release their pending replies; the loop waits up to 400 × 50 ms =
    // 20 s for memory to return to zero.
    readers.clear();
    for (int i = 0; i < 400 && s.front->memoryInUse() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(s.front->memoryInUse(), 0u) << "replies of closed connections are freed";
}

TEST(CourseServerAttack, RangesAreClampedToTheFile) {
    RunningServer s;
    // The content is the letters a to z repeated, so every offset holds a known byte and a wrongly
    // placed slice shows up in the comparison.
    std::string content(1000, '\0');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>('a' + i % 26);
    testsupport::writeFile(s.dir.path() / "lessons/video/clip.mp4", content);
    const std::string clip = s.lessonPath("video", "clip.mp4");
    const struct {
        const char* range;
        int status;
        const char* contentRange;
        size_t first, length;
    } cases[] = {
        {"bytes=0-99999999999", 206, "bytes 0-999/1000", 0, 1000},
        {"bytes=990-", 206, "bytes 990-999/1000", 990, 10},
        {"bytes=-2000", 206, "bytes 0-999/1000", 0, 1000},
        {"bytes=-10", 206, "bytes 990-999/1000", 990, 10},
        {"bytes=10-19, 30-39", 206, "bytes 10-19/1000", 10, 10},
        {"bytes=1000-", 416, "bytes */1000", 0, 0},
        {"bytes=5000-6000", 416, "bytes */1000", 0, 0},
        {"bytes=-0", 416, "bytes */1000", 0, 0},
        {"bytes=20-10", 200, "", 0, 1000},
        {"bytes=99999999999999999999999-", 200, "", 0, 1000},
        {"lines=1-2", 200, "", 0, 1000},
    };
    // The table covers each kind of range. Ends past the file are clamped to byte 999, and a
    // suffix longer than the file gives the whole file. Of several ranges only the first is
    // served. A start at or beyond 1000, or -0, gives 416. A reversed range, an overflowing number
    // or an unknown unit falls back to a full 200.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.range);
        RawConnection c(s.port);
        c.send("GET " + clip + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\nRange: " +
               k.range + "\r\n\r\n");
        // Connection: close makes the reply end when the peer closes, so receive returns the whole
        // body.
        const std::string reply = c.receive(10);
        EXPECT_EQ(testsupport::statusOf(reply), k.status) << reply.substr(0, 200);
        EXPECT_EQ(testsupport::headerOf(reply, "Content-Range"), k.contentRange);
        if (k.status != 416) {
            EXPECT_EQ(testsupport::headerOf(reply, "Content-Length"), std::to_string(k.length));
            // The body starts after the first blank line that ends the headers.
            const size_t start = reply.find("\r\n\r\n") + 4;
            EXPECT_EQ(reply.substr(start), content.substr(k.first, k.length));
        }
    }
    // The content type comes from the file's real name, whatever follows it in the address.
    for (const char* suffix : {"%00.html", "%00/x.html", ";.html", "?.html"}) {
        SCOPED_TRACE(suffix);
        RawConnection c(s.port);
        c.send("GET " + clip + suffix + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        const std::string reply = c.receive(10);
        EXPECT_EQ(testsupport::headerOf(reply, "Content-Type").find("html"), std::string::npos) << reply.substr(0, 300);
    }
}

} // namespace
