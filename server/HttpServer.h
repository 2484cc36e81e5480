// The HTTP front of the course service (cpp-httplib): routes, limits, request log.
#pragma once

#include "Service.h"

#include <functional>
#include <memory>
#include <string>

namespace httplib {
class Server;
}

namespace tamvik::server {

struct HttpOptions {
    std::string dataDir;                  // lessons/, download/, site/ are served from here
    size_t threads = 128;                 // worker threads: one per open keep-alive connection
    size_t maxBodyBytes = 1u << 20;       // longest request body; longer ones get 413
    size_t keepAliveMaxCount = 1000;      // requests per connection (reconnects are costly: backlog 5)
    time_t keepAliveTimeoutSec = 5;       // idle time before a kept-alive connection closes
    time_t readTimeoutSec = 10;
    time_t writeTimeoutSec = 30;
    std::function<void(const std::string&)> log; // one line per request; empty = stderr
};

class HttpFrontEnd {
public:
    HttpFrontEnd(CourseService& service, HttpOptions options);
    ~HttpFrontEnd();

    // Binds the listener; port 0 picks a free port. Returns the port, or throws
    // std::runtime_error with a one-line reason.
    int bind(const std::string& host, int port);
    // Serves until stop(); returns false when the listener failed.
    bool listen();
    void stop();
    bool running() const;

private:
    void routes();
    void raiseBacklog();
    int listenFd_ = -1;
    CourseService& service_;
    HttpOptions options_;
    std::unique_ptr<httplib::Server> server_;
};

} // namespace tamvik::server
