/*
 * Wraps the Linux-specific calls the program needs: folder locations from Qt's standard paths,
 * removal of temporary download files, a /proc scan of the user's own processes, killing processes
 * by executable name, heap trimming and a root check. userProcesses feeds KillTask, which compares
 * each entry's executable with the wanted name. The folder functions create the folder they
 * return.
 */
#include "Platform.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <malloc.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tamvik::platform {

QString applicationTitle() {
    return QStringLiteral("Tamvik Labs I E-Learning & Hardware Troubleshooting - Schematic");
}

namespace {

// Creates the folder with any missing parents and returns its absolute path, whether or not mkpath
// succeeded; an empty path stays empty.
QString ensureFolder(const QString& path) {
    if (path.isEmpty())
        return QString();
    QDir().mkpath(path);
    return QDir(path).absolutePath();
}

QString executableOf(pid_t pid) {
    // Linux marks the exe link of a process whose binary was removed with a trailing " (deleted)",
    // ten characters, which are chopped off. When the link can't be read, the first NUL-separated
    // argument in cmdline serves instead. The result is empty when neither source gives anything.
    QString exe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
    if (exe.endsWith(QLatin1String(" (deleted)")))
        exe.chop(10);
    if (!exe.isEmpty())
        return exe;
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (cmdline.open(QIODevice::ReadOnly))
        return QString::fromLocal8Bit(cmdline.readAll().split('\0').value(0));
    return QString();
}

} // namespace

QString dataFolder() {
    return ensureFolder(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

QString cacheFolder() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    // Without this check, an unknown cache location would yield "/tamviklabs" at the root of the
    // file system.
    if (base.isEmpty())
        return QString();
    return ensureFolder(base + QStringLiteral("/tamviklabs"));
}

bool isTempDownloadName(const QString& fileName) {
    // Built once; "0123456789.log" matches, while nine digits or a ".txt" ending do not.
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{10}\\.log$"));
    return pattern.match(fileName).hasMatch();
}

int deleteTempDownloads(const QString& folder) {
    if (folder.isEmpty())
        return 0;
    int deleted = 0;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QFileInfo& entry : entries) {
        if (isTempDownloadName(entry.fileName()) && QFile::remove(entry.absoluteFilePath()))
            ++deleted;
    }
    return deleted;
}

std::vector<ProcessEntry> userProcesses() {
    std::vector<ProcessEntry> result;
    const uid_t me = ::getuid();
    // Only numeric /proc entries are processes. The owner of /proc/<pid> is the process's user. A
    // process that ends during the scan fails stat and is skipped, as is one with no executable
    // found.
    const QStringList names = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        bool ok = false;
        const pid_t pid = static_cast<pid_t>(name.toInt(&ok));
        if (!ok)
            continue;
        struct stat st {};
        if (::stat(QStringLiteral("/proc/%1").arg(pid).toLocal8Bit().constData(), &st) != 0 || st.st_uid != me)
            continue;
        const QString exe = executableOf(pid);
        if (!exe.isEmpty())
            result.push_back({pid, exe});
    }
    // Directory order is not guaranteed, hence the sort.
    std::sort(result.begin(), result.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
    return result;
}

int KillTask(const QString& exeFileName) {
    const QString wanted = exeFileName.toUpper();
    const pid_t self = ::getpid();
    bool killSelf = false;
    int result = 0;
    for (const ProcessEntry& p : userProcesses()) {
        // Names are compared upper-cased, against both the bare file name and the full path.
        const bool matches = QFileInfo(p.executable).fileName().toUpper() == wanted || p.executable.toUpper() == wanted;
        if (!matches)
            continue;
        if (p.pid == self) {
            killSelf = true;
            continue;
        }
        // Each kill overwrites result, so it reports only the last attempt and stays 0 when no
        // other process matched.
        result = ::kill(p.pid, SIGKILL) == 0 ? 1 : 0;
    }
    // This process, if it matched, ends last. stdio buffers are flushed by hand because _exit
    // skips the usual exit handlers.
    if (killSelf) {
        ::fflush(nullptr);
        ::_exit(0);
    }
    return result;
}

// glibc's malloc_trim with zero padding returns free heap memory to the system.
void trimWorkingSet() { ::malloc_trim(0); }

// Tests the effective user id, so a set-uid root program counts as root.
bool runningAsRoot() { return ::geteuid() == 0; }

} // namespace tamvik::platform
