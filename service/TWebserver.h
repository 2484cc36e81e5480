// Client of the course web service.
//
// A request is one form field "data" (transport-cipher text followed by "|") posted to
// URL(); the reply is cipher text up to the first "|". Post() sends SQL text and reads
// the reply as status, message and records, which the caller walks with a cursor and
// typed getters; Postjson() sends a JSON text and hands back the deciphered reply.
//
// Requests wait in a local event loop, so windows keep painting, and fail like a network
// failure after timeoutMs() (30 s). Only the current request's field is posted.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <stdexcept>

class QNetworkAccessManager;

namespace tamvik {

struct TReplyContent;

class TWebserverError : public std::runtime_error {
public:
    explicit TWebserverError(const QString& message)
        : std::runtime_error(message.toStdString()), FMessage(message) {}
    QString message() const { return FMessage; }

private:
    QString FMessage;
};

class TWebserver : public QObject {
    Q_OBJECT
public:
    using TLogEvent = std::function<void(TWebserver* sender, const QString& log)>;

    static constexpr int kDefaultTimeoutMs = 30000;

    explicit TWebserver(QObject* owner = nullptr);
    ~TWebserver() override;

    // Properties
    QStringList& SQL() { return FSQL; }
    const QStringList& SQL() const { return FSQL; }
    void SetSQL(const QStringList& value) { FSQL = value; }
    QString URL() const { return FEURL; }
    void setURL(const QString& url) { FEURL = url; }
    bool UseEncrypt() const { return FUseEncrypt; }
    void SetEncrypt(bool value) { FUseEncrypt = value; }
    void setOnLog(TLogEvent handler) { FOnLog = std::move(handler); }
    int RecordCount() const { return FRecordCount; }
    QString EncodedSQL() const { return FEncodedSQL; }
    QString EncodedResponse() const { return QString::fromLatin1(FEncodedResponse); }
    QString DecodedResponse() const { return FDecodedResponse; }
    QJsonObject json() const { return FJSON; }
    int position() const { return FPosition; }
    int timeoutMs() const { return FTimeoutMs; }
    void setTimeoutMs(int ms) { FTimeoutMs = ms; }

    // Requests
    bool Post();
    QString Postjson(const QString& value);
    QString TripleMd5(const QString& value);

    // The form body of a request, as posted (exposed for tests and diagnostics).
    static QByteArray formBody(const QString& encoded);
    // The flattened command text S of the current SQL lines.
    QString flattenedSQL() const;

    // Records
    void ParsingText(const QString& text);
    QString GetString(const QString& field) const;
    int GetInteger(const QString& field) const;
    double GetFloat(const QString& field) const;
    QString GetDecimal(const QString& field, int decimals) const;
    QDate GetDate(const QString& field) const;
    QDateTime GetDateTime(const QString& field) const;
    QString AsString(const QString& field) const { return GetString(field); }

    // Cursor: positions count from 0, the first record; EoF is the position after the last.
    void First();
    void Last();
    void Next();
    void Prior();
    bool BoF() const { return FPosition <= 0; }
    bool EoF() const { return FRecordCount == 0 || FPosition >= FRecordCount; }
    bool isEmpty() const { return FRecordCount == 0; }

    // JSON helpers
    static QString JSONString(const QJsonObject& json, const QString& tree);
    static QString JSONText(const QJsonObject& json);

    // The transport cipher.
    static QString AZE(const QString& text);
    static QString AZD(const QString& text);

private:
    // Posts the form and returns the reply body as received.
    QByteArray send(const QString& encoded);
    // Reads a reply body: the cipher text before the first "|", deciphered (decodeReply).
    void readReply(QByteArray body);
    // Takes the records of a parsed reply, or throws why there are none.
    void takeRecords(const TReplyContent& reply);
    const QJsonObject& currentRecord(const QString& field) const;
    // The text of a number member of the current record as it stood in the reply.
    QString numberText(const QString& field, const QJsonValue& value) const;

    QStringList FSQL;
    QJsonObject FJSON;
    QString FEncodedSQL;
    QByteArray FEncodedResponse;  // as received: single-byte text
    QString FDecodedResponse;
    int FRecordCount = 0;
    int FPosition = 0;
    QNetworkAccessManager* FHTTP = nullptr;
    bool FUseEncrypt = true;
    TLogEvent FOnLog;
    QJsonObject jsonObjek;
    mutable QJsonObject JsonObjekLoop;
    QJsonArray JsonAray;
    QString FRecordsText;  // the text the records were parsed from
    mutable std::optional<QList<QHash<QString, QString>>> FNumberTexts;  // read at the first number
    QString FEURL;
    int FTimeoutMs = kDefaultTimeoutMs;
};

} // namespace tamvik
