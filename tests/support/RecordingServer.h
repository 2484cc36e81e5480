// A real HTTP server on a free loopback port for client tests: records every request it
// receives and answers with a reply the test sets.
#pragma once

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tamvik::test {

// One captured request; params holds the parameters as httplib parsed them from the query and
// form.
struct RecordedRequest {
    std::string method;
    std::string path;
    std::string contentType;
    std::string body;
    std::multimap<std::string, std::string> params;
};

// The handler runs on the server's own thread, so every field the tests also touch is guarded by
// mutex_.
class RecordingServer {
public:
    using Responder = std::function<std::string(const RecordedRequest&)>;

    RecordingServer() {
        auto handler = [this](const httplib::Request& req, httplib::Response& res) {
            RecordedRequest r{req.method, req.path, req.get_header_value("Content-Type"), req.body, req.params};
            Responder responder;
            int delay = 0;
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(r);
                responder = responder_;
                delay = delayMs_;
            }
            if (delay > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            // With no responder set, the reply body is empty.
            res.set_content(responder ? responder(r) : std::string(), "text/html");
        };
        // ".*" sends every path, for both POST and GET, to the same handler.
        server_.Post(".*", handler);
        server_.Get(".*", handler);
        // Binding to any port picks a free one, and it is known before listening starts, so url()
        // is valid as soon as the constructor returns.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // Waits until the server is listening, so a test's first request is not refused.
        while (!server_.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~RecordingServer() {
        // stop() makes listen_after_bind return, so the thread can be joined.
        server_.stop();
        if (thread_.joinable())
            thread_.join();
    }

    int port() const { return port_; }
    std::string url(const std::string& path = "/sql") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    void reply(std::string body) {
        std::lock_guard lock(mutex_);
        // The body is captured by value, and every later request gets the same text.
        responder_ = [body](const RecordedRequest&) { return body; };
    }
    void respond(Responder r) {
        std::lock_guard lock(mutex_);
        responder_ = std::move(r);
    }
    void delay(int ms) {
        std::lock_guard lock(mutex_);
        delayMs_ = ms;
    }
    std::vector<RecordedRequest> requests() const {
        std::lock_guard lock(mutex_);
        // Returns a copy, so callers read it without holding the lock.
        return requests_;
    }

    // A loopback port with nothing listening on it.
    static int closedPort() {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel choose a free port, which getsockname then reads back.
        addr.sin_port = 0;
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        ::close(fd);  // bound but never listening: connections are refused
        return ntohs(addr.sin_port);
    }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::vector<RecordedRequest> requests_;
    Responder responder_;
    int delayMs_ = 0;
};

} // namespace tamvik::test
