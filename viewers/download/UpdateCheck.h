// Checks a downloaded setup before anyone is asked to start it: the reply's status, its
// size, and the publisher's Ed25519 signature over the file (libsodium's multi-part
// form, Ed25519ph, so that a large file is read in pieces).
#pragma once

#include <QByteArray>
#include <QString>

namespace tamvik::download {

constexpr int kUpdatePublicKeyBytes = 32;
constexpr int kUpdateSignatureBytes = 64;

// The public key built into the program (deployment configuration), 32 bytes.
QByteArray DefaultUpdatePublicKey();

struct UpdateFacts {
    QString fileName;          // the downloaded file
    QString networkError;      // non-empty when the download failed
    int status = 0;            // HTTP status of the download
    QString reason;            // its reason phrase
    qint64 announcedSize = -1; // content length announced for the file, -1 when none
    qint64 received = 0;       // bytes written into the file
    bool signatureFetched = false;
    QString signatureError;    // why the signature could not be fetched
    QByteArray signature;      // the detached signature as published
    QByteArray publicKey;      // the key it must verify against
};

struct UpdateVerdict {
    bool accepted = false;
    QString reason; // one line for the student when refused
};

UpdateVerdict CheckUpdate(const UpdateFacts& facts);

// Whether signature is a valid Ed25519ph signature of the file's bytes under publicKey.
bool VerifyFileSignature(const QString& fileName, const QByteArray& signature, const QByteArray& publicKey);

} // namespace tamvik::download
