/*
 * Decides whether a downloaded setup may be offered. CheckUpdate walks the download's facts in a
 * fixed order and returns the first refusal. Its last step is VerifyFileSignature, which streams
 * the file through libsodium's multi-part signature check. The public key comes from a hexadecimal
 * build-time macro, and the build stops when that macro is undefined.
 */
#include "UpdateCheck.h"

#include "DownloadLogic.h"

#include <QFile>
#include <QFileInfo>

#include <sodium.h>

#ifndef TAMVIK_UPDATE_PUBLIC_KEY
#error "TAMVIK_UPDATE_PUBLIC_KEY (64 hexadecimal digits) must be defined"
#endif

namespace tamvik::download {

QByteArray DefaultUpdatePublicKey() {
    // A key of any length other than 32 bytes is refused later by CheckUpdate's size check.
    return QByteArray::fromHex(QByteArrayLiteral(TAMVIK_UPDATE_PUBLIC_KEY));
}

bool VerifyFileSignature(const QString& fileName, const QByteArray& signature, const QByteArray& publicKey) {
    if (signature.size() != crypto_sign_BYTES || publicKey.size() != crypto_sign_PUBLICKEYBYTES)
        return false;
    if (sodium_init() < 0)
        return false;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    crypto_sign_state state;
    crypto_sign_init(&state);
    // The file is fed in 1 MiB blocks, so memory use stays fixed whatever the file's size. A read
    // error fails the check.
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(block.data(), block.size());
        if (n < 0)
            return false;
        if (n == 0)
            break;
        crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(block.constData()),
                           static_cast<unsigned long long>(n));
    }
    return crypto_sign_final_verify(&state, reinterpret_cast<const unsigned char*>(signature.constData()),
                                    reinterpret_cast<const unsigned char*>(publicKey.constData())) == 0;
}

UpdateVerdict CheckUpdate(const UpdateFacts& f) {
    auto refuse = [](const QString& why) { return UpdateVerdict{false, why}; };
    if (!f.networkError.isEmpty())
        return refuse(QStringLiteral("The new setup could not be downloaded: ") + f.networkError);
    if (f.status != 200)
        return refuse(QStringLiteral("The new setup could not be downloaded: ") + StatusPhrase(f.status, f.reason));
    const qint64 onDisk = QFileInfo(f.fileName).exists() ? QFileInfo(f.fileName).size() : -1;
    // The on-disk size, the bytes received and any announced length must all agree. For example,
    // 1000 bytes on disk and received against an announced 1200 is refused as "1000 of 1200". A
    // missing file counts as -1 and is shown as 0.
    if (f.received <= 0 || onDisk != f.received || (f.announcedSize >= 0 && f.announcedSize != f.received))
        return refuse(QStringLiteral("The new setup arrived incomplete (%1 of %2 bytes)")
                          .arg(QString::number(std::max<qint64>(0, onDisk)),
                               QString::number(f.announcedSize >= 0 ? f.announcedSize : f.received)));
    if (!f.signatureFetched)
        return refuse(QStringLiteral("The new setup is not signed by Tamvik Labs (%1)")
                          .arg(f.signatureError.isEmpty() ? QStringLiteral("no signature") : f.signatureError));
    // This is checked before the signature size, so a bad built-in key gets its own message.
    if (f.publicKey.size() != kUpdatePublicKeyBytes)
        return refuse(QStringLiteral("The new setup cannot be checked: this program holds no valid update key"));
    if (f.signature.size() != kUpdateSignatureBytes || !VerifyFileSignature(f.fileName, f.signature, f.publicKey))
        return refuse(QStringLiteral("The new setup does not carry a valid Tamvik Labs signature"));
    return {true, {}};
}

} // namespace tamvik::download
