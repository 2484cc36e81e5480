// A small stand-in for the course web service on a loopback port: a bootstrap page and
// account replies the test chooses. Enciphers exactly as a deployment does.
#pragma once

#include "RecordingServer.h"

#include "DeploymentKeys.h"
#include "QtText.h"
#include "TWebserver.h"
#include "TextCipher.h"

#include <QString>
#include <QStringList>
#include <QUrlQuery>

namespace tamvik::test {

// Routes every request through answer(): "/bootstrap" gets a base-enciphered item list, four other
// paths get the reply text the test chose, enciphered with AZE and followed by a bar, and any
// other path gets an enciphered empty reply.
class FakeCourseService {
public:
    // Sent in plain inside the bootstrap list and used by serverEncrypt, so the client must
    // decipher the other bootstrap items with this same key and alphabet.
    static constexpr int kServerKey = 1500;
    static inline const QString kServerAlphabet =
        QStringLiteral("QWERTYUIOPASDFGHJKLZXCVBNMqwertyuiopasdfghjklzxcvbnm0123456789");

    FakeCourseService() {
        server.respond([this](const RecordedRequest& r) { return answer(r); });
    }

    // url("") gives the server address with no path.
    QString base() const { return QString::fromStdString(server.url("")); }
    QString bootstrapUrl() const { return base() + "/bootstrap"; }

    // The published build number and the reply to sign-in, token and reset requests.
    QString build = "20250414";
    // Empty by default, so a sign-in gets an enciphered empty reply until a test sets it.
    QString loginReply;
    QString tokenReply = "Token sent";
    QString resetReply = "Password changed";
    QString contentReply;  // the lesson-address reply

    static QString signInReply(const QString& items) {
        // items is inserted as is, without escaping.
        return "{\"status\":\"oke\",\"message\":\"Execute Query Success\",\"data\":\"" + items + "\"}";
    }

    // The deciphered request records received on a path.
    QStringList records(const std::string& path) const {
        QStringList out;
        for (const auto& r : server.requests()) {
            if (r.path != path)
                continue;
            const QUrlQuery q(QString::fromStdString(r.body));
            const QString data = q.queryItemValue("data", QUrl::FullyDecoded);
            // Drops the bar the client appends before deciphering.
            out << TWebserver::AZD(data.chopped(1));
        }
        return out;
    }

    // Declared after the reply strings, so it is destroyed first and its thread stops before
    // answer() could read members that are already gone.
    RecordingServer server;

private:
    static QString serverEncrypt(const QString& s) {
        TEncryptCipher c;
        return fromU16(c.Encrypt(toU16(s), toU16(kServerAlphabet), kServerKey));
    }
    static QString baseEncrypt(const QString& s) {
        TEncryptCipher c;
        return fromU16(c.Encrypt(toU16(s), keys::baseAlphabet(), keys::baseKey()));
    }

    std::string answer(const RecordedRequest& r) const {
        if (r.path == "/bootstrap") {
            QStringList items = {build,      base(),         "/sql",  "/setup.bin", "/login", "/content", "/token",
                                 "/reset",   "unused",       QString::number(kServerKey), kServerAlphabet,
                                 "account",  "http://v.host[0]http://w.host[0]http://p.host"};
            // Items 1 to 7, 11 and 12 are enciphered with the server key; the build, "unused", the
            // key and the alphabet at 0, 8, 9 and 10 stay plain.
            for (int i : {1, 2, 3, 4, 5, 6, 7, 11, 12})
                items[i] = serverEncrypt(items[i]);
            // The bar-joined list is then enciphered as a whole with the deployment's base key and
            // sent as the message of a JSON object.
            return ("{\"status\":\"oke\",\"message\":\"" + baseEncrypt(items.join('|')) + "\"}").toStdString();
        }
        QString reply;
        if (r.path == "/login")
            reply = loginReply;
        else if (r.path == "/token")
            reply = tokenReply;
        else if (r.path == "/reset")
            reply = resetReply;
        else if (r.path == "/content")
            reply = contentReply;
        return TWebserver::AZE(reply).toStdString() + "|";
    }
};

} // namespace tamvik::test
