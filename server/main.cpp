// tamvik-course-server: the reference course web service of Tamvik Labs.
//
//   tamvik-course-server --data DIR [--listen 127.0.0.1:PORT] [--demo] [options]
//   tamvik-course-server admin --data DIR COMMAND ...
//   tamvik-course-server --data DIR index-documents
#include "Demo.h"
#include "DocumentIndex.h"
#include "HttpServer.h"
#include "Mailer.h"
#include "Service.h"
#include "Updates.h"
#include "Wire.h"

#include <arpa/inet.h>
#include <pthread.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace tamvik::server;

namespace {

const char* kUsage =
    "usage: tamvik-course-server --data DIR [--listen HOST:PORT] [--demo] [--demo-rows N]\n"
    "           [--build NUMBER] [--public-url URL] [--smtp HOST:PORT] [--mail-from ADDRESS]\n"
    "           [--threads N] [--event-loops N] [--max-hashes N] [--hash-memory-mib N] [--hash-passes N]\n"
    "           [--query-ms N] [--max-rows N] [--sqlite-heap-mib N] [--pdfjs DIR] [--port-file FILE]\n"
    "           [--lesson-link-hours N] [--lesson-link-scheme hmac|nginx-md5] [--unsigned-lessons]\n"
    "           [--tls-cert PEM --tls-key PEM] [--trusted-proxy ADDRESS]... [--no-outbox]\n"
    "       tamvik-course-server admin --data DIR add-account EMAIL PASSWORD [--expires YYYY-MM-DD] [--inactive]\n"
    "       tamvik-course-server admin --data DIR set-password EMAIL PASSWORD\n"
    "       tamvik-course-server admin --data DIR set-expiry EMAIL YYYY-MM-DD\n"
    "       tamvik-course-server admin --data DIR set-active EMAIL yes|no\n"
    "       tamvik-course-server admin --data DIR import-csv FILE\n"
    "       tamvik-course-server admin --data DIR add-lesson NAME PATH [--document-password PW]\n"
    "       tamvik-course-server admin --data DIR publish-setup FILE\n"
    "       tamvik-course-server --data DIR index-documents   (also: admin --data DIR index-documents)\n"
    "A lesson's PATH lies below its kind's folder: DIR/lessons/pdf/, DIR/lessons/video/ or DIR/lessons/web/.\n"
    "A PASSWORD of - is read from standard input.\n"
    "index-documents reads the text of every PDF lesson into the document index (exit status 3 when\n"
    "some documents could not be read; they are named and left out).\n";

[[noreturn]] void fail(const std::string& message) {
    std::cerr << "tamvik-course-server: " << message << std::endl;
    std::exit(1);
}

struct Args {
    std::map<std::string, std::string> options;
    std::vector<std::string> positional;
    bool has(const std::string& k) const { return options.count(k) != 0; }
    std::string get(const std::string& k, const std::string& d = {}) const {
        auto it = options.find(k);
        return it == options.end() ? d : it->second;
    }
    long long number(const std::string& k, long long d, long long min, long long max) const {
        if (!has(k))
            return d;
        char* end = nullptr;
        const std::string v = get(k);
        const long long n = std::strtoll(v.c_str(), &end, 10);
        if (v.empty() || *end || n < min || n > max)
            fail("--" + k + " needs a number from " + std::to_string(min) + " to " + std::to_string(max));
        return n;
    }
};

const std::vector<std::string> kServeOptions = {
    "data", "listen", "demo", "demo-rows", "build", "public-url", "smtp", "mail-from", "threads", "event-loops",
    "max-hashes", "hash-memory-mib", "hash-passes", "query-ms", "max-rows", "sqlite-heap-mib", "pdfjs", "port-file", "help",
    "lesson-link-hours", "lesson-link-scheme", "unsigned-lessons", "tls-cert", "tls-key", "trusted-proxy",
    "no-outbox"};
const std::vector<std::string> kAdminOptions = {"data", "expires", "inactive", "document-password"};

Args parse(int argc, char** argv, int first, const std::vector<std::string>& known) {
    static const std::vector<std::string> flags = {"demo", "inactive", "help", "unsigned-lessons", "no-outbox"};
    Args a;
    for (int i = first; i < argc; ++i) {
        std::string s = argv[i];
        if (s.rfind("--", 0) == 0) {
            std::string key = s.substr(2);
            const size_t eq = key.find('=');
            const std::string name = key.substr(0, eq);
            if (std::find(known.begin(), known.end(), name) == known.end())
                fail("unknown option --" + name + "\n" + kUsage);
            if (name == "trusted-proxy") { // repeatable
                const std::string v = eq != std::string::npos ? key.substr(eq + 1) : (i + 1 < argc ? argv[++i] : "");
                if (v.empty())
                    fail("--trusted-proxy needs an address\n" + std::string(kUsage));
                a.options[name] += (a.options[name].empty() ? "" : ",") + v;
            } else if (eq != std::string::npos) {
                a.options[key.substr(0, eq)] = key.substr(eq + 1);
            } else if (std::find(flags.begin(), flags.end(), key) != flags.end()) {
                a.options[key] = "1";
            } else {
                if (i + 1 >= argc)
                    fail("--" + key + " needs a value\n" + kUsage);
                a.options[key] = argv[++i];
            }
        } else {
            a.positional.push_back(s);
        }
    }
    return a;
}

void checkDataDir(const std::string& dir, bool create) {
    if (dir.empty())
        fail(std::string("--data DIR is required\n") + kUsage);
    std::error_code ec;
    if (create)
        fs::create_directories(dir, ec);
    if (!fs::is_directory(dir, ec))
        fail("data folder " + dir + " does not exist or is not a folder");
    if (access(dir.c_str(), R_OK | W_OK | X_OK) != 0)
        fail("data folder " + dir + " is not readable and writable: " + std::strerror(errno));
}

void logLine(const std::string& line) { std::cerr << line << std::endl; }

// Builds the document index of every PDF lesson. Returns the exit status.
int indexCommand(const std::string& dir) {
    const std::string tool = PdfTextTool::find();
    if (tool.empty())
        fail("index-documents needs tamvik-pdftext (beside this program, on PATH or in $TAMVIK_PDFTEXT)");
    try {
        CatalogueDb catalogue((fs::path(dir) / "catalogue.db").string(), true);
        AccountStore accounts((fs::path(dir) / "accounts.db").string());
        const IndexSummary s = indexDocuments(dir, catalogue, accounts, PdfTextTool(tool), logLine);
        return s.skipped.empty() ? 0 : 3;
    } catch (const std::exception& e) {
        fail(e.what());
    }
}

// A password the client can send: the sign-in cipher carries code units below a limit only.
std::string readPassword(const std::string& arg) {
    std::string line = arg;
    if (arg == "-")
        std::getline(std::cin, line);
    if (const auto bad = firstCharacterSignInCannotCarry(line)) {
        char code[16];
        std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(*bad));
        char limit[16];
        std::snprintf(limit, sizeof limit, "U+%04X", static_cast<unsigned>(signInCarryLimit()));
        fail(std::string("the password holds ") + code +
             ", which the client's sign-in cannot send: use only characters below " + limit +
             " (such as Latin, Greek, Cyrillic, Hebrew or Arabic letters, digits and signs)");
    }
    return line;
}

int admin(int argc, char** argv) {
    umask(077);
    const Args a = parse(argc, argv, 2, kAdminOptions);
    const std::string dir = a.get("data");
    checkDataDir(dir, false);
    if (a.positional.empty())
        fail(std::string("admin needs a command\n") + kUsage);
    const std::string cmd = a.positional[0];
    auto need = [&](size_t n) {
        if (a.positional.size() != n + 1)
            fail("admin " + cmd + " needs " + std::to_string(n) + " argument(s)\n" + kUsage);
    };
    if (cmd == "index-documents") {
        need(0);
        return indexCommand(dir);
    }
    try {
        if (cmd == "import-csv") {
            need(1);
            CatalogueDb catalogue((fs::path(dir) / "catalogue.db").string(), true);
            const auto n = catalogue.importCsv(a.positional[1]);
            std::cout << "imported " << n << " catalogue rows\n"
                      << "(index-documents makes the text of their PDF lessons searchable)" << std::endl;
            return 0;
        }
        if (cmd == "publish-setup") {
            need(1);
            const PublishedSetup p = publishSetup(dir, a.positional[1]);
            if (p.keyCreated)
                std::cout << "new signing key in " << (fs::path(dir) / kSigningKeyFileName).string() << std::endl;
            std::cout << "setup published as " << p.setup.string() << ", signature " << p.signature.string() << "\n"
                      << "public key (TAMVIK_UPDATE_PUBLIC_KEY): " << p.publicKeyHex << std::endl;
            return 0;
        }
        AccountStore accounts((fs::path(dir) / "accounts.db").string());
        if (cmd == "add-account") {
            need(2);
            int64_t expires = accounts.now() + 365 * 86400;
            if (a.has("expires") && !parseDate(a.get("expires"), expires))
                fail("--expires needs a date YYYY-MM-DD");
            accounts.addAccount(a.positional[1], readPassword(a.positional[2]), expires, !a.has("inactive"));
            std::cout << "account " << a.positional[1] << " added" << std::endl;
        } else if (cmd == "set-password") {
            need(2);
            accounts.setPassword(a.positional[1], readPassword(a.positional[2]));
            std::cout << "password of " << a.positional[1] << " set" << std::endl;
        } else if (cmd == "set-expiry") {
            need(2);
            int64_t expires = 0;
            if (!parseDate(a.positional[2], expires))
                fail("set-expiry needs a date YYYY-MM-DD");
            accounts.setExpiry(a.positional[1], expires);
            std::cout << "expiry of " << a.positional[1] << " set" << std::endl;
        } else if (cmd == "add-lesson") {
            need(2);
            if (lessonKindFolder(a.positional[1]).empty())
                fail("a lesson name contains .pdf, .mp4 or .tl");
            const fs::path file = fs::path(dir) / lessonKindFolder(a.positional[1]) / a.positional[2];
            if (a.positional[2].find("..") != std::string::npos || !fs::is_regular_file(file))
                fail("no lesson file " + file.string());
            const std::string pw = a.get("document-password");
            // The password travels inside the client's "[@]" reply text, which drops backslashes.
            for (unsigned char c : pw)
                if (c < 32 || c > 126 || c == '\\' || c == '"' || c == '[' || c == ']')
                    fail("a document password is printable ASCII without \\ \" [ ]");
            accounts.putLesson({a.positional[1], a.positional[2], pw});
            std::cout << "lesson " << a.positional[1] << " added" << std::endl;
            if (lessonKindFolder(a.positional[1]) == "lessons/pdf/")
                std::cout << "(index-documents makes its text searchable)" << std::endl;
        } else if (cmd == "set-active") {
            need(2);
            accounts.setActive(a.positional[1], a.positional[2] == "yes");
            std::cout << a.positional[1] << (a.positional[2] == "yes" ? " activated" : " deactivated") << std::endl;
        } else {
            fail("unknown admin command " + cmd + "\n" + kUsage);
        }
    } catch (const std::exception& e) {
        fail(e.what());
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]) == "admin")
        return admin(argc, argv);
    // Everything the service creates holds secrets or paid content: owner only.
    umask(077);
    const Args a = parse(argc, argv, 1, kServeOptions);
    if (a.has("help")) {
        std::cout << kUsage;
        return 0;
    }
    if (a.positional.size() == 1 && a.positional[0] == "index-documents") {
        checkDataDir(a.get("data"), false);
        return indexCommand(a.get("data"));
    }
    if (!a.positional.empty())
        fail("unexpected argument " + a.positional[0] + "\n" + kUsage);
    const std::string dir = a.get("data");
    checkDataDir(dir, a.has("demo"));

    // Listen address.
    const std::string listen = a.get("listen", "127.0.0.1:8787");
    const size_t colon = listen.rfind(':');
    if (colon == std::string::npos || colon == 0)
        fail("bad --listen " + listen + ": expected HOST:PORT, for example 127.0.0.1:8787");
    std::string host = listen.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (host == "localhost")
        host = "127.0.0.1";
    const std::string portText = listen.substr(colon + 1);
    char* end = nullptr;
    const long port = std::strtol(portText.c_str(), &end, 10);
    if (portText.empty() || *end || port < 0 || port > 65535)
        fail("bad port in --listen " + listen + ": expected 0..65535");

    // Block the stop signals in every thread; one thread waits for them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGUSR1); // wakes the waiter at the end
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    std::atomic<HttpFrontEnd*> serving{nullptr};
    std::atomic<bool> stopping{false};
    std::atomic<bool> listenEnded{false};
    std::thread waiter([&serving, &stopping, &listenEnded, stopSignals] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        if (sig == SIGUSR1)
            return;
        stopping = true;
        std::cerr << "tamvik-course-server: " << (sig == SIGINT ? "SIGINT" : "SIGTERM") << ", stopping" << std::endl;
        if (HttpFrontEnd* f = serving.load()) {
            // A stop asked for before the listener runs would be lost: wait for it to run.
            while (!f->running() && !listenEnded)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            f->stop();
        } else { // still setting up: nothing to finish
            std::cerr << "tamvik-course-server: stopped before serving" << std::endl;
            std::_Exit(1);
        }
    });
    struct Joiner {
        std::thread& t;
        std::atomic<bool>& stopping;
        ~Joiner() {
            if (!t.joinable())
                return;
            if (!stopping)
                pthread_kill(t.native_handle(), SIGUSR1);
            t.join();
        }
    } joiner{waiter, stopping};

    setSqliteHeapLimit(static_cast<int64_t>(a.number("sqlite-heap-mib", 512, 16, 65536)) * 1024 * 1024);

    const fs::path data = dir;
    try {
        HashCost cost;
        cost.memoryBytes = static_cast<size_t>(a.number("hash-memory-mib", 19, 1, 4096)) * 1024 * 1024;
        cost.passes = static_cast<unsigned long long>(a.number("hash-passes", 2, 1, 100));
        const int maxHashes = static_cast<int>(a.number("max-hashes", 2, 1, 64));
        CatalogueDb catalogue((data / "catalogue.db").string(), true);
        AccountStore accounts((data / "accounts.db").string(), cost, maxHashes);

        ServiceConfig cfg;
        cfg.dataDir = dir;
        cfg.buildNumber = a.get("build", cfg.buildNumber);
        cfg.lessonLinkSeconds = a.number("lesson-link-hours", 6, 1, 24 * 366) * 3600;
        const std::string scheme = a.get("lesson-link-scheme", "hmac");
        if (scheme != "hmac" && scheme != "nginx-md5")
            fail("--lesson-link-scheme is hmac or nginx-md5");
        cfg.lessonLinkScheme = scheme == "hmac" ? LessonLinks::Scheme::Hmac : LessonLinks::Scheme::NginxMd5;
        if (a.has("unsigned-lessons")) {
            if (host != "127.0.0.1" && host != "::1")
                fail("--unsigned-lessons serves paid lesson files to anyone: only on a loopback address");
            cfg.unsignedLessons = true;
        }
        if (cfg.buildNumber.find("20") == std::string::npos ||
            cfg.buildNumber.find_first_not_of("0123456789") != std::string::npos)
            fail("--build needs a decimal build number containing 20, such as 20250414");

        if (a.has("demo")) {
            // Empty means no rows and no accounts: a demo set-up that failed half-way is redone.
            if (catalogue.rowCount() == 0 && accounts.accountCount() == 0) {
                DemoOptions d;
                d.pdfjsDir = a.get("pdfjs");
                d.buildNumber = cfg.buildNumber;
                d.log = [](const std::string& l) { std::cerr << l << std::endl; };
                fillDemo(dir, catalogue, accounts, d);
            } else {
                std::cerr << "demo: " << dir << " holds data already; keeping it" << std::endl;
                // The viewer page follows what is installed now (pdf.js may have come since).
                installPdfViewer(dir, a.get("pdfjs"), [](const std::string& l) { std::cerr << l << std::endl; });
            }
        }
        if (a.has("demo")) {
            // The demo's documents are searchable from the start.
            const std::string tool = PdfTextTool::find();
            if (tool.empty())
                std::cerr << "demo: NOTE: tamvik-pdftext not found: the document index is not built" << std::endl;
            else
                indexDocuments(dir, catalogue, accounts, PdfTextTool(tool), logLine);
        }
        if (a.has("demo-rows")) {
            const auto rows = a.number("demo-rows", 0, 0, 10000000);
            fillLargeCatalogue(catalogue, rows);
            std::cerr << "catalogue: " << catalogue.rowCount() << " rows" << std::endl;
        }

        QueryLimits limits;
        limits.budgetMs = static_cast<int>(a.number("query-ms", limits.budgetMs, 10, 60000));
        limits.maxRows = static_cast<size_t>(a.number("max-rows", static_cast<long long>(limits.maxRows), 1, 10000000));
        SqlGuard guard((data / "catalogue.db").string(), limits);
        // The outbox keeps every mail (live reset tokens among them) for a day at most; with a
        // relay it can be left out entirely.
        if (a.has("no-outbox") && a.get("smtp").empty())
            fail("--no-outbox needs --smtp HOST:PORT: without a relay the outbox is where mails go");
        const std::string outbox = (data / "outbox").string();
        Mailer mailer(a.has("no-outbox") ? std::string() : outbox, a.get("mail-from", "no-reply@tamviklabs.example"),
                      a.get("smtp"));
        mailer.keepOutboxClean(outbox, std::chrono::hours(24), std::chrono::hours(1),
                               [](const std::string& l) { std::cerr << "tamvik-course-server: " << l << std::endl; });

        HttpOptions http;
        http.dataDir = dir;
        http.threads = static_cast<size_t>(a.number("threads", 64, 1, 1024));
        http.eventLoops = static_cast<unsigned>(a.number("event-loops", http.eventLoops, 1, 64));
        if (a.has("tls-cert") != a.has("tls-key"))
            fail("--tls-cert and --tls-key go together");
        if (a.has("tls-cert")) {
            auto slurp = [](const std::string& file) {
                std::ifstream in(file, std::ios::binary);
                if (!in)
                    fail("cannot read " + file);
                return std::string(std::istreambuf_iterator<char>(in), {});
            };
            http.tlsCertPem = slurp(a.get("tls-cert"));
            http.tlsKeyPem = slurp(a.get("tls-key"));
            if (http.tlsCertPem.find("-----BEGIN") == std::string::npos ||
                http.tlsKeyPem.find("-----BEGIN") == std::string::npos)
                fail("--tls-cert and --tls-key need PEM files");
        }
        if (a.has("trusted-proxy")) {
            std::stringstream list(a.get("trusted-proxy"));
            for (std::string item; std::getline(list, item, ',');) {
                in6_addr probe{};
                if (inet_pton(AF_INET, item.c_str(), &probe) != 1 && inet_pton(AF_INET6, item.c_str(), &probe) != 1)
                    fail("--trusted-proxy needs a numeric IP address, not " + item);
                http.trustedProxies.push_back(item);
            }
        }
        // Bind first to learn the real port (port 0 picks one); the bootstrap pages give it.
        CourseService service(cfg, catalogue, guard, accounts, &mailer);
        auto front = std::make_unique<HttpFrontEnd>(service, http);
        int boundPort = 0;
        try {
            boundPort = front->bind(host, static_cast<int>(port));
        } catch (const std::exception& e) {
            fail(e.what());
        }
        const std::string hostPart = host.find(':') != std::string::npos ? "[" + host + "]" : host;
        cfg.publicBase = a.get("public-url", std::string(http.tlsCertPem.empty() ? "http" : "https") + "://" + hostPart +
                                                   ":" + std::to_string(boundPort));
        while (!cfg.publicBase.empty() && cfg.publicBase.back() == '/')
            cfg.publicBase.pop_back();
        service.setPublicBase(cfg.publicBase);

        // From here a stop signal stops the listener (the port file tells others it is up).
        serving = front.get();
        if (a.has("port-file")) {
            std::ofstream pf(a.get("port-file"));
            pf << boundPort << "\n";
        }
        std::cout << "tamvik-course-server: listening on " << cfg.publicBase << " (data " << dir << ", "
                  << catalogue.rowCount() << " catalogue rows, published build " << cfg.buildNumber << ")\n"
                  << "  bootstrap pages: " << cfg.publicBase << kBootstrapPaths[0] << "  " << cfg.publicBase
                  << kBootstrapPaths[1] << "  " << cfg.publicBase << kBootstrapPaths[2] << "\n";
        if (a.has("demo")) {
            std::cout << "  demo accounts:\n";
            for (const auto& acc : kDemoAccounts)
                std::cout << "    " << acc.email << "  password " << acc.password << "  (" << acc.state << ")\n";
        }
        std::cout << std::flush;

        const bool ok = front->listen();
        listenEnded = true;
        serving = nullptr;
        if (stopping)
            waiter.join(); // it may still be inside stop(): finish before the listener goes
        if (!ok && !stopping) {
            std::cerr << "tamvik-course-server: the listener failed" << std::endl;
            return 1;
        }
        std::cerr << "tamvik-course-server: stopped" << std::endl;
        return 0;
    } catch (const std::exception& e) {
        fail(e.what());
    }
}
