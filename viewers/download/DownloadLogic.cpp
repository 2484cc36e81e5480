/*
 * Pure helpers for the download screens. They turn byte counts and elapsed time into speeds and
 * status texts, map a local time to a temporary lesson file name, and create that file exclusively
 * with owner-only permissions. They also parse the zoom setting and compose HTTP status phrases.
 * CreateTempFile builds on TempFileName and createExclusive and tries one name per second of time;
 * the other helpers stand alone and share no state.
 */
#include "DownloadLogic.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tamvik::download {

qint64 DownloadSpeed(qint64 bytesRead, qint64 elapsedMs) {
    if (bytesRead <= 0)
        return 0;
    // The speed is worked out in integer math, bytes per millisecond scaled to seconds: 5000 bytes
    // in 250 ms gives 5000 * 1000 / 250 = 20000 B/s. An elapsed time of 0 or less is taken as 1
    // ms, so the division never fails.
    return bytesRead * 1000 / std::max<qint64>(1, elapsedMs);
}

QString SpeedText(qint64 bytesPerSecond) {
    // Integer division truncates, so 20000 B/s shows as 19 KB/s.
    return QStringLiteral("Global speed: %1 KB/s").arg(bytesPerSecond / 1024);
}

QString StatusText(int build, qint64 bytesPerSecond, qint64 progress, qint64 maximum) {
    return QStringLiteral("Download Setup Build ") + QString::number(build) +
           QStringLiteral("          speed download: %1 KB/s    quenue %2KB|%3KB")
               .arg(QString::number(bytesPerSecond / 1024), QString::number(progress / 1024),
                    QString::number(maximum / 1024));
}

QString TempFileName(const QDateTime& localTime) {
    return localTime.toString(QStringLiteral("ddMMHHmmss")) + QStringLiteral(".log");
}

namespace {

// O_EXCL: the name is ours only if this call made the file.
int createExclusive(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    return ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
}

} // namespace

QString CreateTempFile(const QString& folder, const QDateTime& localTime, QString* error) {
    // mkpath also succeeds when the folder already exists, so only an empty folder name or one
    // that cannot be created ends here.
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("no folder for temporary files");
        return {};
    }
    // A day holds 86400 names; far fewer are ever taken at once.
    QDateTime t = localTime;
    // Each try moves the name on by one second, so if the name for 10:00:00 is taken, the one for
    // 10:00:01 is tried next. The loop stops at the first name it creates or at any error other
    // than EEXIST.
    for (int i = 0; i < 86400; ++i, t = t.addSecs(1)) {
        const QString name = TempFileName(t);
        const int fd = createExclusive(QDir(folder).filePath(name));
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        if (errno != EEXIST) {
            if (error)
                *error = QString::fromLocal8Bit(std::strerror(errno));
            return {};
        }
    }
    if (error)
        *error = QStringLiteral("every temporary file name is taken");
    return {};
}

bool CreatePrivateFile(const QString& path, QString* error) {
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    ::fchmod(fd, 0600); // an existing file keeps its mode otherwise
    ::close(fd);
    return true;
}

int ZoomStep(const QString& text) {
    bool ok = false;
    const int step = text.trimmed().toInt(&ok);
    // Surrounding spaces are ignored, and empty or non-numeric text such as "abc" falls back to
    // 25.
    return ok ? step : 25;
}

QStringList OverwriteLines() {
    return {QStringLiteral("Vantor-"), QStringLiteral("+62 812-0000-0000")};
}

QString StatusPhrase(int status, const QString& reason) {
    QString r = reason.trimmed();
    if (r.isEmpty()) {
        switch (status) {
        case 400: r = QStringLiteral("Bad Request"); break;
        case 401: r = QStringLiteral("Unauthorized"); break;
        case 403: r = QStringLiteral("Forbidden"); break;
        case 404: r = QStringLiteral("Not Found"); break;
        case 410: r = QStringLiteral("Gone"); break;
        case 500: r = QStringLiteral("Internal Server Error"); break;
        case 502: r = QStringLiteral("Bad Gateway"); break;
        case 503: r = QStringLiteral("Service Unavailable"); break;
        default: break;
        }
    }
    // A known reason is filled in only when the reply gave none, so the server's own phrase wins.
    // An unknown code without a reason yields just the number, e.g. "418".
    return r.isEmpty() ? QString::number(status) : QString::number(status) + QLatin1Char(' ') + r;
}

} // namespace tamvik::download
