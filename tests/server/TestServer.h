// A course service on a free loopback port, with the demo data (no video), in-process.
#pragma once

#include "ClientSide.h"
#include "Demo.h"
#include "HttpServer.h"
#include "Mailer.h"
#include "Service.h"
#include "TestSupport.h"

#include <httplib.h>

#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace testsupport {

using namespace tamvik::server;
namespace cs = clientside;

// The constructor builds the stores, fills the demo data, wires the service to an HTTP front end
// and starts listening on a background thread. The destructor stops it.
struct RunningServer {
    explicit RunningServer(size_t maxBody = 1u << 20, const std::function<void(HttpOptions&)>& tweak = {}) {
        // A single pass over 64 KiB keeps the account store's hashing cheap, so test sign-ins do
        // not slow the suite.
        HashCost cost;
        cost.passes = 1;
        cost.memoryBytes = 64 * 1024;
        catalogue = std::make_unique<CatalogueDb>(dir.str("catalogue.db"), true);
        accounts = std::make_unique<AccountStore>(dir.str("accounts.db"), cost);
        DemoOptions demo;
        demo.video = false;
        fillDemo(dir.str(), *catalogue, *accounts, demo);
        // Opened after fillDemo, so the guard sees the demo catalogue already written.
        guard = std::make_unique<SqlGuard>(dir.str("catalogue.db"));
        mailer = std::make_unique<Mailer>(dir.str("outbox"), "no-reply@tamviklabs.example");
        ServiceConfig config;
        config.dataDir = dir.str();
        service = std::make_unique<CourseService>(config, *catalogue, *guard, *accounts, mailer.get());
        HttpOptions http;
        http.dataDir = dir.str();
        http.threads = 8;
        http.maxBodyBytes = maxBody;
        // Requests can log from the server's own threads, so every access to `log` is under
        // `logMutex`.
        http.log = [this](const std::string& line) {
            std::lock_guard lock(logMutex);
            log.push_back(line);
        };
        // Runs after the defaults, so a test can override the thread count, body limit or trusted
        // proxies.
        if (tweak)
            tweak(http);
        front = std::make_unique<HttpFrontEnd>(*service, http);
        // Port 0 lets the system pick a free port, and bind returns it. The public base is set
        // before listen so that links carry the real port.
        port = front->bind("127.0.0.1", 0);
        service->setPublicBase("http://127.0.0.1:" + std::to_string(port));
        thread = std::thread([this] { front->listen(); });
    }
    ~RunningServer() {
        // Ends listen() on the background thread; the join check lets a test stop and join the
        // server itself first.
        front->stop();
        if (thread.joinable()) // a test may have stopped it itself
            thread.join();
    }
    httplib::Client client() const {
        httplib::Client c("127.0.0.1", port);
        c.set_read_timeout(10, 0);
        return c;
    }
    // Posts form fields and returns the deciphered reply text.
    std::string post(const std::string& path, const std::string& body, int* status = nullptr) const {
        auto c = client();
        auto res = c.Post(path.c_str(), body, "application/x-www-form-urlencoded");
        if (!res)
            return "<no reply>";
        if (status)
            *status = res->status;
        return cs::readReply(res->body);
    }
    // The record is built as the client would send it: the password goes through signInCipher, and
    // `table` defaults to "w". Some tests pass a file name in its place.
    std::string signInBody(const std::string& email, const std::string& password, const std::string& table = "w") {
        return cs::field(cs::record(table, email, cs::signInCipher(password), "PC-1", service->config().accountTag));
    }
    // The signed address path of a file below a lesson host, for the first demo student.
    std::string lessonPath(const std::string& kind, const std::string& path) {
        // The first demo account is dereferenced directly, so it must exist in `accounts`.
        const auto student = accounts->account(kDemoAccounts[0].email);
        return "/lessons/" + kind + "/t/" + service->lessonToken(*student, kind, path) + "/" + encodePath(path);
    }
    std::string joinedLog() {
        std::lock_guard lock(logMutex);
        std::string all;
        for (const auto& l : log)
            all += l + "\n";
        return all;
    }

    // Declared first so it is destroyed last, after every store that keeps files inside it.
    // Likewise `front` is destroyed before `service`, and `thread` before both.
    testsupport::TempDir dir;
    std::unique_ptr<CatalogueDb> catalogue;
    std::unique_ptr<AccountStore> accounts;
    std::unique_ptr<SqlGuard> guard;
    std::unique_ptr<Mailer> mailer;
    std::unique_ptr<CourseService> service;
    std::unique_ptr<HttpFrontEnd> front;
    std::thread thread;
    int port = 0;
    std::mutex logMutex;
    std::vector<std::string> log;
};

} // namespace testsupport
