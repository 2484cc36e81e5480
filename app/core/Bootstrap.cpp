/*
 * Reads a bootstrap page into Endpoints and provides the server cipher built from them.
 * applyBootstrapPage deciphers the page's main text with the caller's base decipher and splits it
 * on "|". It takes the server cipher's key and alphabet first, then deciphers the address items
 * with GetdataAsli, which reads those two fields. An optional E404 part overrides the base address
 * and hosts at the end. Every list lookup goes through at(), whose ShortPage exception ends the
 * reading with 0.
 */
#include "Bootstrap.h"

#include "QtText.h"
#include "TextCipher.h"

#include <QStringList>
#include <stdexcept>

namespace tamvik::shell {

namespace {

struct ShortPage : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Bounds-checked lookup. An index past the end throws ShortPage, which applyBootstrapPage turns
// into a return of 0, leaving the fields already assigned in place.
const QString& at(const QStringList& items, qsizetype i) {
    if (i >= items.size())
        throw ShortPage("too few items");
    return items.at(i);
}

struct Alternative {
    QString base, host1, host2, host3;
};

} // namespace

QString GetdataAsli(const Endpoints& endpoints, const QString& text) {
    TEncryptCipher cipher;
    return fromU16(cipher.Decrypt(toU16(text), toU16(endpoints.TamChar), endpoints.TamKey));
}

QString SetdataAsli(const Endpoints& endpoints, const QString& text) {
    TEncryptCipher cipher;
    return fromU16(cipher.Encrypt(toU16(text), toU16(endpoints.TamChar), endpoints.TamKey));
}

int applyBootstrapPage(const QString& page, const BaseDecipher& getdataAwal, Endpoints& e) {
    try {
        Alternative alt;
        // The E404 part is the text after the marker up to the next "\",\"", trimmed and
        // deciphered. It is used only when it holds "[0]", and it then needs four pieces or the
        // whole page is given up.
        const qsizetype e404 = page.indexOf(QLatin1String("E404"));
        if (e404 >= 0) {
            const QString after = page.mid(e404 + 4);
            const qsizetype end = after.indexOf(QLatin1String("\",\""));
            const QString part = getdataAwal((end < 0 ? QString() : after.left(end)).trimmed()).trimmed();
            if (part.contains(QLatin1String("[0]"))) {
                const QStringList pieces = part.split(QStringLiteral("[0]"));
                alt.base = at(pieces, 0).trimmed();
                alt.host1 = at(pieces, 1).trimmed();
                alt.host2 = at(pieces, 2).trimmed();
                alt.host3 = at(pieces, 3).trimmed();
            }
        }

        // Quotes and braces are stripped from the whole page so that "message:" can be found
        // without its JSON quoting. The E404 part was read from the unstripped page before this.
        QString main = page;
        main.remove(QStringLiteral("\"}"));
        main.remove(QLatin1Char('"'));
        main.remove(QLatin1Char('}'));
        main = main.trimmed();
        const qsizetype message = main.indexOf(QLatin1String("message:"));
        if (message < 0)
            return 0;
        const QString plain = getdataAwal(main.mid(message + 8));
        if (!plain.contains(QLatin1String("20")))
            return 0;
        const QStringList items = plain.split(QLatin1Char('|'));

        const QString build = at(items, 0);
        bool ok = false;
        // Key and alphabet (items 9 and 10) are stored before any GetdataAsli call, because
        // GetdataAsli deciphers with e.TamKey and e.TamChar. A key that is not a decimal integer
        // falls back to 186.
        const int key = at(items, 9).trimmed().toInt(&ok, 10);
        e.TamKey = ok ? key : 186;
        e.TamChar = at(items, 10);
        e.TamAwalan = GetdataAsli(e, at(items, 1));
        e.TamLinkDasar = GetdataAsli(e, at(items, 2));
        e.TamLinkUpdate = GetdataAsli(e, at(items, 3));
        e.TamLinkLogin = GetdataAsli(e, at(items, 4));
        e.TamLinkContent = GetdataAsli(e, at(items, 5));
        e.TamGetToken = GetdataAsli(e, at(items, 6));
        e.TamResetPass = GetdataAsli(e, at(items, 7));
        e.TamSql = GetdataAsli(e, at(items, 11));
        const QString hosts = GetdataAsli(e, at(items, 12));

        // A build item that is not a decimal number gives 0, the same result as a rejected page.
        const int version = build.trimmed().toInt(&ok, 10);
        const int inVersion = ok ? version : 0;

        const QStringList pieces = hosts.split(QStringLiteral("[0]"));
        e.TamAlternatif1 = at(pieces, 0).trimmed();
        e.TamAlternatif2 = at(pieces, 1).trimmed();
        e.TamAlternatif3 = at(pieces, 2).trimmed();

        // An alternative value wins only when it is longer than five characters, so an empty or
        // stub piece keeps the value from the main list.
        if (alt.base.size() > 5)
            e.TamAwalan = alt.base;
        if (alt.host1.size() > 5)
            e.TamAlternatif1 = alt.host1;
        if (alt.host2.size() > 5)
            e.TamAlternatif2 = alt.host2;
        if (alt.host3.size() > 5)
            e.TamAlternatif3 = alt.host3;
        return inVersion;
    } catch (const ShortPage&) {
        return 0;
    }
}

} // namespace tamvik::shell
