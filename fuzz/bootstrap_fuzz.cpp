// A server's bootstrap page as fetched: the endpoint fields it sets, then the server
// cipher that its key and alphabet make (a page may carry any alphabet and key).

#include "Bootstrap.h"
#include "DeploymentKeys.h"
#include "FuzzInput.h"
#include "QtText.h"
#include "TextCipher.h"

using namespace tamvik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString page = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    // The client's base cipher.
    const shell::BaseDecipher getdataAwal = [](const QString &text) {
        TEncryptCipher cipher;
        return fromU16(cipher.Decrypt(toU16(text), keys::baseAlphabet(), keys::baseKey()));
    };
    shell::Endpoints e;
    const int version = shell::applyBootstrapPage(page, getdataAwal, e);
    (void)version;
    // The page's server cipher, on a sample and on the page itself.
    const QString sample = QStringLiteral("student@tamviklabs.example|Repair-Bench-2026");
    (void)shell::GetdataAsli(e, shell::SetdataAsli(e, sample));
    (void)shell::GetdataAsli(e, page.left(512));
    return 0;
}
