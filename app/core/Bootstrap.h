// The service endpoints, read from a server's bootstrap page.
//
// The page carries, as base-cipher text after "message:", a list of at least 13 items
// separated by "|": the published build number, the service base address, seven paths,
// the server cipher's key and alphabet, the SQL text of account requests and the three
// lesson hosts. An optional "E404" part names an alternative base address and hosts.
#pragma once

#include <QString>
#include <functional>

namespace tamvik::shell {

struct Endpoints {
    QString TamAwalan;       // base address of the service
    QString TamLinkDasar;    // catalogue queries
    QString TamLinkUpdate;   // new setup file
    QString TamLinkLogin;    // sign-in
    QString TamLinkContent;  // lesson address
    QString TamGetToken;     // token request
    QString TamResetPass;    // password reset
    int TamKey = 0;          // server cipher key
    QString TamChar;         // server cipher alphabet
    QString TamSql;          // SQL text of account requests
    QString TamAlternatif1;  // video host
    QString TamAlternatif2;  // web host
    QString TamAlternatif3;  // PDF host
};

// Deciphers base-cipher text.
using BaseDecipher = std::function<QString(const QString&)>;

// Applies a fetched bootstrap page to the endpoint fields and returns the published build
// number (InVersion). Returns 0 and leaves the fields as they are when the page has no
// main part or its deciphered text lacks "20". A page that stops short (fewer than 13
// items, an alternative part or host list with too few pieces) returns 0 and keeps the
// fields assigned up to that point.
int applyBootstrapPage(const QString& page, const BaseDecipher& getdataAwal, Endpoints& endpoints);

// The server cipher: the settings cipher with TamChar and TamKey.
QString GetdataAsli(const Endpoints& endpoints, const QString& text);
QString SetdataAsli(const Endpoints& endpoints, const QString& text);

} // namespace tamvik::shell
