/*
 * Indexes PDF lessons by running an external text tool in a child process and storing each
 * document's page text in the catalogue. indexDocuments takes the catalogue's PDF lesson names and
 * resolves each one to a file and password, through the account store's lesson record or a default
 * path. It then calls PdfTextTool::extract and replaces that lesson's page rows. extract passes
 * the password on the child's standard input and reads standard output and error under a deadline
 * and a size cap, then reaps the child; parsePdfText turns the line-based output into pages. A
 * lesson that fails has its rows cleared.
 */
#include "DocumentIndex.h"

#include "Service.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace tamvik::server {

// Reads tab-separated lines: "pages" then N sets the page count and marks the header as seen,
// "error" then PAGE and REASON records a page error, a numeric key is a page's text, and a bare
// "end" line stops reading. For example, "pages\t2\n1\tHello\n3\tX\nend\n" yields the single page
// (1, "Hello"), because 3 is above the count of 2.
ExtractedText parsePdfText(std::string_view output) {
    ExtractedText r;
    bool header = false, end = false;
    size_t pos = 0;
    while (pos < output.size()) {
        size_t nl = output.find('\n', pos);
        if (nl == std::string_view::npos)
            break; // a last line without its line end was cut off
        const std::string_view line = output.substr(pos, nl - pos);
        pos = nl + 1;
        const size_t tab = line.find('\t');
        const std::string_view key = line.substr(0, tab);
        const std::string_view rest = tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1);
        if (line == "end") {
            end = true;
            break;
        }
        if (key == "pages") {
            r.pageCount = std::atoi(std::string(rest).c_str());
            header = true;
        } else if (key == "error") {
            const size_t t2 = rest.find('\t');
            r.pageErrors.push_back("page " + std::string(rest.substr(0, t2)) + ": " +
                                   (t2 == std::string_view::npos ? std::string("unreadable")
                                                                 : std::string(rest.substr(t2 + 1))));
        } else if (header && !key.empty() && key.find_first_not_of("0123456789") == std::string_view::npos &&
                   key.size() < 10) {
            // Keys of at most nine digits keep atoi within int range; page lines before the
            // header, outside 1..pageCount, or with empty text are dropped.
            const int page = std::atoi(std::string(key).c_str());
            if (page < 1 || page > r.pageCount || rest.empty())
                continue;
            r.pages.push_back({page, std::string(rest)});
        }
    }
    // Without both the header and the end line, pages already read are discarded, so a truncated
    // run never stores part of a document.
    if (!header || !end) {
        r.ok = false;
        r.error = "the text tool's output was cut off";
        r.pages.clear();
        return r;
    }
    r.ok = true;
    return r;
}

PdfTextTool::PdfTextTool(std::string exe, int timeoutSeconds) : exe_(std::move(exe)), timeoutSeconds_(timeoutSeconds) {}

std::string PdfTextTool::find() {
    if (const char* env = std::getenv("TAMVIK_PDFTEXT"); env && *env)
        return env;
    std::error_code ec;
    // If /proc/self/exe cannot be read, the lookup beside the program is skipped and the search
    // goes on to PATH.
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const fs::path beside = self.parent_path() / "tamvik-pdftext";
        if (access(beside.c_str(), X_OK) == 0)
            return beside.string();
    }
    if (const char* path = std::getenv("PATH")) {
        std::stringstream dirs(path);
        for (std::string d; std::getline(dirs, d, ':');) {
            // Empty PATH entries are skipped instead of being taken as the current directory.
            if (d.empty())
                continue;
            const fs::path p = fs::path(d) / "tamvik-pdftext";
            if (access(p.c_str(), X_OK) == 0)
                return p.string();
        }
    }
    return {};
}

namespace {

// Output of one document beyond this is refused (a page is cut at 1 MiB by the tool).
constexpr size_t kMaxOutputBytes = 512u * 1024u * 1024u;

// Resetting to -1 lets cleanup run more than once on the same array and lets the read loop's >= 0
// tests see the stream as closed.
void closeFd(int& fd) {
    if (fd >= 0)
        close(fd);
    fd = -1;
}

} // namespace

ExtractedText PdfTextTool::extract(const std::string& file, const std::string& password) const {
    ExtractedText failed;
    auto fail = [&](std::string why) {
        failed.ok = false;
        failed.error = std::move(why);
        return failed;
    };
    // The tool reads the password as one line from stdin, so a line break would split it.
    if (password.find('\n') != std::string::npos)
        return fail("the document password holds a line break");
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    // Every pipe end is close-on-exec; the child keeps only the copies that dup2 places on 0, 1
    // and 2, because dup2 clears that flag on its target.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        for (int* p : {in, out, err}) {
            closeFd(p[0]);
            closeFd(p[1]);
        }
        return fail(std::string("cannot start the text tool: ") + std::strerror(errno));
    }
    // The password goes into the pipe before the tool starts: nothing can block or break.
    const std::string line = password + "\n";
    const bool written = write(in[1], line.data(), line.size()) == static_cast<ssize_t>(line.size());
    // Closing the write end gives the tool end-of-file right after the password line.
    closeFd(in[1]);
    if (!written) {
        for (int* p : {in, out, err}) {
            closeFd(p[0]);
            closeFd(p[1]);
        }
        return fail("cannot hand the password to the text tool");
    }
    // argv is built before fork so the child needs no allocation before exec.
    std::vector<std::string> args = {exe_, file, "--password-stdin"};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        for (int* p : {in, out, err}) {
            closeFd(p[0]);
            closeFd(p[1]);
        }
        return fail(std::string("cannot start the text tool: ") + std::strerror(errno));
    }
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        sigset_t none;
        sigemptyset(&none);
        // The signal mask and ignored dispositions survive exec, so the child restores an empty
        // mask and the default SIGPIPE before running the tool.
        sigprocmask(SIG_SETMASK, &none, nullptr);
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigaction(SIGPIPE, &dfl, nullptr);
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        execv(argv[0], argv.data());
        // Exit code 127 marks a failed exec; the parent reports it as "cannot run the text tool".
        _exit(127);
    }
    // The parent drops the child's ends so that its reads see end-of-file once the tool exits.
    closeFd(in[0]);
    closeFd(out[1]);
    closeFd(err[1]);

    std::string output, errors;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds_);
    std::string problem;
    char buf[65536];
    // Both pipes are drained together until each reaches end-of-file, so the tool cannot stall on
    // a full stderr pipe while stdout is being read.
    while (out[0] >= 0 || err[0] >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            problem = "the text tool took longer than " + std::to_string(timeoutSeconds_) + " s";
            break;
        }
        pollfd fds[2];
        int n = 0;
        for (int fd : {out[0], err[0]})
            if (fd >= 0)
                fds[n++] = {fd, POLLIN, 0};
        // The wait is capped at one second or the time left, so the deadline is checked again at
        // least once a second.
        const int ready = poll(fds, static_cast<nfds_t>(n), static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (ready < 0 && errno != EINTR) {
            problem = std::string("reading the text tool failed: ") + std::strerror(errno);
            break;
        }
        for (int k = 0; k < n; ++k) {
            if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t got = read(fds[k].fd, buf, sizeof buf);
            const bool isOut = fds[k].fd == out[0];
            // A read of zero means end-of-file, and that stream is then closed and left out of the
            // next poll; stderr stops being collected once it holds 4096 bytes.
            if (got <= 0) {
                if (got < 0 && (errno == EINTR || errno == EAGAIN))
                    continue;
                closeFd(isOut ? out[0] : err[0]);
                continue;
            }
            if (isOut)
                output.append(buf, static_cast<size_t>(got));
            else if (errors.size() < 4096)
                errors.append(buf, static_cast<size_t>(got));
        }
        // The 512 MiB cap is reported in MiB by shifting right by 20 bits, which gives "512".
        if (output.size() > kMaxOutputBytes) {
            problem = "the document's text is larger than " + std::to_string(kMaxOutputBytes >> 20) + " MiB";
            break;
        }
    }
    closeFd(out[0]);
    closeFd(err[0]);
    // A tool that closed its output but does not end is stopped at the deadline too.
    int status = 0;
    // With a problem set, the child is killed and waited for with blocking calls. Otherwise
    // WNOHANG polls every 5 ms until the deadline, which sets the problem, and the next pass kills
    // the child.
    for (;;) {
        if (!problem.empty())
            kill(pid, SIGKILL);
        const pid_t r = waitpid(pid, &status, problem.empty() ? WNOHANG : 0);
        if (r == pid || (r < 0 && errno != EINTR))
            break;
        if (r == 0) {
            if (std::chrono::steady_clock::now() >= deadline)
                problem = "the text tool took longer than " + std::to_string(timeoutSeconds_) + " s";
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    if (!problem.empty())
        return fail(problem);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
        return fail("cannot run the text tool " + exe_);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        // The tool's own reason ("FILE: not a PDF or damaged"), without the file name.
        std::string reason = errors;
        // Example: stderr "a.pdf: not a PDF or damaged\n" loses its trailing newline, keeps its
        // last line, and becomes "not a PDF or damaged" after the last ": ".
        while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r'))
            reason.pop_back();
        if (const size_t nl = reason.rfind('\n'); nl != std::string::npos)
            reason = reason.substr(nl + 1);
        if (const size_t at = reason.rfind(": "); at != std::string::npos)
            reason = reason.substr(at + 2);
        if (reason.empty())
            reason = WIFSIGNALED(status) ? "the PDF engine stopped on signal " + std::to_string(WTERMSIG(status))
                                         : "the text tool failed";
        return fail(reason);
    }
    return parsePdfText(output);
}

// Documents are handled one at a time, in the catalogue's order; each failure is recorded in the
// summary, so one bad document does not stop the run.
IndexSummary indexDocuments(const std::string& dataDir, CatalogueDb& catalogue, AccountStore& accounts,
                            const PdfTextTool& tool, const std::function<void(const std::string&)>& log) {
    // A null log is replaced by a no-op, so say can always be called.
    const auto say = log ? log : [](const std::string&) {};
    const auto start = std::chrono::steady_clock::now();
    IndexSummary s;
    const std::vector<std::string> names = catalogue.pdfLessonNames();
    s.documents = static_cast<int>(names.size());
    say("index: " + std::to_string(names.size()) + " PDF lessons in the catalogue");
    int k = 0;
    for (const auto& name : names) {
        ++k;
        const std::string prefix = "index: [" + std::to_string(k) + "/" + std::to_string(names.size()) + "] " + name;
        // An empty page list clears the lesson's earlier rows, so a document that can no longer be
        // read leaves no stale text behind.
        auto skip = [&](const std::string& why) {
            s.skipped.push_back(name + ": " + why);
            catalogue.replaceDocumentPages(name, {});
            say(prefix + ": SKIPPED: " + why);
        };
        // The file as the lesson-address endpoint finds it.
        std::optional<Lesson> lesson = accounts.lesson(name);
        // A name with no account-store record falls back to defaultLessonPath with no password,
        // but only when it holds no '/' and no "..".
        if (!lesson && name.find('/') == std::string::npos && name.find("..") == std::string::npos)
            lesson = Lesson{name, defaultLessonPath(name), ""};
        if (!lesson || lesson->path.find("..") != std::string::npos) {
            skip("no lesson file");
            continue;
        }
        const fs::path file = fs::path(dataDir) / lessonKindFolder(name) / lesson->path;
        std::error_code ec;
        if (!fs::is_regular_file(file, ec)) {
            skip("no lesson file " + file.string());
            continue;
        }
        const ExtractedText text = tool.extract(file.string(), lesson->docPassword);
        if (!text.ok) {
            skip(text.error);
            continue;
        }
        // Only pages that have text are stored, while s.pages counts every page the tool reported.
        catalogue.replaceDocumentPages(name, text.pages);
        ++s.indexed;
        s.pages += text.pageCount;
        s.textPages += static_cast<int64_t>(text.pages.size());
        std::string line = prefix + ": " + std::to_string(text.pageCount) + " pages, " +
                           std::to_string(text.pages.size()) + " with text";
        if (!text.pageErrors.empty())
            line += "; unreadable: " + text.pageErrors.front() +
                    (text.pageErrors.size() > 1 ? " and " + std::to_string(text.pageErrors.size() - 1) + " more" : "");
        say(line);
    }
    // After the loop, rows of lessons missing from names are dropped and the full-text index is
    // optimized.
    catalogue.keepDocumentLessons(names);
    catalogue.optimizeDocumentIndex();
    s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    char secs[32];
    // Seconds are formatted with one decimal for the summary line.
    std::snprintf(secs, sizeof secs, "%.1f", s.seconds);
    std::string summary = "index: " + std::to_string(s.indexed) + " of " + std::to_string(s.documents) +
                          " documents indexed, " + std::to_string(s.pages) + " pages (" +
                          std::to_string(s.textPages) + " with text) in " + secs + " s";
    if (!s.skipped.empty()) {
        summary += "; " + std::to_string(s.skipped.size()) + " skipped:";
        for (const auto& sk : s.skipped)
            summary += "\n  " + sk;
    }
    say(summary);
    return s;
}

} // namespace tamvik::server
