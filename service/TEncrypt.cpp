#include "TEncrypt.h"

#include "QtText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tamvik {

namespace {

const QString kSection = QStringLiteral("inifile/");

} // namespace

TEncrypt::TEncrypt(QObject* owner) : TEncrypt(QDir::current().absoluteFilePath(QStringLiteral("config")), owner) {}

TEncrypt::TEncrypt(const QString& fileName, QObject* owner)
    : QObject(owner), FFileName(QFileInfo(fileName).absoluteFilePath()),
      MyInis(std::make_unique<QSettings>(FFileName, QSettings::IniFormat)) {}

TEncrypt::~TEncrypt() = default;

void TEncrypt::ensurePrivateFile() {
    const QByteArray path = QFile::encodeName(FFileName);
    // Create the file owner-only before the first write; QSettings keeps the mode of an
    // existing file when it replaces it.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd >= 0) {
        ::fchmod(fd, S_IRUSR | S_IWUSR);
        ::close(fd);
    }
}

void TEncrypt::write(const QString& field, const QString& value) {
    ensurePrivateFile();
    // A settings object remembers the first error it met for good: each write gets one of
    // its own, so that one failure (or an unreadable line) does not fail every later write.
    QSettings ini(FFileName, QSettings::IniFormat);
    ini.setValue(kSection + field, value);
    ini.sync();
    if (ini.status() == QSettings::AccessError)
        throw TSettingsError(QStringLiteral("Cannot write the settings file %1: access denied").arg(FFileName));
    ::chmod(QFile::encodeName(FFileName).constData(), S_IRUSR | S_IWUSR);
    MyInis->sync();
}

void TEncrypt::SaveString(const QString& field, const QString& data) { write(field, data); }

void TEncrypt::Savebool(const QString& field, bool data) {
    write(field, data ? QStringLiteral("1") : QStringLiteral("0"));
}

QString TEncrypt::LoadString(const QString& field) const {
    MyInis->sync();
    const QVariant v = MyInis->value(kSection + field);
    // An unquoted value with commas reads as a list; give it back as written.
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList().join(QStringLiteral(", "));
    return v.toString();
}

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
