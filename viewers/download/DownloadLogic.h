// The plain rules of the viewer's downloads: speed figures and their texts, the
// temporary lesson file's name, the zoom step and the one-line failure messages.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace tamvik::download {

// Average speed in bytes per second: bytes * 1000 / elapsed ms (64-bit, integer
// division). A progress event in the same millisecond as the start counts as 1 ms.
qint64 DownloadSpeed(qint64 bytesRead, qint64 elapsedMs);

// "Global speed: %d KB/s" with speed div 1024.
QString SpeedText(qint64 bytesPerSecond);
// The main window's status line while data arrives.
QString StatusText(int build, qint64 bytesPerSecond, qint64 progress, qint64 maximum);

// "DDMMHHmmss.log" for a local time.
QString TempFileName(const QDateTime& localTime);

// Creates a new, empty temporary lesson file in folder, readable and writable by its
// owner only, named after localTime; when that name is taken, the next second's name,
// and so on. Returns the file name (without folder), or an empty text (and error) when
// no file could be created.
QString CreateTempFile(const QString& folder, const QDateTime& localTime, QString* error = nullptr);

// Creates (or empties) a file readable and writable by its owner only.
bool CreatePrivateFile(const QString& path, QString* error = nullptr);

// The zoom step from the main window's setting: its integer value, 25 when it is none.
int ZoomStep(const QString& text);

// The two lines written over a loaded temporary lesson file.
QStringList OverwriteLines();

// "<status> <reason>", e.g. "404 Not Found"; the reason is the standard one when the
// reply carried none.
QString StatusPhrase(int status, const QString& reason);

} // namespace tamvik::download
