#include "HttpServer.h"

#include "Catalogue.h"
#include "Wire.h"

#include <httplib.h>
#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>
#include <iostream>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace tamvik::server {

namespace {

thread_local std::string t_note;
thread_local std::chrono::steady_clock::time_point t_start;

std::string timestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in)
        return {};
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

const char* contentType(const std::filesystem::path& p) {
    const std::string ext = p.extension().string();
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
    return "application/octet-stream";
}

// Serves ROOT/relative: GET and HEAD with Content-Length, ranges by cpp-httplib.
void serveFile(const std::filesystem::path& root, const std::string& relative, httplib::Response& res) {
    namespace fs = std::filesystem;
    const fs::path rel = fs::path(relative).lexically_normal();
    std::error_code ec;
    // Nothing outside the folder: no absolute paths, no way up, no link leading out.
    if (rel.is_absolute() || (!rel.empty() && *rel.begin() == "..")) {
        res.status = 404;
        return;
    }
    fs::path file = root / rel;
    if (rel.empty() || fs::is_directory(file, ec)) {
        if (fs::is_regular_file(file / "index.html", ec))
            file /= "index.html";
        else {
            res.status = 404;
            return;
        }
    }
    const fs::path realRoot = fs::weakly_canonical(root, ec);
    const fs::path realFile = fs::weakly_canonical(file, ec);
    const auto [r, f] = std::mismatch(realRoot.begin(), realRoot.end(), realFile.begin(), realFile.end());
    if (ec || r != realRoot.end()) {
        res.status = 404;
        return;
    }
    const auto size = fs::file_size(file, ec);
    if (ec || !fs::is_regular_file(file, ec)) {
        res.status = 404;
        return;
    }
    auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
    if (!*in) {
        res.status = 404;
        return;
    }
    res.set_content_provider(static_cast<size_t>(size), contentType(file),
                             [in](size_t offset, size_t length, httplib::DataSink& sink) {
                                 char buf[64 * 1024];
                                 in->seekg(static_cast<std::streamoff>(offset));
                                 const size_t n = std::min(length, sizeof buf);
                                 in->read(buf, static_cast<std::streamsize>(n));
                                 const auto got = in->gcount();
                                 if (got <= 0)
                                     return false;
                                 sink.write(buf, static_cast<size_t>(got));
                                 return true;
                             });
}

const char* kDefaultDashboard =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Tamvik Labs</title></head>"
    "<body><h1>Tamvik Labs</h1><p>E-Learning &amp; Hardware Troubleshooting + Schematic.</p></body></html>";

} // namespace

HttpFrontEnd::HttpFrontEnd(CourseService& service, HttpOptions options)
    : service_(service), options_(std::move(options)), server_(std::make_unique<httplib::Server>()) {
    if (!options_.log) {
        options_.log = [](const std::string& line) {
            static std::mutex m;
            std::lock_guard lock(m);
            std::cerr << line << std::endl;
        };
    }
    const size_t threads = options_.threads;
    server_->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    server_->set_keep_alive_max_count(options_.keepAliveMaxCount);
    server_->set_keep_alive_timeout(options_.keepAliveTimeoutSec);
    server_->set_read_timeout(options_.readTimeoutSec, 0);
    server_->set_write_timeout(options_.writeTimeoutSec, 0);
    server_->set_payload_max_length(options_.maxBodyBytes);
    server_->set_tcp_nodelay(true);
    // Remember the listening socket: cpp-httplib listens with a backlog of 5, which drops
    // connections when many clients connect at once; bind() raises it.
    server_->set_socket_options([this](int fd) {
        const int yes = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        listenFd_ = fd;
    });
    routes();
}

HttpFrontEnd::~HttpFrontEnd() = default;

namespace detail {
bool equalsIgnoreCase(const std::string& a, const char* b) {
    const size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}
} // namespace detail

void HttpFrontEnd::routes() {
    httplib::Server& s = *server_;
    const ServiceConfig& cfg = service_.config();
    const size_t maxBody = options_.maxBodyBytes;

    s.set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
        t_note.clear();
        t_start = std::chrono::steady_clock::now();
        // cpp-httplib compresses brotli at its slowest quality: a 25 MB catalogue reply takes
        // over a minute. Offer it gzip at most. The request object is the server's own,
        // not a constant.
        // One range a request: cpp-httplib copies the body once for every range asked for.
        if (req.ranges.size() > 1)
            const_cast<httplib::Request&>(req).ranges.resize(1);
        auto& headers = const_cast<httplib::Request&>(req).headers;
        for (auto it = headers.begin(); it != headers.end(); ++it) {
            if (!detail::equalsIgnoreCase(it->first, "Accept-Encoding"))
                continue;
            std::string kept;
            std::stringstream list(it->second);
            for (std::string item; std::getline(list, item, ',');) {
                const auto start = item.find_first_not_of(' ');
                if (start == std::string::npos || item.compare(start, 2, "br") == 0)
                    continue;
                kept += (kept.empty() ? "" : ", ") + item.substr(start);
            }
            it->second = kept;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    s.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t_start).count();
        std::string line = timestamp() + " " + req.remote_addr + " " + req.method + " " + req.path + " " +
                           std::to_string(res.status) + " " + std::to_string(res.body.size()) + "B " +
                           std::to_string(ms) + "ms";
        if (!t_note.empty())
            line += " " + t_note;
        for (char& ch : line) // names come from the network: no forged log lines
            if (static_cast<unsigned char>(ch) < 32 || ch == 127)
                ch = '?';
        options_.log(line);
    });
    s.set_error_handler([maxBody](const httplib::Request& req, httplib::Response& res) {
        if (!res.body.empty())
            return;
        std::string text;
        if (res.status == 413)
            text = "request too long: the service accepts at most " + std::to_string(maxBody) + " bytes";
        else if (res.status == 404)
            text = "not found: " + req.path;
        else
            text = "HTTP error " + std::to_string(res.status);
        t_note = text;
        if (req.method == "POST") // the client reads the enciphered reply of any status
            res.set_content(encipherReply(errorReply(text)), "text/plain");
        else
            res.set_content(text + "\n", "text/plain");
    });

    // POST endpoints read the body themselves: cpp-httplib's own form parser stops at
    // 8 KiB, and a client posts one field per request it has made so far.
    auto post = [this, &s, maxBody](const std::string& path, auto handler) {
        s.Post(path, [this, maxBody, handler](const httplib::Request& req, httplib::Response& res,
                                              const httplib::ContentReader& reader) {
            std::string body;
            bool tooLong = false;
            if (req.has_header("Content-Length") &&
                std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10) > maxBody)
                tooLong = true;
            if (!tooLong) {
                const bool complete = reader([&](const char* data, size_t len) {
                    if (body.size() + len > maxBody) {
                        tooLong = true;
                        return false;
                    }
                    body.append(data, len);
                    return true;
                });
                if (!complete && !tooLong) {
                    res.status = 400;
                    res.set_content(encipherReply(errorReply("incomplete request body")), "text/plain");
                    t_note = "incomplete request body";
                    return;
                }
            }
            if (tooLong) {
                res.status = 413;
                const std::string text =
                    "request too long: the service accepts at most " + std::to_string(maxBody) + " bytes";
                res.set_content(encipherReply(errorReply(text)), "text/plain");
                t_note = text;
                return;
            }
            Reply r;
            try {
                r = handler(body, req.remote_addr);
            } catch (const std::exception& e) {
                r.status = 500;
                r.body = encipherReply(errorReply("internal error of the course service"));
                r.note = std::string("internal error: ") + e.what();
            }
            res.status = r.status;
            res.set_content(r.body, "text/plain");
            t_note = r.note;
        });
    };
    for (const std::string& prefix : {std::string(), cfg.alternativePrefix}) {
        post(prefix + cfg.sqlPath, [this](const std::string& b, const std::string&) { return service_.sql(b); });
        post(prefix + cfg.signInPath,
             [this](const std::string& b, const std::string& a) { return service_.signIn(b, a); });
        post(prefix + cfg.contentPath,
             [this](const std::string& b, const std::string& a) { return service_.lessonAddress(b, a); });
        post(prefix + cfg.tokenPath,
             [this](const std::string& b, const std::string& a) { return service_.requestToken(b, a); });
        post(prefix + cfg.resetPath,
             [this](const std::string& b, const std::string& a) { return service_.resetPassword(b, a); });
    }

    for (int i = 0; i < 3; ++i) {
        const auto choice = static_cast<ServerChoice>(i);
        s.Get(kBootstrapPaths[static_cast<size_t>(i)], [this, choice](const httplib::Request&, httplib::Response& res) {
            res.set_content(service_.bootstrapPage(choice), "application/json");
        });
    }
    s.Get("/tamvik.sql", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(service_.snapshot(), "text/plain");
    });
    const std::filesystem::path dir = options_.dataDir;
    // The course dashboard: the client's HOME tab opens "kel.php?action=dashboard&...".
    const auto dashboard = [dir](const httplib::Request&, httplib::Response& res) {
        std::string page = readFile(dir / "site" / "index.html");
        res.set_content(page.empty() ? std::string(kDefaultDashboard) : page, "text/html; charset=utf-8");
    };
    s.Get("/", dashboard);
    s.Get("/kel.php", dashboard);
    if (!options_.dataDir.empty()) {
        // Files are streamed from disk in pieces (a video may be large and is read in
        // ranges as the player seeks), never loaded whole.
        const std::vector<std::pair<std::string, std::filesystem::path>> roots = {
            {"/lessons/", dir / "lessons"},
            {"/download/", dir / "download"},
            {"/site/", dir / "site"},
            {cfg.alternativePrefix + "/download/", dir / "download"},
        };
        for (const auto& [prefix, root] : roots) {
            s.Get(prefix + "(.*)", [root = root](const httplib::Request& req, httplib::Response& res) {
                serveFile(root, req.matches[1], res);
            });
        }
    }
}

void HttpFrontEnd::raiseBacklog() {
    if (listenFd_ >= 0)
        ::listen(listenFd_, 1024); // a second listen() on a listening socket sets the new backlog
}

int HttpFrontEnd::bind(const std::string& host, int port) {
    in_addr a4{};
    in6_addr a6{};
    if (inet_pton(AF_INET, host.c_str(), &a4) != 1 && inet_pton(AF_INET6, host.c_str(), &a6) != 1)
        throw std::runtime_error("bad listen address '" + host + "': give a numeric IP address such as 127.0.0.1");
    if (port < 0 || port > 65535)
        throw std::runtime_error("bad port " + std::to_string(port));
    if (port == 0) {
        const int p = server_->bind_to_any_port(host);
        if (p <= 0)
            throw std::runtime_error("cannot listen on " + host + ": address not available on this machine");
        raiseBacklog();
        return p;
    }
    if (!server_->bind_to_port(host, port))
        throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port) +
                                 ": port in use or address not available on this machine");
    raiseBacklog();
    return port;
}

bool HttpFrontEnd::listen() { return server_->listen_after_bind(); }

void HttpFrontEnd::stop() { server_->stop(); }

bool HttpFrontEnd::running() const { return server_->is_running(); }

} // namespace tamvik::server
