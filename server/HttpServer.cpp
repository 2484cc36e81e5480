/*
 * Runs an HTTP front end on libmicrohttpd that turns network requests into calls on a
 * CourseService and serves bootstrap pages, a dashboard, signed lesson files and registered
 * folders. access() creates one Exchange per request, collects the body against a shared
 * MemoryBudget and hands the finished request to route(). Service calls go through later(), which
 * suspends the connection and queues a job; a worker runs it, parks it on the timer thread while
 * it answers "not yet", then marks it ready and resumes the connection so access() can send it. A
 * watcher thread cuts connections whose request arrives too slowly, using the Conn records that
 * connection() registers. listen() blocks until stop(), then drains timers, workers and pending
 * answers before stopping the daemon.
 */
#include "HttpServer.h"

#include "Catalogue.h"
#include "Wire.h"

#include <microhttpd.h>
#include <zlib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tamvik::server {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

// Lock-free reservation: reads the count, checks the limit and publishes with compare-and-swap. A
// failed swap reloads `used` and the check runs again on the fresh value.
bool MemoryBudget::tryReserve(size_t bytes) {
    size_t used = used_.load();
    do {
        // Written as `used > limit_ - bytes` so the sum is never formed and cannot wrap. With
        // limit 100 and 90 in use, a request for 20 sees 90 > 80 and is refused.
        if (bytes > limit_ || used > limit_ - bytes)
            return false;
    } while (!used_.compare_exchange_weak(used, used + bytes));
    return true;
}

// Returns {status, first offset, length}. Anything it does not understand gives 200 with the whole
// file, and only the first range of a list is honoured.
ByteRange parseRange(const std::string& header, uint64_t size) {
    ByteRange whole{200, 0, size};
    std::string h;
    // Spaces and tabs are dropped anywhere, so "bytes = 0 - 99" reads as "bytes=0-99".
    for (char c : header)
        if (c != ' ' && c != '\t')
            h.push_back(c);
    if (h.rfind("bytes=", 0) != 0)
        return whole;
    // Keeps the text between "bytes=" and the first comma: "bytes=0-99,200-299" gives "0-99". The
    // comma always lies past offset 6, so `find(',') - 6` is the length.
    std::string first = h.substr(6, h.find(',') == std::string::npos ? std::string::npos : h.find(',') - 6);
    const size_t dash = first.find('-');
    if (dash == std::string::npos)
        return whole;
    const std::string a = first.substr(0, dash), b = first.substr(dash + 1);
    auto number = [](const std::string& s, uint64_t& out) {
        // At most 19 digits, which always fits in 64 bits, so stoull cannot throw for overflow.
        if (s.empty() || s.size() > 19 || s.find_first_not_of("0123456789") != std::string::npos)
            return false;
        out = std::stoull(s);
        return true;
    };
    uint64_t from = 0, to = 0;
    // A suffix range. With size 1000, "-300" gives {206, 700, 300}, and "-5000" is clamped to the
    // whole file, {206, 0, 1000}.
    if (a.empty()) { // the last N bytes
        if (!number(b, to))
            return whole;
        // "-0" asks for no bytes at all, which cannot be satisfied.
        if (to == 0)
            return {416, 0, 0};
        const uint64_t n = std::min(to, size);
        return {206, size - n, n};
    }
    if (!number(a, from))
        return whole;
    if (!b.empty() && (!number(b, to) || to < from))
        return whole; // not a valid range: ignored, as RFC 9110 asks
    // A start at or past the end, such as "1000-" on a 1000-byte file, is unsatisfiable. On an
    // empty file every start range lands here.
    if (from >= size)
        return {416, 0, 0};
    // An open or overlong end is clamped to the last byte. For size 1000, "900-2000" gives first
    // 900, length 100, and "500-" gives first 500, length 500.
    const uint64_t last = b.empty() ? size - 1 : std::min(to, size - 1);
    return {206, from, last - from + 1};
}

// Believes X-Forwarded-For only when the direct peer is a trusted proxy. It walks the hops from
// the right, the one nearest this server, and returns the first hop that is not itself trusted.
std::string clientAddress(const std::string& peer, const std::string& forwardedFor,
                          const std::vector<std::string>& trustedProxies) {
    auto trusted = [&](const std::string& a) {
        return std::find(trustedProxies.begin(), trustedProxies.end(), a) != trustedProxies.end();
    };
    if (!trusted(peer) || forwardedFor.empty())
        return peer;
    std::vector<std::string> hops;
    std::stringstream list(forwardedFor);
    for (std::string item; std::getline(list, item, ',');) {
        const auto a = item.find_first_not_of(" \t");
        const auto b = item.find_last_not_of(" \t");
        // Blank items are kept as empty strings; in the loop below they fail both parses, so the
        // peer is returned.
        hops.push_back(a == std::string::npos ? std::string() : item.substr(a, b - a + 1));
    }
    // Example: for a header "A, B" in which B is a trusted proxy, B is skipped and A is returned.
    for (auto it = hops.rbegin(); it != hops.rend(); ++it) {
        in_addr a4{};
        in6_addr a6{};
        if (inet_pton(AF_INET, it->c_str(), &a4) != 1 && inet_pton(AF_INET6, it->c_str(), &a6) != 1)
            return peer; // a forged or garbled list: believe only the proxy itself
        if (!trusted(*it))
            return *it;
    }
    // Every hop is trusted, so no client address stands out and the proxy's own is used.
    return peer;
}

namespace {

std::string timestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    // localtime_r is used because log lines are built on several threads at once.
    localtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

// A missing file and an empty file both give "". The dashboard route treats either as absent and
// falls back to its built-in page.
std::string readWholeFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in)
        return {};
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The extension is lowercased first, so ".PDF" and ".pdf" map alike. Unknown extensions are sent
// as an opaque byte stream.
const char* contentType(const fs::path& p) {
    std::string ext = p.extension().string();
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".pdf") return "application/pdf";
    if (ext == ".mp4") return "video/mp4";
    if (ext == ".html" || ext == ".htm" || ext == ".tl") return "text/html; charset=utf-8";
    if (ext == ".js" || ext == ".mjs") return "text/javascript";
    if (ext == ".css") return "text/css";
    if (ext == ".svg") return "image/svg+xml";
    if (ext == ".png") return "image/png";
    if (ext == ".gif") return "image/gif";
    if (ext == ".json") return "application/json";
    if (ext == ".txt") return "text/plain; charset=utf-8";
    if (ext == ".wasm") return "application/wasm";
    return "application/octet-stream";
}

// Splits the header on commas and compares each coding name up to its ';'. An item whose
// parameters contain "q=0" counts as a refusal.
bool acceptsGzip(const std::string& acceptEncoding) {
    std::stringstream list(acceptEncoding);
    for (std::string item; std::getline(list, item, ',');) {
        const auto a = item.find_first_not_of(' ');
        if (a == std::string::npos)
            continue;
        // The ';' is searched from the name's start, so its offset minus `a` is the name's length.
        std::string name = item.substr(a, item.find(';', a) == std::string::npos ? std::string::npos
                                                                               : item.find(';', a) - a);
        while (!name.empty() && name.back() == ' ')
            name.pop_back();
        if (name == "gzip" && item.find("q=0") == std::string::npos)
            return true;
    }
    return false;
}

bool gzipText(const std::string& in, std::string& out) {
    z_stream z{};
    // A window of 15 + 16 makes zlib write a gzip header and trailer instead of the zlib wrapper,
    // as Content-Encoding: gzip requires.
    if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    // deflateBound plus slack gives room for the whole stream, so a single deflate call with
    // Z_FINISH can finish it.
    out.resize(deflateBound(&z, static_cast<uLong>(in.size())) + 32);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    // On failure `out` holds partial output, but compress() only swaps it in when this returns
    // true.
    out.resize(z.total_out);
    deflateEnd(&z);
    return rc == Z_STREAM_END;
}

// The dashboard sent when no site/index.html can be read from the data directory.
const char* kDefaultDashboard =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Tamvik Labs</title></head>"
    "<body><h1>Tamvik Labs</h1><p>E-Learning &amp; Hardware Troubleshooting + Schematic.</p></body></html>";

// A client's connection as the deadline watcher sees it.
struct Conn {
    // The descriptor the watcher shuts down. The event loop still owns and closes it.
    int fd = -1;
    SteadyClock::time_point since; // when the request now being received began
    // True while a request is being received or awaited, false once its body is complete. Only
    // receiving connections are cut.
    bool receiving = true;
    // Set when the watcher has shut the socket, so it is shut and logged once.
    bool cut = false;
    bool sawRequest = false; // a request line arrived
    bool handled = false;    // and reached the service
    // The masked request target, used to log requests the HTTP layer refused.
    std::string firstLine;
    std::string peer;
};

// One request, from its first header to its logged end.
struct Exchange {
    // Lives from the first access() call of a request to completed(). Its pointer is kept in the
    // connection's request context, which a worker also uses while the connection is suspended.
    std::string method, path, client;
    SteadyClock::time_point start = SteadyClock::now();
    std::string body;
    // Released in completed(), or earlier when the body is dropped for being too long or over
    // budget.
    size_t reserved = 0; // of the body, in the budget
    bool tooLong = false;
    bool busy = false;   // the budget refused the body
    bool head = false;
    std::string acceptEncoding;
    // access() also sets 3 once it has queued the worker's answer, so that answer is queued only
    // once.
    std::atomic<int> state{0}; // 0 receiving, 1 with a worker, 2 answer ready
    // the answer
    int status = 0;
    std::string contentType;
    std::string text;
    std::string note;
    // The size logged for the reply: the text length, or the range length for files (0 for HEAD).
    uint64_t bytes = 0;
    bool gzipped = false;
    // Work that is not decided yet (a much-guessed account's sign-in delay) sets
    // retryAfterMs; it runs again after that wait, told how long it has waited in all.
    int64_t retryAfterMs = 0;
    bool viaWorker = false; // counted in answersPending until it is logged
    // Set on the first "not yet" answer and never reset, so waitedMs() counts from the first
    // deferral across every retry.
    bool waiting = false;
    SteadyClock::time_point waitingSince;
    int64_t waitedMs() const {
        return waiting ? std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - waitingSince).count()
                       : 0;
    }
};

// Compresses a text answer the asker accepts gzip for (off the event loop for large ones).
void compress(Exchange& ex) {
    if (ex.gzipped || ex.text.size() <= 1024 || ex.status != 200 || ex.contentType.rfind("text/", 0) != 0 ||
        !acceptsGzip(ex.acceptEncoding))
        return;
    std::string z;
    if (gzipText(ex.text, z)) {
        ex.text.swap(z);
        ex.gzipped = true;
    }
}

// Owns a reply's bytes while the HTTP layer sends them, along with how much of the budget they
// hold (0 when none).
struct HeldText {
    std::string text;
    MemoryBudget* budget;
    size_t reserved;
};

// Called by the HTTP layer once it is done with the buffer. It returns the reservation and frees
// the text together.
void freeHeldText(void* cls) {
    auto* h = static_cast<HeldText*>(cls);
    h->budget->release(h->reserved);
    delete h;
}

std::string formatAddress(const sockaddr* sa) {
    // Starting as "?" makes an unknown address family print "?".
    char buf[INET6_ADDRSTRLEN] = "?";
    if (!sa)
        return "?";
    if (sa->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, buf, sizeof buf);
    } else if (sa->sa_family == AF_INET6) {
        const auto* a6 = reinterpret_cast<const sockaddr_in6*>(sa);
        // IPv4-mapped IPv6 addresses print as plain dotted IPv4, so the same client logs alike and
        // matches trusted-proxy entries written as IPv4.
        if (IN6_IS_ADDR_V4MAPPED(&a6->sin6_addr))
            inet_ntop(AF_INET, &a6->sin6_addr.s6_addr[12], buf, sizeof buf);
        else
            inet_ntop(AF_INET6, &a6->sin6_addr, buf, sizeof buf);
    }
    return buf;
}

std::string header(MHD_Connection* c, const char* name) {
    const char* v = MHD_lookup_connection_value(c, MHD_HEADER_KIND, name);
    // A missing header gives "", which every caller treats as "not sent".
    return v ? v : "";
}

// Lesson addresses are credentials for their lifetime: logs keep only their expiry.
std::string maskToken(std::string path) {
    if (path.rfind("/lessons/", 0) != 0)
        return path;
    const size_t t = path.find("/t/");
    if (t == std::string::npos)
        return path;
    size_t end = path.find('/', t + 3);
    if (end == std::string::npos)
        end = path.size();
    const size_t dot = path.find('.', t + 3);
    // When that segment has no dot (the first dot found lies past `end`, or there is none), the
    // whole segment becomes ".*".
    path.replace(t + 3, end - t - 3, (dot < end ? path.substr(t + 3, dot - t - 3) : std::string()) + ".*");
    return path;
}

void sanitize(std::string& line) {
    for (char& ch : line) // names come from the network: no forged log lines
        if (static_cast<unsigned char>(ch) < 32 || ch == 127)
            ch = '?';
}

} // namespace

// State shared between the event loop, the workers, the timer thread and the deadline watcher.
// Each group of fields below has its own mutex.
struct HttpFrontEnd::Impl {
    CourseService& service;
    HttpOptions options;
    // Counts both request bodies being received and reply texts being sent, against
    // options.replyBudgetBytes.
    MemoryBudget budget;
    // Kept sorted by serveFolder() with the longest prefix first, so route() takes the first
    // prefix that matches.
    std::vector<std::pair<std::string, fs::path>> folders;
    // Set by bind(); after MHD_stop_daemon it is reset to -1 because the daemon closes it.
    int listenFd = -1;
    MHD_Daemon* daemon = nullptr;

    // Workers.
    std::mutex queueMutex;
    std::condition_variable queueCv, idleCv;
    std::deque<std::function<void()>> queue;
    // Jobs being run right now. listen() waits for this to reach 0 with the queue empty before it
    // lets the workers end.
    size_t busyWorkers = 0;
    std::vector<std::thread> workers;
    std::atomic<bool> stopping{false};

    // Requests handed to the workers whose answers are not sent yet: a stop lets the event
    // loop send the "stopping" answers (for a bounded time) before it closes everything.
    std::mutex answersMutex;
    std::condition_variable answersCv;
    size_t answersPending = 0;

    // Work waiting for its time (a sign-in delay) while its connection stays suspended:
    // no thread waits for it. The timer thread hands due work to the workers; once the
    // service stops, all of it goes to them at once and is answered "stopping".
    std::mutex timerMutex;
    std::condition_variable timerCv;
    std::multimap<SteadyClock::time_point, std::function<void()>> timers;
    bool timersClosed = false;
    std::thread timerThread;

    // Connections and their deadlines.
    std::mutex connMutex;
    std::set<Conn*> conns;
    std::thread watcher;
    std::condition_variable watcherCv;

    // listen() waits here until stop().
    std::mutex runMutex;
    std::condition_variable runCv;
    bool stopRequested = false;
    std::atomic<bool> isRunning{false};

    Impl(CourseService& s, HttpOptions o) : service(s), options(std::move(o)), budget(options.replyBudgetBytes) {}

    // Every line from the service goes through here, so control characters from the network are
    // replaced before they reach the log.
    void log(const std::string& text) {
        std::string line = text;
        sanitize(line);
        options.log(line);
    }

    void submit(std::function<void()> job) {
        {
            std::lock_guard lock(queueMutex);
            queue.push_back(std::move(job));
        }
        // Notified after the lock is released, so the woken worker does not block straight away on
        // queueMutex.
        queueCv.notify_one();
    }

    void workerLoop() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(queueMutex);
                // A worker leaves only when the queue is empty and listen() has set workersMayEnd.
                // While stopping, queued jobs are still run, and they answer "stopping".
                queueCv.wait(lock, [&] { return !queue.empty() || (stopping && queue.empty() && workersMayEnd); });
                if (queue.empty())
                    return;
                job = std::move(queue.front());
                queue.pop_front();
                ++busyWorkers;
            }
            job();
            {
                std::lock_guard lock(queueMutex);
                --busyWorkers;
            }
            // listen() waits on idleCv for an empty queue and no busy worker, so every finished
            // job wakes it.
            idleCv.notify_all();
        }
    }
    // Written only under queueMutex: it is set by listen() after the drain and read by later(), so
    // no job can be queued once the workers are leaving.
    bool workersMayEnd = false;

    // Deferred work waits in the multimap without holding a thread. Once the timers are closed, it
    // goes straight to the queue instead.
    void after(std::chrono::milliseconds wait, std::function<void()> job) {
        {
            std::lock_guard lock(timerMutex);
            if (!timersClosed) {
                timers.emplace(SteadyClock::now() + wait, std::move(job));
                timerCv.notify_one();
                return;
            }
        }
        submit(std::move(job)); // stopping: straight to a worker, which answers "stopping"
    }

    // Runs on its own thread and always takes the earliest due time; jobs due at the same moment
    // run in insertion order. Woken early by after() when an earlier job arrives, or by
    // closeTimers().
    void runTimers() {
        std::unique_lock lock(timerMutex);
        while (!timersClosed) {
            if (timers.empty()) {
                timerCv.wait(lock);
                continue;
            }
            const auto due = timers.begin()->first;
            if (SteadyClock::now() < due) {
                timerCv.wait_until(lock, due);
                continue;
            }
            std::function<void()> job = std::move(timers.begin()->second);
            timers.erase(timers.begin());
            // timerMutex is released before submit() takes queueMutex, so the two locks are never
            // held together.
            lock.unlock();
            submit(std::move(job));
            lock.lock();
        }
    }

    // From stop(): what waits for its time goes to the workers now. The timer thread ends
    // first, so nothing it took out reaches the queue after the workers have drained it.
    void closeTimers() {
        {
            std::lock_guard lock(timerMutex);
            timersClosed = true;
        }
        timerCv.notify_all();
        if (timerThread.joinable())
            timerThread.join();
        // listen() sets `stopping` before calling this, so each job submitted here takes
        // runLater's "stopping" branch and its client still gets an answer.
        std::multimap<SteadyClock::time_point, std::function<void()>> pending;
        {
            std::lock_guard lock(timerMutex);
            pending.swap(timers);
        }
        for (auto& [due, job] : pending)
            submit(std::move(job));
    }

    // The number of deferred jobs, as reported by requestsWaitingForTime().
    size_t waitingForTime() {
        std::lock_guard lock(timerMutex);
        return timers.size();
    }

    // Wakes at least every 500 ms and scans every connection while holding connMutex. connection()
    // erases a Conn under that same lock before deleting it, so no Conn is freed mid-scan.
    void watchDeadlines() {
        std::unique_lock lock(connMutex);
        while (!stopping) {
            watcherCv.wait_for(lock, std::chrono::milliseconds(500));
            const auto now = SteadyClock::now();
            for (Conn* c : conns) {
                // `since` is set when the connection opens and again when each request completes.
                // With requestTimeoutSec 30, a client still sending its next request 31 s later is
                // cut.
                if (c->receiving && !c->cut && now - c->since > std::chrono::seconds(options.requestTimeoutSec)) {
                    // The event loop sees the end of the stream and closes the connection;
                    // the descriptor stays valid until it has told us (connMutex).
                    ::shutdown(c->fd, SHUT_RDWR);
                    c->cut = true;
                    options.log(timestamp() + " " + c->peer + " request not received within " +
                                std::to_string(options.requestTimeoutSec) + " s: connection closed");
                }
            }
        }
    }

    // Reads the Conn pointer that connection() stored as the socket context. It is null if none
    // was stored.
    static Conn* connOf(MHD_Connection* c) {
        const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        return info ? static_cast<Conn*>(info->socket_context) : nullptr;
    }

    // Answers with a text held in memory, counted against the budget while it is sent.
    MHD_Result answer(MHD_Connection* c, Exchange& ex) {
        // Compressing here covers replies built on the event loop; for worker replies, runLater()
        // has already done it.
        compress(ex);
        bool gzipped = ex.gzipped;
        std::string text = std::move(ex.text);
        auto* held = new HeldText{std::move(text), &budget, 0};
        // The reply is counted against the budget until freeHeldText() runs. If that would
        // overflow, it is swapped for a short 503 that is not counted.
        if (!budget.tryReserve(held->text.size())) {
            const bool post = ex.method == "POST";
            ex.status = 503;
            ex.note = "refused: the replies waiting to be sent fill the service's memory budget";
            const std::string msg = "the service is busy: too many large replies are waiting to be sent; try again "
                                    "in a minute";
            held->text = post ? encipherReply(errorReply(msg)) : msg + "\n";
            gzipped = false;
            ex.contentType = "text/plain";
            held->reserved = 0; // small: outside the budget
        } else {
            held->reserved = held->text.size();
        }
        ex.bytes = held->text.size();
        // The response does not copy the text: it points into `held`, and the free callback
        // releases both memory and reservation after sending.
        MHD_Response* r = MHD_create_response_from_buffer_with_free_callback_cls(
            held->text.size(), held->text.data(), &freeHeldText, held);
        if (!r) {
            // The response was never made, so the callback will not run, and the holder is freed
            // here instead.
            freeHeldText(held);
            return MHD_NO;
        }
        MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, ex.contentType.c_str());
        if (gzipped)
            MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_ENCODING, "gzip");
        // Every 503, whether a budget refusal, a busy service or a stop, tells the client to retry
        // in 60 s.
        if (ex.status == 503)
            MHD_add_response_header(r, MHD_HTTP_HEADER_RETRY_AFTER, "60");
        const MHD_Result ok = MHD_queue_response(c, static_cast<unsigned>(ex.status), r);
        // Only drops this function's reference; the queued response stays alive until it has been
        // sent.
        MHD_destroy_response(r);
        return ok;
    }

    MHD_Result plain(MHD_Connection* c, Exchange& ex, int status, std::string text, const char* type = "text/plain") {
        ex.status = status;
        ex.text = std::move(text);
        ex.contentType = type;
        return answer(c, ex);
    }

    // An error in the form the asker reads: POST requests come from the client, which
    // deciphers the reply of any status.
    MHD_Result error(MHD_Connection* c, Exchange& ex, int status, const std::string& message) {
        // The message also goes into the log line, via the note.
        ex.note = message;
        if (ex.method == "POST")
            return plain(c, ex, status, encipherReply(errorReply(message)));
        return plain(c, ex, status, message + "\n");
    }

    MHD_Result serveFile(MHD_Connection* c, Exchange& ex, const fs::path& root, const std::string& relative) {
        // Normalizing first collapses "a/../.." to "..", so the check below sees where the path
        // really leads.
        const fs::path rel = fs::path(relative).lexically_normal();
        std::error_code ec;
        // Nothing outside the folder: no absolute paths, no way up, no link leading out.
        if (relative.find('\0') != std::string::npos || rel.is_absolute() ||
            (!rel.empty() && *rel.begin() == ".."))
            return error(c, ex, 404, "not found: " + relative);
        fs::path file = root / rel;
        // A directory, or the folder itself, is served through its index.html, and otherwise
        // counts as not found.
        if (rel.empty() || rel == "." || fs::is_directory(file, ec)) {
            if (fs::is_regular_file(file / "index.html", ec))
                file /= "index.html";
            else
                return error(c, ex, 404, "not found: " + relative);
        }
        const fs::path realRoot = fs::weakly_canonical(root, ec);
        const fs::path realFile = fs::weakly_canonical(file, ec);
        // The resolved file must lie under the resolved root: `r` must reach the root's end. With
        // root /data/site and a link resolving to /data/other/x, the paths differ at "site"
        // against "other", and the answer is 404.
        const auto [r, f] = std::mismatch(realRoot.begin(), realRoot.end(), realFile.begin(), realFile.end());
        if (ec || r != realRoot.end())
            return error(c, ex, 404, "not found: " + relative);
        // Opening and then checking with fstat tests the very file that is sent, not a path that
        // could change between check and open.
        const int fd = ::open(realFile.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            if (fd >= 0)
                ::close(fd);
            return error(c, ex, 404, "not found: " + relative);
        }
        const uint64_t size = static_cast<uint64_t>(st.st_size);
        const ByteRange range = parseRange(header(c, MHD_HTTP_HEADER_RANGE), size);
        if (range.status == 416) {
            ::close(fd);
            ex.status = 416;
            ex.text = "range not satisfiable: the file has " + std::to_string(size) + " bytes\n";
            ex.contentType = "text/plain";
            ex.bytes = ex.text.size();
            auto* held = new HeldText{std::move(ex.text), &budget, 0};
            MHD_Response* resp = MHD_create_response_from_buffer_with_free_callback_cls(
                held->text.size(), held->text.data(), &freeHeldText, held);
            if (!resp) {
                freeHeldText(held);
                return MHD_NO;
            }
            const std::string cr = "bytes */" + std::to_string(size);
            MHD_add_response_header(resp, MHD_HTTP_HEADER_CONTENT_RANGE, cr.c_str());
            MHD_add_response_header(resp, MHD_HTTP_HEADER_CONTENT_TYPE, "text/plain");
            const MHD_Result ok = MHD_queue_response(c, 416, resp);
            MHD_destroy_response(resp);
            return ok;
        }
        // Streamed from the file by the event loop (sendfile where it can): never loaded whole.
        MHD_Response* resp = MHD_create_response_from_fd_at_offset64(range.length, fd, range.first);
        if (!resp) {
            ::close(fd);
            return MHD_NO;
        }
        MHD_add_response_header(resp, MHD_HTTP_HEADER_CONTENT_TYPE, contentType(realFile));
        MHD_add_response_header(resp, MHD_HTTP_HEADER_ACCEPT_RANGES, "bytes");
        if (range.status == 206) {
            // Example: size 1000 with first 700, length 300 gives "bytes 700-999/1000".
            const std::string cr = "bytes " + std::to_string(range.first) + "-" +
                                   std::to_string(range.first + range.length - 1) + "/" + std::to_string(size);
            MHD_add_response_header(resp, MHD_HTTP_HEADER_CONTENT_RANGE, cr.c_str());
        }
        ex.status = range.status;
        ex.bytes = ex.head ? 0 : range.length;
        const MHD_Result ok = MHD_queue_response(c, static_cast<unsigned>(range.status), resp);
        MHD_destroy_response(resp);
        return ok;
    }

    // Runs `work` on a worker while the connection waits (suspended, costing no thread).
    // Work that answers "not yet" (retryAfterMs) is queued again when its wait is over; the
    // connection stays suspended meanwhile and no worker is held.
    using Work = std::function<void(Exchange&)>;
    // The check and the push happen under queueMutex, the lock under which listen() sets
    // workersMayEnd, so a job is never queued after the workers have gone.
    MHD_Result later(MHD_Connection* c, Exchange& ex, Work work) {
        {
            std::unique_lock lock(queueMutex);
            if (workersMayEnd) { // stopping, the workers are gone: nobody would resume it
                lock.unlock();
                return error(c, ex, 503, "the service is stopping; try again later");
            }
            ex.state = 1;
            // Tells completed() to decrement answersPending, which listen() waits on during a
            // stop.
            ex.viaWorker = true;
            {
                std::lock_guard answers(answersMutex);
                ++answersPending;
            }
            // Suspended before the job can run, so a worker's resume can never come before the
            // suspend. `ex` is captured by reference; completed() is what deletes it.
            MHD_suspend_connection(c);
            queue.push_back([this, c, &ex, w = std::make_shared<Work>(std::move(work))] { runLater(c, ex, w); });
        }
        queueCv.notify_one();
        // No response is queued yet. The HTTP layer calls access() again after the worker resumes
        // the connection, and that call sends the answer.
        return MHD_YES;
    }

    // Runs on a worker for the first attempt and for each retry. The Work is shared so that
    // rescheduling copies only a pointer.
    void runLater(MHD_Connection* c, Exchange& ex, const std::shared_ptr<Work>& work) {
        if (stopping) {
            ex.status = 503;
            ex.note = "the service is stopping";
            ex.contentType = "text/plain";
            ex.text = ex.method == "POST" ? encipherReply(errorReply("the service is stopping; try again later"))
                                          : "the service is stopping; try again later\n";
        } else {
            try {
                // Cleared before each attempt, so a stale delay from an earlier run cannot
                // reschedule work that has now finished.
                ex.retryAfterMs = 0;
                (*work)(ex);
                if (ex.retryAfterMs > 0) {
                    if (!ex.waiting) {
                        ex.waiting = true;
                        ex.waitingSince = SteadyClock::now();
                    }
                    // The connection stays suspended and no worker is held. The job comes back
                    // through the timer thread with `ex` unchanged apart from the answer fields.
                    after(std::chrono::milliseconds(ex.retryAfterMs),
                          [this, c, &ex, work] { runLater(c, ex, work); });
                    return;
                }
            } catch (const std::exception& e) {
                ex.status = 500;
                ex.contentType = "text/plain";
                // The exception's text goes only into the log note; the client gets a generic
                // message.
                ex.text = ex.method == "POST" ? encipherReply(errorReply("internal error of the course service"))
                                              : "internal error of the course service\n";
                ex.note = std::string("internal error: ") + e.what();
            }
            compress(ex);
        }
        // Stored before the resume, so the access() call that follows sees 2 and sends the answer.
        ex.state.store(2);
        MHD_resume_connection(c);
    }

    MHD_Result route(MHD_Connection* c, Exchange& ex) {
        const ServiceConfig& cfg = service.config();
        const std::string& path = ex.path;
        if (ex.method == "POST") {
            // For a refused or oversized body, access() has already dropped the bytes, and the
            // error is only given here, once the upload has been read.
            if (ex.busy)
                return error(c, ex, 503, "the service is busy: too many requests are being received; try again in "
                                         "a minute");
            if (ex.tooLong)
                return error(c, ex, 413, "request too long: the service accepts at most " +
                                             std::to_string(options.maxBodyBytes) + " bytes");
            std::string p = path;
            // Example: with prefix "/alt", "/alt/signin" is matched as "/signin". The prefix is
            // stripped only when a '/' follows it.
            if (!cfg.alternativePrefix.empty() && p.rfind(cfg.alternativePrefix + "/", 0) == 0)
                p = p.substr(cfg.alternativePrefix.size());
            std::function<Reply(const Exchange&)> h;
            if (p == cfg.signInPath)
                h = [this](const Exchange& e) { return service.signIn(e.body, e.client, e.waitedMs()); };
            else if (p == cfg.contentPath)
                h = [this](const Exchange& e) { return service.lessonAddress(e.body, e.client, e.waitedMs()); };
            else if (p == cfg.tokenPath)
                h = [this](const Exchange& e) { return service.requestToken(e.body, e.client); };
            else if (p == cfg.resetPath)
                h = [this](const Exchange& e) { return service.resetPassword(e.body, e.client); };
            // The SQL call is never deferred: its retryAfterMs is not copied, so it always answers
            // on its first run.
            if (p == cfg.sqlPath) {
                return later(c, ex, [this](Exchange& e) {
                    Reply r = service.sql(e.body);
                    e.status = r.status;
                    e.text = std::move(r.body);
                    e.note = std::move(r.note);
                    e.contentType = "text/plain";
                });
            }
            if (h) {
                return later(c, ex, [h = std::move(h)](Exchange& e) {
                    Reply r = h(e);
                    // A positive value makes runLater() run the handler again after that many
                    // milliseconds, passing the total wait back through waitedMs().
                    e.retryAfterMs = r.retryAfterMs;
                    e.status = r.status;
                    e.text = std::move(r.body);
                    e.note = std::move(r.note);
                    e.contentType = "text/plain";
                });
            }
            return error(c, ex, 404, "not found: " + path);
        }
        if (ex.method != "GET" && ex.method != "HEAD")
            return error(c, ex, 405, "method not allowed: " + ex.method);
        // The index of the matching path is cast to ServerChoice, so the order of kBootstrapPaths
        // must follow that enum.
        for (size_t i = 0; i < kBootstrapPaths.size(); ++i)
            if (path == kBootstrapPaths[i])
                return plain(c, ex, 200, service.bootstrapPage(static_cast<ServerChoice>(i)), "application/json");
        if (path == "/tamvik.sql") {
            return later(c, ex, [this](Exchange& e) {
                e.status = 200;
                e.text = service.snapshot();
                e.contentType = "text/plain";
            });
        }
        const fs::path dir = options.dataDir;
        // The course dashboard: the client's HOME tab opens "kel.php?action=dashboard&...".
        if (path == "/" || path == "/kel.php") {
            std::string page = dir.empty() ? std::string() : readWholeFile(dir / "site" / "index.html");
            return plain(c, ex, 200, page.empty() ? std::string(kDefaultDashboard) : page, "text/html; charset=utf-8");
        }
        if (path.rfind("/lessons/", 0) == 0 && !dir.empty()) {
            // Lesson files only through a signed address from the lesson service.
            const LessonFileAccess a = service.lessonFile(std::string_view(path).substr(9));
            if (!a.allowed)
                return error(c, ex, 403, "forbidden: " + a.reason);
            return serveFile(c, ex, dir / "lessons" / a.kind, a.path);
        }
        for (const auto& [prefix, root] : folders)
            if (path.rfind(prefix, 0) == 0)
                return serveFile(c, ex, root, path.substr(prefix.size()));
        return error(c, ex, 404, "not found: " + path);
    }

    // Called several times per request. The first call, with headers only, sets up the Exchange;
    // later calls bring body chunks; a call with no data means the body is complete and routes the
    // request. After a worker resumes the connection, one more call sends the answer.
    MHD_Result access(MHD_Connection* c, const char* url, const char* method, const char* upload, size_t* size,
                      void** cls) {
        auto* ex = static_cast<Exchange*>(*cls);
        if (!ex) {
            ex = new Exchange;
            *cls = ex;
            ex->method = method ? method : "";
            ex->path = url ? url : "";
            ex->head = ex->method == "HEAD";
            const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
            const std::string peer = formatAddress(info ? info->client_addr : nullptr);
            // The address in X-Forwarded-For is used only when the direct peer is a trusted proxy.
            ex->client = clientAddress(peer, header(c, "X-Forwarded-For"), options.trustedProxies);
            ex->acceptEncoding = header(c, MHD_HTTP_HEADER_ACCEPT_ENCODING);
            if (Conn* conn = connOf(c)) {
                std::lock_guard lock(connMutex);
                conn->handled = true;
            }
            const std::string length = header(c, MHD_HTTP_HEADER_CONTENT_LENGTH);
            // More than 18 digits, or a declared length over the limit, is refused before any body
            // byte is read. Eighteen digits always fit in strtoull's result.
            if (!length.empty() && (length.size() > 18 || std::strtoull(length.c_str(), nullptr, 10) >
                                                              options.maxBodyBytes)) {
                ex->tooLong = true;
                return error(c, *ex, 413, "request too long: the service accepts at most " +
                                              std::to_string(options.maxBodyBytes) + " bytes");
            }
            return MHD_YES;
        }
        if (ex->state == 2) { // a worker has the answer
            ex->state = 3;
            return answer(c, *ex);
        }
        // Setting *size to 0 tells the HTTP layer the chunk was consumed. Each chunk is reserved
        // in the budget as it arrives.
        if (*size != 0) {
            if (!ex->tooLong && !ex->busy) {
                if (ex->body.size() + *size > options.maxBodyBytes) {
                    ex->tooLong = true;
                } else if (!budget.tryReserve(*size)) {
                    ex->busy = true;
                } else {
                    ex->reserved += *size;
                    ex->body.append(upload, *size);
                }
            }
            // Once refused, the reserved bytes go back at once, and the rest of the upload is read
            // but not kept.
            if (ex->tooLong || ex->busy) { // the rest is read and dropped
                budget.release(ex->reserved);
                ex->reserved = 0;
                std::string().swap(ex->body);
            }
            *size = 0;
            return MHD_YES;
        }
        if (Conn* conn = connOf(c)) {
            std::lock_guard lock(connMutex);
            // From here on, the watcher no longer cuts this connection; only the HTTP layer's idle
            // timeout applies.
            conn->receiving = false; // received whole: from here the idle timeout applies
        }
        return route(c, *ex);
    }

    // Runs on the event loop for every request that reached access(), however it ended. It writes
    // the single log line for it and frees the Exchange.
    void completed(MHD_Connection* c, void** cls, MHD_RequestTerminationCode toe) {
        auto* ex = static_cast<Exchange*>(*cls);
        if (Conn* conn = connOf(c)) {
            std::lock_guard lock(connMutex);
            // Keep-alive: the request timeout for the next request starts now.
            conn->receiving = true;
            conn->since = SteadyClock::now();
        }
        if (!ex)
            return;
        *cls = nullptr;
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - ex->start).count();
        const std::string shown = maskToken(ex->path);
        // Example: "<time> <client> GET /site/a.css 200 1234B 5ms", with the note and the
        // termination cause appended when present.
        std::string line = timestamp() + " " + ex->client + " " + ex->method + " " + shown + " " +
                           std::to_string(ex->status) + " " + std::to_string(ex->bytes) + "B " + std::to_string(ms) +
                           "ms";
        if (!ex->note.empty())
            line += " " + ex->note;
        if (toe != MHD_REQUEST_TERMINATED_COMPLETED_OK)
            line += toe == MHD_REQUEST_TERMINATED_TIMEOUT_REACHED   ? " (client idle: closed)"
                    : toe == MHD_REQUEST_TERMINATED_DAEMON_SHUTDOWN ? " (service stopping)"
                                                                    : " (connection ended early)";
        log(line);
        // Returns any body bytes still held. Reply bytes are returned separately by
        // freeHeldText().
        budget.release(ex->reserved);
        if (ex->viaWorker) {
            std::lock_guard lock(answersMutex);
            --answersPending;
            // Wakes listen() while it waits for the workers' answers to go out.
            answersCv.notify_all();
        }
        delete ex;
    }

    // Called by the HTTP layer as soon as the request line is parsed, before access(). It resets
    // `handled` for each new request on a kept-alive connection.
    void uriSeen(MHD_Connection* c, const char* uri) {
        if (Conn* conn = connOf(c)) {
            std::lock_guard lock(connMutex);
            conn->sawRequest = true;
            conn->handled = false;
            // Cut to 300 characters before masking and to 200 after, so one log line stays short
            // however long the target is.
            conn->firstLine = maskToken(std::string(uri ? uri : "").substr(0, 300)).substr(0, 200);
        }
    }

    // STARTED registers a Conn for the watcher. Any other code (the connection closing)
    // unregisters and frees it, logging a request the HTTP layer parsed but never passed to
    // access().
    void connection(MHD_Connection* c, void** socketContext, MHD_ConnectionNotificationCode code) {
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            auto* conn = new Conn;
            const MHD_ConnectionInfo* fdInfo = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
            conn->fd = fdInfo ? fdInfo->connect_fd : -1;
            const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
            conn->peer = formatAddress(info ? info->client_addr : nullptr);
            conn->since = SteadyClock::now();
            *socketContext = conn;
            std::lock_guard lock(connMutex);
            conns.insert(conn);
        } else {
            auto* conn = static_cast<Conn*>(*socketContext);
            if (!conn)
                return;
            {
                std::lock_guard lock(connMutex);
                // Erased under connMutex before `delete`, so the watcher never holds a Conn being
                // freed.
                conns.erase(conn);
            }
            // Requests the HTTP layer refused by itself (a malformed request, headers
            // over the limit) are logged here, with the client's address.
            if (conn->sawRequest && !conn->handled)
                log(timestamp() + " " + conn->peer + " " + conn->firstLine +
                    " refused by the HTTP layer: malformed, headers too large or not received in time");
            delete conn;
            *socketContext = nullptr;
        }
    }
};

namespace {

MHD_Result accessCallback(void* cls, MHD_Connection* c, const char* url, const char* method, const char*,
                          const char* upload, size_t* size, void** conCls) {
    return static_cast<HttpFrontEnd::Impl*>(cls)->access(c, url, method, upload, size, conCls);
}

void completedCallback(void* cls, MHD_Connection* c, void** conCls, MHD_RequestTerminationCode toe) {
    static_cast<HttpFrontEnd::Impl*>(cls)->completed(c, conCls, toe);
}

void connectionCallback(void* cls, MHD_Connection* c, void** socketContext, MHD_ConnectionNotificationCode code) {
    static_cast<HttpFrontEnd::Impl*>(cls)->connection(c, socketContext, code);
}

// The return value becomes the request's initial context; returning nullptr keeps access()'s
// first-call test working.
void* uriLogCallback(void* cls, const char* uri, MHD_Connection* c) {
    static_cast<HttpFrontEnd::Impl*>(cls)->uriSeen(c, uri);
    return nullptr;
}

void errorLogCallback(void* cls, const char* fmt, va_list ap) {
    char buf[512];
    // Messages over 511 characters are truncated.
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    std::string text = buf;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    auto* impl = static_cast<HttpFrontEnd::Impl*>(cls);
    // Once serving, the HTTP layer's own messages concern single connections and name no
    // client: those requests are logged with their address when their connection closes.
    if (!impl->isRunning)
        impl->log(timestamp() + " - http: " + text);
}

} // namespace

HttpFrontEnd::HttpFrontEnd(CourseService& service, HttpOptions options)
    : impl_(std::make_unique<Impl>(service, std::move(options))) {
    // Without a logger from the caller, lines go to stderr, and the static mutex stops lines from
    // different threads interleaving.
    if (!impl_->options.log) {
        impl_->options.log = [](const std::string& line) {
            static std::mutex m;
            std::lock_guard lock(m);
            std::cerr << line << std::endl;
        };
    }
    // With a data directory, its download and site folders are served, download also under the
    // alternative prefix when one is set.
    if (!impl_->options.dataDir.empty()) {
        const fs::path dir = impl_->options.dataDir;
        const std::string alt = service.config().alternativePrefix;
        serveFolder("/download/", dir / "download");
        serveFolder("/site/", dir / "site");
        if (!alt.empty())
            serveFolder(alt + "/download/", dir / "download");
    }
}

HttpFrontEnd::~HttpFrontEnd() {
    stop();
    // listen() resets listenFd once the daemon has closed it, so only a socket that was bound but
    // never served is closed here.
    if (impl_->listenFd >= 0)
        ::close(impl_->listenFd);
}

void HttpFrontEnd::serveFolder(std::string prefix, std::filesystem::path folder) {
    // A trailing '/' is enforced, so "/site" cannot match "/sitemap".
    if (prefix.empty() || prefix.back() != '/')
        prefix.push_back('/');
    impl_->folders.emplace_back(std::move(prefix), std::move(folder));
    // Longer prefixes first: a folder inside another's address space wins.
    std::stable_sort(impl_->folders.begin(), impl_->folders.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
}

// Accepts numeric addresses only. Port 0 lets the kernel choose, and the returned port, read back
// with getsockname, is the one actually bound.
int HttpFrontEnd::bind(const std::string& host, int port) {
    in_addr a4{};
    in6_addr a6{};
    const bool v4 = inet_pton(AF_INET, host.c_str(), &a4) == 1;
    if (!v4 && inet_pton(AF_INET6, host.c_str(), &a6) != 1)
        throw std::runtime_error("bad listen address '" + host + "': give a numeric IP address such as 127.0.0.1");
    if (port < 0 || port > 65535)
        throw std::runtime_error("bad port " + std::to_string(port));
    // Non-blocking, because the HTTP layer's epoll loop accepts on it.
    const int fd = ::socket(v4 ? AF_INET : AF_INET6, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        throw std::runtime_error(std::string("cannot open a socket: ") + std::strerror(errno));
    const int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    int rc;
    if (v4) {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<uint16_t>(port));
        sa.sin_addr = a4;
        rc = ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    } else {
        sockaddr_in6 sa{};
        sa.sin6_family = AF_INET6;
        sa.sin6_port = htons(static_cast<uint16_t>(port));
        sa.sin6_addr = a6;
        rc = ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    }
    if (rc != 0 || ::listen(fd, 1024) != 0) {
        const int err = errno;
        ::close(fd);
        // With port 0 the port cannot be in use, so only the address can be at fault.
        if (port == 0 || err == EADDRNOTAVAIL)
            throw std::runtime_error("cannot listen on " + host + (port ? ":" + std::to_string(port) : "") +
                                     ": address not available on this machine");
        throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port) +
                                 ": port in use or address not available on this machine");
    }
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
    impl_->listenFd = fd;
    return ntohs(ss.ss_family == AF_INET ? reinterpret_cast<sockaddr_in*>(&ss)->sin_port
                                         : reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
}

// Blocks until stop(). It returns false when nothing was bound or the daemon failed to start, and
// true at once if stop() came first.
bool HttpFrontEnd::listen() {
    Impl& d = *impl_;
    if (d.listenFd < 0)
        return false;
    {
        std::lock_guard lock(d.runMutex);
        if (d.stopRequested)
            return true;
    }
    // Connections are bounded by the descriptors this process may open.
    rlimit rl{};
    unsigned maxConnections = d.options.maxConnections;
    // Each connection needs a descriptor plus headroom of 128. Example: 1000 connections need
    // 1128; a soft limit of 1024 under a hard limit of 4096 is raised to 1128, and under a hard
    // limit of 512 the soft limit becomes 512 and connections are cut to 384.
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < maxConnections + 128) {
        rl.rlim_cur = std::min<rlim_t>(rl.rlim_max, maxConnections + 128);
        setrlimit(RLIMIT_NOFILE, &rl);
        getrlimit(RLIMIT_NOFILE, &rl);
        if (rl.rlim_cur < maxConnections + 128)
            maxConnections = static_cast<unsigned>(rl.rlim_cur > 256 ? rl.rlim_cur - 128 : 128);
    }
    // Suspend and resume must be enabled for later() to park connections while workers run.
    unsigned flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG;
    const bool tls = !d.options.tlsCertPem.empty() && !d.options.tlsKeyPem.empty();
    if (tls)
        flags |= MHD_USE_TLS;
    std::vector<MHD_OptionItem> opts = {
        {MHD_OPTION_EXTERNAL_LOGGER, reinterpret_cast<intptr_t>(&errorLogCallback), &d},
        {MHD_OPTION_LISTEN_SOCKET, d.listenFd, nullptr},
        {MHD_OPTION_CONNECTION_LIMIT, static_cast<intptr_t>(maxConnections), nullptr},
        {MHD_OPTION_PER_IP_CONNECTION_LIMIT, static_cast<intptr_t>(d.options.maxPerAddress), nullptr},
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(d.options.connectionMemory), nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, static_cast<intptr_t>(d.options.idleTimeoutSec), nullptr},
        {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&completedCallback), &d},
        {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&connectionCallback), &d},
        {MHD_OPTION_URI_LOG_CALLBACK, reinterpret_cast<intptr_t>(&uriLogCallback), &d},
    };
    if (d.options.eventLoops > 1)
        opts.push_back({MHD_OPTION_THREAD_POOL_SIZE, static_cast<intptr_t>(d.options.eventLoops), nullptr});
    if (tls) {
        opts.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(d.options.tlsCertPem.c_str())});
        opts.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(d.options.tlsKeyPem.c_str())});
    }
    opts.push_back({MHD_OPTION_END, 0, nullptr});

    d.stopping = false;
    d.workersMayEnd = false;
    // Workers, watcher and timer thread start before the daemon, so the first request can already
    // be handed to them.
    for (size_t i = 0; i < std::max<size_t>(1, d.options.threads); ++i)
        d.workers.emplace_back([&d] { d.workerLoop(); });
    d.watcher = std::thread([&d] { d.watchDeadlines(); });
    {
        std::lock_guard lock(d.timerMutex);
        d.timersClosed = false;
    }
    d.timerThread = std::thread([&d] { d.runTimers(); });
    d.daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, &accessCallback, &d, MHD_OPTION_ARRAY, opts.data(),
                                MHD_OPTION_END);
    const bool started = d.daemon != nullptr;
    if (started) {
        d.isRunning = true;
        std::unique_lock lock(d.runMutex);
        d.runCv.wait(lock, [&] { return d.stopRequested; });
    }
    // Stop: answer what waits for a worker, let running work finish (each is bounded),
    // then close every connection.
    d.stopping = true;
    d.closeTimers();
    {
        std::unique_lock lock(d.queueMutex);
        d.idleCv.wait(lock, [&] { return d.queue.empty() && d.busyWorkers == 0; });
        d.workersMayEnd = true;
    }
    d.queueCv.notify_all();
    d.watcherCv.notify_all();
    for (auto& t : d.workers)
        t.join();
    d.workers.clear();
    {
        // The answers the workers gave go out before the connections close, unless their
        // clients do not take them within a bounded time.
        std::unique_lock lock(d.answersMutex);
        // Waits until each answer from a worker has been logged by completed(), or 2 s at most,
        // since slow clients may never take theirs.
        d.answersCv.wait_for(lock, std::chrono::seconds(2), [&] { return d.answersPending == 0; });
    }
    if (d.watcher.joinable())
        d.watcher.join();
    if (d.daemon) {
        MHD_stop_daemon(d.daemon);
        d.daemon = nullptr;
        d.listenFd = -1; // closed with the daemon
    }
    d.isRunning = false;
    return started;
}

// Only sets the flag and wakes listen(). The shutdown itself runs on the thread blocked in
// listen().
void HttpFrontEnd::stop() {
    {
        std::lock_guard lock(impl_->runMutex);
        impl_->stopRequested = true;
    }
    impl_->runCv.notify_all();
}

bool HttpFrontEnd::running() const { return impl_->isRunning; }

// Bytes of request bodies being received plus reply texts being sent, as counted by the budget.
size_t HttpFrontEnd::memoryInUse() const { return impl_->budget.used(); }

size_t HttpFrontEnd::requestsWaitingForTime() const { return impl_->waitingForTime(); }

} // namespace tamvik::server
