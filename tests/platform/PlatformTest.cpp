/*
 * Tests the platform helpers: removing temporary download logs, the data and cache folders, ending
 * processes by executable name, and trimming memory. The process tests copy the SLEEPER_PATH
 * helper under names that carry the test's pid, fork and exec those copies, and wait until the
 * process list shows each pid running its copy before acting. They then check which children
 * ended, and how. A Reaper kills and reaps whatever children it lists when the test ends.
 */
#include "Platform.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace tamvik::platform;

#ifndef SLEEPER_PATH
#error "SLEEPER_PATH must name the helper executable"
#endif

namespace {

// A failed ASSERT here returns only from touch, so the calling test goes on without the file.
void touch(const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
}

pid_t spawn(const QString& exe) {
    const QByteArray path = QFile::encodeName(exe);
    // In the child, exec replaces the test image; if exec fails, _exit(127) ends the child without
    // running the test's exit handlers.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl(path.constData(), path.constData(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

// Waits for a child to end; returns its wait status, or -1 when it is still running.
int waitFor(pid_t pid, int ms) {
    int status = 0;
    // Polls every 10 ms, so 5000 ms gives 500 checks; an ms below 10 gives no check at all and
    // returns -1.
    for (int i = 0; i < ms / 10; ++i) {
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

// Whether pid is listed and already runs exe (not the forked test image before exec).
bool runs(pid_t pid, const QString& exe) {
    // Returns at the first entry with this pid. A pid still showing the forked test image gives
    // false, as does an unlisted pid.
    for (const auto& p : userProcesses())
        if (p.pid == pid)
            return p.executable == exe;
    return false;
}

void waitUntilRunning(pid_t pid, const QString& exe) {
    // Up to 500 tries of 10 ms, about five seconds.
    for (int i = 0; i < 500 && !runs(pid, exe); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(runs(pid, exe));
}

// Kills the listed children when a test ends, whatever happened.
struct Reaper {
    std::vector<pid_t> pids;
    ~Reaper() {
        for (pid_t p : pids) {
            ::kill(p, SIGKILL);
            ::waitpid(p, nullptr, 0);
        }
    }
};

} // namespace

TEST(TempDownloads, OnlyTenDigitLogFilesDirectlyInTheFolderGo) {
    const struct {
        const char* name;
        bool ours;
    } cases[] = {
        {"1234567890.log", true},   {"0000000000.log", true},  {"123456789.log", false},
        {"12345678901.log", false}, {"1234567890.LOG", false}, {"tamvik.log", false},
        {"1234567890.log.bak", false}, {"x1234567890.log", false}, {"12345abcde.log", false},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        EXPECT_EQ(isTempDownloadName(c.name), c.ours) << c.name;
        touch(dir.filePath(c.name));
    }
    QDir(dir.path()).mkdir("sub");
    touch(dir.filePath("sub/1234567890.log"));
    QDir(dir.path()).mkdir("9999999999.log");  // a folder with our name survives

    // Only the two ten-digit .log files directly in the folder count. The file in sub and the
    // folder named like a log are left alone.
    EXPECT_EQ(deleteTempDownloads(dir.path()), 2);
    for (const auto& c : cases)
        EXPECT_EQ(QFile::exists(dir.filePath(c.name)), !c.ours) << c.name;
    EXPECT_TRUE(QFile::exists(dir.filePath("sub/1234567890.log")));
    EXPECT_TRUE(QDir(dir.filePath("9999999999.log")).exists());
}

TEST(TempDownloads, NoFolderDeletesNothing) {
    QTemporaryDir dir;
    touch(dir.filePath("1234567890.log"));
    const QString previous = QDir::currentPath();
    // With the temporary folder as the current directory, an empty path that fell back to it would
    // delete the file checked below.
    QDir::setCurrent(dir.path());
    EXPECT_EQ(deleteTempDownloads(QString()), 0);
    QDir::setCurrent(previous);
    EXPECT_TRUE(QFile::exists(dir.filePath("1234567890.log")));
    EXPECT_EQ(deleteTempDownloads(dir.filePath("missing")), 0);
}

TEST(Folders, AreCreatedAndDistinct) {
    const QString data = dataFolder();
    const QString cache = cacheFolder();
    ASSERT_FALSE(data.isEmpty());
    ASSERT_FALSE(cache.isEmpty());
    EXPECT_TRUE(QDir(data).exists());
    EXPECT_TRUE(QDir(cache).exists());
    EXPECT_NE(data, cache);
}

TEST(KillTask, EndsEveryCopyOfTheNamedExecutableAndNothingElse) {
    QTemporaryDir dir;
    // The test's pid in the name keeps parallel runs from matching each other's processes.
    const QString unique = QStringLiteral("tamvik-sleeper-%1").arg(::getpid());
    const QString target = dir.filePath(unique);
    const QString bystander = dir.filePath(unique + "-other");
    ASSERT_TRUE(QFile::copy(SLEEPER_PATH, target));
    ASSERT_TRUE(QFile::copy(SLEEPER_PATH, bystander));
    QFile::setPermissions(target, QFile::ReadOwner | QFile::ExeOwner);
    QFile::setPermissions(bystander, QFile::ReadOwner | QFile::ExeOwner);

    const pid_t a = spawn(target);
    const pid_t b = spawn(target);
    const pid_t c = spawn(bystander);
    // Only the bystander is listed, because a and b are expected to be killed and then reaped by
    // waitFor below.
    Reaper reaper{{c}};
    waitUntilRunning(a, target);
    waitUntilRunning(b, target);
    waitUntilRunning(c, bystander);

    // Upper case works too: names are compared ignoring case.
    EXPECT_NE(KillTask(unique.toUpper()), 0);
    for (pid_t pid : {a, b}) {
        const int status = waitFor(pid, 5000);
        ASSERT_NE(status, -1) << "copy still running";
        // Ended by a signal rather than by exiting on its own.
        EXPECT_TRUE(WIFSIGNALED(status));
    }
    // The bystander must still be running after 200 ms.
    EXPECT_EQ(waitFor(c, 200), -1) << "a process of another name was terminated";
}

TEST(KillTask, FullPathMatchesAndNothingMatchedGivesZero) {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("tamvik-sleeper-path-%1").arg(::getpid()));
    ASSERT_TRUE(QFile::copy(SLEEPER_PATH, target));
    QFile::setPermissions(target, QFile::ReadOwner | QFile::ExeOwner);
    const pid_t a = spawn(target);
    Reaper reaper{{a}};
    waitUntilRunning(a, target);
    EXPECT_NE(KillTask(target), 0);
    EXPECT_NE(waitFor(a, 5000), -1);
    EXPECT_EQ(KillTask(QStringLiteral("no-such-program-%1").arg(::getpid())), 0);
}

TEST(Memory, TrimDoesNotDisturbTheHeap) {
    // A thousand 4 KiB blocks are allocated and freed first, so the heap has free memory for the
    // trim to act on.
    std::vector<std::unique_ptr<char[]>> blocks;
    for (int i = 0; i < 1000; ++i)
        blocks.emplace_back(new char[4096]);
    blocks.clear();
    trimWorkingSet();
    auto p = std::make_unique<int>(42);
    EXPECT_EQ(*p, 42);
}
