// Account requests to the course web service: the request record, the sign-in reply
// grammar and the small text rules around them. Shared by sign-in, password reset and the
// lesson-address request.
#pragma once

#include <QString>
#include <stdexcept>

namespace tamvik::shell {

class ReplyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The request record: five text members in this order, serialised with code units below
// 32 and above 127 as \u escapes.
QString MakeJSON(const QString& Atable, const QString& Auser, const QString& Apass, const QString& Aidpc,
                 const QString& Asql);

// The six values of a sign-in (or lesson-address) reply, plus the document password.
struct ServerReply {
    QString SrvLink;           // status message; success contains "Successfully"
    QString FAPPassword;       // document password after "[0]" in item 0
    QString SrvTerakhirLogin;  // previous sign-in, formatted
    QString SrvExpired;        // expiry, formatted
    QString SrvLoginKe;        // sign-in count; "0" means refused
    QString SrvAktif;          // "1" for active
    QString SrvToken;          // certificate token

    bool accepted() const { return SrvLoginKe != QLatin1String("0"); }
    bool successful() const { return SrvLink.contains(QLatin1String("Successfully")); }
};

// Splits a deciphered reply into its values. A reply without "Execute Query Success" and
// "data" gives all values empty; one with fewer than six items throws ReplyError.
ServerReply GetResponServer(const QString& text);

// "yyyymmddhhnnss" -> "yyyy-mm-dd hh:nn:ss"; shorter input gives shorter pieces, under 3
// characters the empty text.
QString GetFormatJam(const QString& text);

// The certificate text shown under the QR code for an accepted sign-in.
QString certificateText(const QString& email, const QString& token);

// Whether a mailed reset token has an acceptable form: contains "-" and has 72 to 85
// characters, or exactly 14.
bool isResetTokenWellFormed(const QString& token);

enum class ServerChoice { None, Asia, Global, Emergency };
QString serverLabel(ServerChoice choice);

} // namespace tamvik::shell
