// Reading the course web service's replies: pure functions from the reply bytes to
// the deciphered text, status, message and records. TWebserver reads every reply
// through these; they need no network and throw nothing.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace tamvik {

struct TReplyText {
    QByteArray encoded;  // the body up to its first "|" (nothing without one)
    QString decoded;     // deciphered with the transport cipher, or read as UTF-8
};

// The text of a reply body as received.
TReplyText decodeReply(QByteArray body, bool enciphered);

struct TReplyContent {
    QJsonObject json;    // the reply object; empty when the text is no object
    QString status;      // "oke", "error" or anything else the service says
    QString message;
    bool recordsRead = false;  // the reply was read for records (it has a non-empty data)
    QJsonArray records;
    QString recordError;       // why records could not be read; empty when they could
};

// Status, message and records of a reply to a command. A reply whose text holds
// "data":"" carries no records and is not read for them.
TReplyContent parseReplyText(const QString& decoded);

// The record list of a JSON text: recordsRead is set, and recordError tells why
// there is no list when the text is no object or its data is no array.
TReplyContent parseRecordText(const QString& text);

struct TReply {
    TReplyText text;
    TReplyContent content;
};

// Both steps: the bytes as received to status, message and records.
TReply parseReply(QByteArray body, bool enciphered);

// The value at a path of member names ("a/b/c") as text, "" when a step is missing.
QString jsonPathText(const QJsonObject& json, const QString& tree);

} // namespace tamvik
