// Raw TCP connections to the service, from a chosen loopback address, for requests no
// well-behaved HTTP client would send.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <strings.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace testsupport {

class RawConnection {
public:
    // Connects to 127.0.0.1:port from `source` (any address of 127.0.0.0/8 is local).
    RawConnection(int port, const char* source = "127.0.0.1") {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        inet_pton(AF_INET, source, &from.sin_addr);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    }
    ~RawConnection() { close(); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return connected_; }
    void close() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    // Sends everything, waiting at most `stallSeconds` whenever the peer takes nothing.
    // False when the peer closed or stopped reading.
    bool send(const std::string& data, int stallSeconds = 10) {
        size_t done = 0;
        while (done < data.size()) {
            pollfd p{fd_, POLLOUT, 0};
            if (::poll(&p, 1, stallSeconds * 1000) <= 0 || (p.revents & (POLLERR | POLLHUP)))
                return false;
            const ssize_t n = ::send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }
    // Reads until the peer closes, `limit` bytes arrived, or nothing came for `seconds`.
    std::string receive(int seconds = 20, size_t limit = 1u << 20) {
        std::string out;
        char buf[65536];
        while (out.size() < limit) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, seconds * 1000) <= 0)
                break;
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            out.append(buf, static_cast<size_t>(n));
        }
        return out;
    }
    // True when the peer has closed the connection (within `seconds`).
    bool closedByPeer(int seconds) {
        char buf[4096];
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, seconds * 1000) <= 0)
                return false;
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0)
                return true;
        }
    }
    int fd() const { return fd_; }

private:
    int fd_ = -1;
    bool connected_ = false;
};

// The status code of a raw HTTP reply ("HTTP/1.1 206 ..."), 0 without one.
inline int statusOf(const std::string& reply) {
    if (reply.rfind("HTTP/1.", 0) != 0 || reply.size() < 12)
        return 0;
    return std::atoi(reply.substr(9, 3).c_str());
}

// The value of a header of a raw HTTP reply, "" without it.
inline std::string headerOf(const std::string& reply, const std::string& name) {
    const size_t end = reply.find("\r\n\r\n");
    size_t pos = 0;
    while ((pos = reply.find("\r\n", pos)) != std::string::npos && pos < end) {
        pos += 2;
        if (reply.size() > pos + name.size() && strncasecmp(reply.c_str() + pos, name.c_str(), name.size()) == 0 &&
            reply[pos + name.size()] == ':') {
            const size_t v = reply.find_first_not_of(' ', pos + name.size() + 1);
            return reply.substr(v, reply.find("\r\n", v) - v);
        }
    }
    return "";
}

} // namespace testsupport
