/*
 * Builds the account request record and reads the service's reply to a sign-in or lesson-address
 * request. MakeJSON puts its five texts under fixed keys in a fixed order. GetResponServer cuts
 * the deciphered reply after its data marker into at least six lines and fills a ServerReply,
 * using GetFormatJam for the two time values. The other functions are small text rules: the
 * certificate line, the form of a reset token and the server caption.
 */
#include "AccountRequests.h"

#include "JsonText.h"

#include <QRegularExpression>
#include <QStringList>

namespace tamvik::shell {

QString MakeJSON(const QString& Atable, const QString& Auser, const QString& Apass, const QString& Aidpc,
                 const QString& Asql) {
    return jsonSerializeOrdered({{QStringLiteral("jovtable"), Atable},
                                 {QStringLiteral("jovusername"), Auser},
                                 {QStringLiteral("jovpassword"), Apass},
                                 {QStringLiteral("jovidpc"), Aidpc},
                                 {QStringLiteral("jovsql"), Asql}});
}

// Slices are taken at fixed places whatever the length: "12345678901234" gives "1234-56-78
// 90:12:34", while "12345" gives "1234-5- ::", because mid past the end yields empty pieces.
QString GetFormatJam(const QString& text) {
    if (text.size() < 3)
        return QString();
    return QStringLiteral("%1-%2-%3 %4:%5:%6")
        .arg(text.mid(0, 4), text.mid(4, 2), text.mid(6, 2), text.mid(8, 2), text.mid(10, 2), text.mid(12, 2));
}

ServerReply GetResponServer(const QString& text) {
    ServerReply reply;
    // Both words must appear. Otherwise the reply goes back with every value empty and nothing is
    // thrown.
    if (!text.contains(QLatin1String("Execute Query Success")) || !text.contains(QLatin1String("data")))
        return reply;
    const QString marker = QStringLiteral("data\":\"");
    const qsizetype at = text.indexOf(marker);
    if (at < 0)
        throw ReplyError("The reply holds no data text");
    // Everything after the marker is the payload. Backslashes and every "\"}" are stripped, then
    // each "[@]" becomes a line break, so the server's item separator and real line breaks split
    // the same way.
    QString v = text.mid(at + marker.size());
    v.remove(QLatin1Char('\\'));
    v.remove(QStringLiteral("\"}"));
    v.replace(QStringLiteral("[@]"), QStringLiteral("\n"));
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = v.split(lineBreak);
    // A trailing separator leaves one empty last piece; dropping it keeps that piece out of the
    // count of six.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    if (lines.size() < 6)
        throw ReplyError("The reply holds fewer than six items");

    const QString item0 = lines.at(0);
    // Item 0 may carry the document password after "[0]", and only the first two pieces are used.
    // Without the marker FAPPassword stays empty.
    if (item0.contains(QLatin1String("[0]"))) {
        const QStringList pieces = item0.split(QStringLiteral("[0]"));
        reply.SrvLink = pieces.at(0).trimmed();
        if (pieces.size() > 1)
            reply.FAPPassword = pieces.at(1).trimmed();
    } else {
        reply.SrvLink = item0.trimmed();
    }
    reply.SrvTerakhirLogin = GetFormatJam(lines.at(1).trimmed());
    reply.SrvExpired = GetFormatJam(lines.at(2).trimmed());
    reply.SrvLoginKe = lines.at(3).trimmed();
    reply.SrvAktif = lines.at(4).trimmed();
    reply.SrvToken = lines.at(5).trimmed();
    return reply;
}

QString certificateText(const QString& email, const QString& token) {
    if (token.size() <= 32)
        return email.trimmed() + QStringLiteral("  |  ") + token.left(11);
    return token.mid(44);
}

bool isResetTokenWellFormed(const QString& token) {
    if (!token.contains(QLatin1Char('-')))
        return false;
    return (token.size() >= 72 && token.size() <= 85) || token.size() == 14;
}

QString serverLabel(ServerChoice choice) {
    switch (choice) {
    case ServerChoice::Asia:
        return QStringLiteral("[SERVER ASIA]");
    case ServerChoice::Global:
        return QStringLiteral("[SERVER GLOBAL]");
    case ServerChoice::Emergency:
        return QStringLiteral("[SERVER EMERGENCY]");
    case ServerChoice::None:
        break;
    }
    return QString();
}

} // namespace tamvik::shell
