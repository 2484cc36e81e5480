// The HTTP front of the course service, on GNU libmicrohttpd: one event loop for all
// connections (a slow or silent client costs a connection slot, never a thread), a pool of
// workers for the requests that wait on the database or a password hash, and bounds on
// everything a client can make the service hold.
#pragma once

#include "Service.h"

#include <atomic>
#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tamvik::server {

// One event loop per core, up to four.
inline unsigned defaultEventLoops() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : std::min(cores, 4u);
}

struct HttpOptions {
    std::string dataDir;               // lessons/, download/, site/ are served from here
    size_t threads = 64;               // workers for requests that wait on the database or a hash
    unsigned eventLoops = defaultEventLoops(); // threads that receive requests and send replies
    size_t maxBodyBytes = 1u << 20;    // longest request body; longer ones get 413
    unsigned maxConnections = 1000;    // open connections in all
    unsigned maxPerAddress = 128;      // open connections from one client address
    size_t connectionMemory = 32 * 1024; // request line and headers of one request must fit
    unsigned idleTimeoutSec = 10;      // a connection that neither sends nor reads is closed
    unsigned requestTimeoutSec = 30;   // to receive one request's headers and body
    size_t replyBudgetBytes = 256u << 20; // request bodies and replies held in memory, all together
    std::vector<std::string> trustedProxies; // only from these is X-Forwarded-For believed
    std::string tlsCertPem;            // both set: HTTPS
    std::string tlsKeyPem;
    std::function<void(const std::string&)> log; // one line per request; empty = stderr
};

// Memory the service holds for clients: bodies being received, replies being sent.
class MemoryBudget {
public:
    explicit MemoryBudget(size_t limit) : limit_(limit) {}
    bool tryReserve(size_t bytes);
    void release(size_t bytes) { used_.fetch_sub(bytes); }
    size_t used() const { return used_.load(); }
    size_t limit() const { return limit_; }

private:
    size_t limit_;
    std::atomic<size_t> used_{0};
};

// A byte range of a file of `size` bytes from a Range header: the first range only,
// clamped to the file. status 200 (no usable range: the whole file), 206 or 416.
struct ByteRange {
    int status = 200;
    uint64_t first = 0;
    uint64_t length = 0;
};
ByteRange parseRange(const std::string& header, uint64_t size);

// The client address of a request: the peer, or the address a trusted proxy forwarded
// (the right-most entry of X-Forwarded-For that is not itself a trusted proxy).
std::string clientAddress(const std::string& peer, const std::string& forwardedFor,
                          const std::vector<std::string>& trustedProxies);

class HttpFrontEnd {
public:
    HttpFrontEnd(CourseService& service, HttpOptions options);
    ~HttpFrontEnd();

    // Serves the files below `folder` under the address prefix (which ends in "/");
    // call before listen().
    void serveFolder(std::string prefix, std::filesystem::path folder);

    // Binds the listener; port 0 picks a free port. Returns the port, or throws
    // std::runtime_error with a one-line reason.
    int bind(const std::string& host, int port);
    // Serves until stop(); returns false when the listener failed.
    bool listen();
    // Stops within a few seconds whatever clients do: requests still waiting for a
    // worker or for the end of a delay are answered "stopping", running ones finish (each
    // is bounded).
    void stop();
    bool running() const;

    size_t memoryInUse() const;
    // Requests held back by a delay (a much-guessed account's sign-ins): their connections
    // wait suspended, no worker does.
    size_t requestsWaitingForTime() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace tamvik::server
