/*
 * Delivers plain-text mails by writing each one as an .eml file into an outbox folder, handing it
 * to an SMTP relay, or both. It also deletes old .eml files from a folder, either on demand or
 * from a background thread. send() builds the headers and body once, names the outbox file under a
 * mutex, writes it, and then calls relay(), which opens a new SmtpSession for each mail and checks
 * every reply code in turn. The cleaner thread sleeps on a condition variable between passes. The
 * destructor sets stopping_ and wakes the thread, so it ends before the members it uses are
 * destroyed.
 */
#include "Mailer.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace tamvik::server {

namespace {

// A CR or LF in a header value would end that header early and turn the rest into further header
// lines, so send() refuses any value that contains either character.
bool headerSafe(const std::string& s) { return s.find_first_of("\r\n") == std::string::npos; }

class SmtpSession {
public:
    // Splits "host:port" at the last colon. Without a colon, the whole string is the host and port
    // 25 is used. Each resolved address is tried in turn until one connects. Every socket gets
    // 10-second send and receive timeouts, so a silent relay makes expect() or say() fail instead
    // of hanging.
    explicit SmtpSession(const std::string& hostPort) {
        const size_t colon = hostPort.rfind(':');
        const std::string host = hostPort.substr(0, colon);
        const std::string port = colon == std::string::npos ? "25" : hostPort.substr(colon + 1);
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* res = nullptr;
        if (getaddrinfo(host.c_str(), port.c_str(), &hints, &res) != 0 || !res)
            throw std::runtime_error("SMTP relay " + hostPort + ": unknown host");
        // The loop stops at the first socket that connects, because fd_ is then no longer
        // negative.
        for (addrinfo* a = res; a && fd_ < 0; a = a->ai_next) {
            fd_ = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
            if (fd_ < 0)
                continue;
            timeval tv{10, 0};
            setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
            // A failed connect closes its socket and resets fd_ to -1. That keeps the loop going,
            // and it tells the check after the loop that nothing connected.
            if (::connect(fd_, a->ai_addr, a->ai_addrlen) != 0) {
                ::close(fd_);
                fd_ = -1;
            }
        }
        // The address list is freed before the throw below, so a failed connection does not leak
        // it.
        freeaddrinfo(res);
        if (fd_ < 0)
            throw std::runtime_error("SMTP relay " + hostPort + ": cannot connect");
    }
    ~SmtpSession() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // Reads one byte at a time up to each LF, so no byte of a later reply is consumed. A line
    // whose fourth character is '-' continues a multi-line reply and is skipped; only the final
    // line's code is compared. A line shorter than three characters, which is what a closed or
    // timed-out socket leaves, counts as a lost connection.
    void expect(int code) {
        // Read one (possibly multi-line) reply.
        for (;;) {
            std::string line;
            char c;
            while (::recv(fd_, &c, 1, 0) == 1) {
                if (c == '\n')
                    break;
                line.push_back(c);
            }
            if (line.size() < 3)
                throw std::runtime_error("SMTP relay closed the connection");
            if (line.size() > 3 && line[3] == '-')
                continue;
            // Example: "250-SIZE" is skipped, then "250 OK" matches 250. "550 no such user"
            // checked against 250 throws, and the exception carries that line.
            if (std::atoi(line.substr(0, 3).c_str()) != code)
                throw std::runtime_error("SMTP relay answered: " + line);
            return;
        }
    }
    // send() may write only part of the buffer, so this loops until every byte is out.
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE.
    void say(const std::string& text) {
        size_t off = 0;
        while (off < text.size()) {
            const ssize_t n = ::send(fd_, text.data() + off, text.size() - off, MSG_NOSIGNAL);
            if (n <= 0)
                throw std::runtime_error("SMTP relay: write failed");
            off += static_cast<size_t>(n);
        }
    }

private:
    int fd_ = -1;
};

} // namespace

// At least one destination is required. The outbox folder is created here, so a folder that cannot
// be created fails at construction rather than on the first mail.
Mailer::Mailer(std::string outboxDir, std::string from, std::string smtpRelay)
    : outbox_(std::move(outboxDir)), from_(std::move(from)), relay_(std::move(smtpRelay)) {
    if (outbox_.empty() && relay_.empty())
        throw std::invalid_argument("mail needs an outbox folder or an SMTP relay");
    if (!outbox_.empty())
        std::filesystem::create_directories(outbox_);
}

// stopping_ is set under cleanerMutex_, so the cleaner cannot miss it between testing its
// predicate and starting to wait. Joining here keeps the thread from touching the mutex or
// condition variable after they are destroyed.
Mailer::~Mailer() {
    {
        std::lock_guard lock(cleanerMutex_);
        stopping_ = true;
    }
    cleanerWake_.notify_all();
    if (cleaner_.joinable())
        cleaner_.join();
}

// Uses error codes instead of exceptions. An empty or missing folder returns 0. A file is removed
// only if it has the .eml extension, is a regular file, and was last written at or before now
// minus maxAge. With maxAge of 24 h, a file written 25 h ago is removed and one written 23 h ago
// stays.
size_t Mailer::deleteOldMails(const std::string& folder, std::chrono::seconds maxAge,
                              const std::function<void(const std::string&)>& log) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec))
        return 0;
    const auto limit = fs::file_time_type::clock::now() - maxAge;
    size_t deleted = 0;
    // An error while iterating stops the loop and is logged once after it. An error on a single
    // file only skips that file.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        std::error_code fileEc;
        if (p.extension() != ".eml" || !it->is_regular_file(fileEc))
            continue;
        const auto written = fs::last_write_time(p, fileEc);
        if (fileEc || written > limit)
            continue;
        if (fs::remove(p, fileEc))
            ++deleted;
        else if (fileEc && log)
            log("outbox: cannot delete " + p.string() + ": " + fileEc.message());
    }
    if (ec && log)
        log("outbox: cannot read " + folder + ": " + ec.message());
    return deleted;
}

// Runs one pass at once on the calling thread, then starts the background thread only if none
// exists yet. A later call runs its own immediate pass, but the periodic passes keep the first
// call's folder, age and period. The log shows whole hours by integer division: 86400 s prints "24
// h", and 1800 s prints "0 h".
void Mailer::keepOutboxClean(const std::string& folder, std::chrono::seconds maxAge, std::chrono::seconds period,
                             std::function<void(const std::string&)> log) {
    auto clean = [folder, maxAge, log] {
        const size_t n = deleteOldMails(folder, maxAge, log);
        if (n > 0 && log)
            log("outbox: deleted " + std::to_string(n) + " mail(s) older than " +
                std::to_string(maxAge.count() / 3600) + " h");
    };
    clean();
    if (cleaner_.joinable())
        return;
    cleaner_ = std::thread([this, clean, period] {
        std::unique_lock lock(cleanerMutex_);
        // wait_for returns true only once stopping_ is set, which ends the loop; a timeout returns
        // false and starts a pass. The lock is released during the pass so the destructor is not
        // held up behind a slow directory scan.
        while (!cleanerWake_.wait_for(lock, period, [this] { return stopping_; })) {
            lock.unlock();
            clean();
            lock.lock();
        }
    });
}

// Only checks that the address contains an '@'. With no outbox, the mail goes only to the relay.
// With both, the file is written first, so a relay failure still leaves the mail on disk while the
// exception reaches the caller.
void Mailer::send(const std::string& to, const std::string& subject, const std::string& body) {
    if (!headerSafe(to) || !headerSafe(subject) || to.find('@') == std::string::npos)
        throw std::runtime_error("not a mail address");
    char date[64];
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    // gmtime_r gives UTC, which is why the offset is fixed at +0000. The same tm value later names
    // the outbox file, so the file name matches the Date header.
    std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", &tm);
    const std::string message = "From: " + from_ + "\r\nTo: " + to + "\r\nSubject: " + subject + "\r\nDate: " + date +
                                "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + body;
    if (outbox_.empty()) {
        relay(to, message);
        return;
    }
    std::string file;
    {
        std::lock_guard lock(mutex_);
        char name[96];
        std::strftime(name, sizeof name, "%Y%m%d-%H%M%S", &tm);
        // serial_ is taken under mutex_, and the process id is added, so names stay distinct when
        // several mails are written in the same second or two processes share the folder. For
        // example, the third mail of a run gets a name like "YYYYMMDD-HHMMSS-3-PID.eml".
        file = outbox_ + "/" + name + "-" + std::to_string(++serial_) + "-" + std::to_string(::getpid()) + ".eml";
    }
    {
        std::ofstream out(file, std::ios::binary);
        out << message;
        if (!out)
            throw std::runtime_error("cannot write " + file);
    }
    if (!relay_.empty())
        relay(to, message);
}

// Each mail uses its own connection, which closes when s goes out of scope. QUIT is sent without
// waiting for its reply. Every earlier command waits for its expected code, so any other answer
// aborts the mail with the relay's line in the exception.
void Mailer::relay(const std::string& to, const std::string& message) {
    SmtpSession s(relay_);
    s.expect(220);
    s.say("HELO tamvik-course-server\r\n");
    s.expect(250);
    s.say("MAIL FROM:<" + from_ + ">\r\n");
    s.expect(250);
    s.say("RCPT TO:<" + to + ">\r\n");
    s.expect(250);
    s.say("DATA\r\n");
    s.expect(354);
    std::string data;
    size_t start = 0;
    // Dot-stuffing: a line that starts with "." gets another one.
    while (start <= message.size()) {
        size_t end = message.find("\r\n", start);
        const std::string line = message.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Example: a body line ".hidden" is sent as "..hidden", so the relay does not read a line
        // made of a lone "." as the end of the data.
        if (!line.empty() && line[0] == '.')
            data.push_back('.');
        data += line + "\r\n";
        if (end == std::string::npos)
            break;
        start = end + 2;
    }
    s.say(data + ".\r\n");
    s.expect(250);
    s.say("QUIT\r\n");
}

} // namespace tamvik::server
