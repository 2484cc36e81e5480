// The settings store and the settings cipher.
//
// The program's only settings file is "config" in the current directory at the time the
// store is created: an INI file with one section "inifile". It holds the remember-me data
// of the sign-in panel, including an enciphered password, so it is kept readable and
// writable by its owner only. Every write reaches the disk at once and goes into the file
// in place, as the platform's INI functions do (no temporary file beside it, so a file
// that is writable in a folder that is not can still be written); a failed write throws
// TSettingsError naming the file and the cause.
#pragma once

#include "TextCipher.h"

#include <QObject>
#include <QString>
#include <stdexcept>


namespace tamvik {

class TSettingsError : public std::runtime_error {
public:
    explicit TSettingsError(const QString& message)
        : std::runtime_error(message.toStdString()), FMessage(message) {}
    QString message() const { return FMessage; }

private:
    QString FMessage;
};

class TEncrypt : public QObject {
    Q_OBJECT
public:
    // Opens "config" in the current directory.
    explicit TEncrypt(QObject* owner = nullptr);
    // Opens the given file instead (tests and tools).
    TEncrypt(const QString& fileName, QObject* owner);
    ~TEncrypt() override;

    QString Version() const { return FVersion; }
    QString A_Dev() const { return FA_Dev; }
    QString fileName() const { return FFileName; }

    void SaveString(const QString& field, const QString& data);
    void Savebool(const QString& field, bool data);
    QString LoadString(const QString& field) const;
    bool Loadbool(const QString& field) const;

    // The settings cipher: no key numeral in the output.
    QString Encrypt(const QString& data, const QString& alphabet, qint64 key);
    QString Decrypt(const QString& data, const QString& alphabet, qint64 key);
    // Digit routines on the alphabet of the last Encrypt or Decrypt.
    QString AZChar() const;
    int CharLength() const { return FCipher.CharLength(); }
    QString IntToAZ(qint64 value) const;
    int AZToInt(const QString& text) const;

private:
    void write(const QString& field, const QString& value);
    QByteArray readFile() const;

    QString FData;
    qint64 FKey = 0;
    QString FVersion = QStringLiteral("1.0.5.29");
    QString FA_Dev = QStringLiteral("Tamvik Labs");
    QString FFileName;
    TEncryptCipher FCipher;
};

} // namespace tamvik
