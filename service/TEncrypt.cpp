/*
 * Stores settings in the "inifile" section of a single file and wraps TEncryptCipher for the
 * settings cipher. Each save reads the whole file through one descriptor, merges the new value
 * with iniWithValue, and rewrites the file in place. A failing system call throws TSettingsError
 * carrying the strerror text. Each load reads the file afresh through iniValue. The QString cipher
 * methods convert to and from UTF-16 around FCipher, which keeps the alphabet of the last Encrypt
 * or Decrypt for the digit routines.
 */
#include "TEncrypt.h"

#include "IniText.h"
#include "QtText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tamvik {

namespace {

const QString kSection = QStringLiteral("inifile");

// The cause is the platform's text for the errno value captured at the failing call.
QString failure(const QString& file, int error) {
    return QStringLiteral("Cannot write the settings file %1: %2").arg(file, QString::fromLocal8Bit(::strerror(error)));
}

} // namespace

// The path is fixed once, at construction, from the current directory, so a later directory change
// does not move the file.
TEncrypt::TEncrypt(QObject* owner) : TEncrypt(QDir::current().absoluteFilePath(QStringLiteral("config")), owner) {}

// Making the name absolute here means each later open ignores the working directory.
TEncrypt::TEncrypt(const QString& fileName, QObject* owner)
    : QObject(owner), FFileName(QFileInfo(fileName).absoluteFilePath()) {}

TEncrypt::~TEncrypt() = default;

QByteArray TEncrypt::readFile() const {
    QFile file(FFileName);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();  // a missing file reads as empty
    return file.readAll();
}

void TEncrypt::write(const QString& field, const QString& value) {
    const QByteArray path = QFile::encodeName(FFileName);
    // Owner-only from its creation on; an existing file with wider rights is narrowed.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        throw TSettingsError(failure(FFileName, errno));
    const auto fail = [&](int error) {
        ::close(fd);
        throw TSettingsError(failure(FFileName, error));
    };
    // EPERM, as for a file owned by another user, is tolerated so that the write is still
    // attempted.
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0 && errno != EPERM)
        fail(errno);
    QByteArray old;
    char buffer[4096];
    // Reads to end of file and retries on EINTR. The fail lambda closes the descriptor before
    // throwing, so the error paths do not leave it open.
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
        }
        if (n == 0)
            break;
        old.append(buffer, n);
    }
    const QByteArray text = iniWithValue(old, kSection, field, value);
    // The file is truncated and then written with pwrite at explicit offsets, replacing its
    // content in place; a short write continues from done.
    if (::ftruncate(fd, 0) != 0)
        fail(errno);
    qsizetype done = 0;
    while (done < text.size()) {
        const ssize_t n = ::pwrite(fd, text.constData() + done, size_t(text.size() - done), off_t(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
        }
        done += n;
    }
    // A failure reported by close is thrown like any other write failure.
    if (::close(fd) != 0)
        throw TSettingsError(failure(FFileName, errno));
}

void TEncrypt::SaveString(const QString& field, const QString& data) { write(field, data); }

void TEncrypt::Savebool(const QString& field, bool data) {
    write(field, data ? QStringLiteral("1") : QStringLiteral("0"));
}

QString TEncrypt::LoadString(const QString& field) const { return iniValue(readFile(), kSection, field); }

// Only integer text counts: "1" or " 2 " give true, while "0", "yes" or a missing field give
// false.
bool TEncrypt::Loadbool(const QString& field) const {
    bool ok = false;
    const int value = LoadString(field).trimmed().toInt(&ok);
    return ok && value != 0;
}

QString TEncrypt::Encrypt(const QString& data, const QString& alphabet, qint64 key) {
    return fromU16(FCipher.Encrypt(toU16(data), toU16(alphabet), key));
}

QString TEncrypt::Decrypt(const QString& data, const QString& alphabet, qint64 key) {
    return fromU16(FCipher.Decrypt(toU16(data), toU16(alphabet), key));
}

QString TEncrypt::AZChar() const { return fromU16(FCipher.AZChar()); }
QString TEncrypt::IntToAZ(qint64 value) const { return fromU16(FCipher.IntToAZ(value)); }
int TEncrypt::AZToInt(const QString& text) const { return FCipher.AZToInt(toU16(text)); }

} // namespace tamvik
