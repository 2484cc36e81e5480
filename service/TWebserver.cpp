/*
 * Sends commands to the service and exposes the reply as a record cursor. Post wraps the flattened
 * SQL lines in a {"sqlcommand":...} text, enciphers it with AZE when UseEncrypt is set, posts it
 * through send and deciphers the reply with readReply. parseReplyText then yields status, message
 * and records, which takeRecords stores in JsonAray and FRecordCount. FPosition indexes those
 * records, and every typed getter goes through GetString and currentRecord. The original text of
 * number members is read from FRecordsText on first demand and cached in FNumberTexts, so each new
 * record set resets that cache.
 */
#include "TWebserver.h"

#include "JsonText.h"
#include "ReplyParser.h"
#include "QtText.h"
#include "TextCipher.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace tamvik {

namespace {

// Rewrites "=" between two quoted strings as ":", so {"a"="b"} becomes {"a":"b"}.
QString unifyEquals(QString text) { return text.replace(QStringLiteral("\"=\""), QStringLiteral("\":\"")); }

} // namespace

TWebserver::TWebserver(QObject* owner) : QObject(owner), FHTTP(new QNetworkAccessManager(this)) {}

TWebserver::~TWebserver() = default;

QString TWebserver::AZE(const QString& text) { return fromU16(TWSHelper::AZEncrypt(toU16(text))); }
QString TWebserver::AZD(const QString& text) { return fromU16(TWSHelper::AZDecrypt(toU16(text))); }

// Each line gets a "\n", and then every line break becomes one space: lines "select *" and "from
// t" give "select * from t ".
QString TWebserver::flattenedSQL() const {
    QString s;
    for (const QString& line : FSQL) {
        s += line;
        s += QLatin1Char('\n');
    }
    s.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return unifyEquals(s);
}

QByteArray TWebserver::formBody(const QString& encoded) {
    // The "|" terminator is added before percent-encoding, so it is posted as "%7C".
    return QByteArrayLiteral("data=") + QUrl::toPercentEncoding(encoded + QLatin1Char('|'));
}

QByteArray TWebserver::send(const QString& encoded) {
    QNetworkRequest request{QUrl(FEURL)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    // Replies are cipher text that compresses poorly and slowly: ask for them as they are.
    request.setRawHeader("Accept-Encoding", "identity");
    const QPointer<QNetworkReply> reply = FHTTP->post(request, formBody(encoded));

    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool timedOut = false;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The reply may go with its manager while we wait (the owner destroyed meanwhile).
    connect(reply, &QObject::destroyed, &loop, &QEventLoop::quit);
    connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        if (reply)
            reply->abort();
    });
    if (!reply->isFinished()) {
        timer.start(FTimeoutMs);
        loop.exec();
    }
    timer.stop();

    // A null pointer means the reply was destroyed during the wait, for instance with its manager.
    if (!reply)
        throw TWebserverError(QStringLiteral("Access to Webservice Failed\r\nThe request was cancelled"));
    if (!reply->isFinished()) {
        // The wait ended early (the application is quitting): no reply is no success.
        reply->abort();
        reply->deleteLater();
        throw TWebserverError(QStringLiteral("Access to Webservice Failed\r\nThe request was cancelled"));
    }
    QByteArray body = reply->readAll();
    const QNetworkReply::NetworkError error = reply->error();
    // An abort also sets an error on the reply, so the timedOut flag is what selects the timeout
    // message over the reply's own error text.
    const QString cause = timedOut ? QStringLiteral("No reply from %1 within %2 s")
                                         .arg(FEURL)
                                         .arg(FTimeoutMs / 1000.0)
                                   : reply->errorString();
    reply->deleteLater();
    if (timedOut || error != QNetworkReply::NoError)
        throw TWebserverError(QStringLiteral("Access to Webservice Failed\r\n") + cause);
    return body;
}

void TWebserver::readReply(QByteArray body) {
    TReplyText text = decodeReply(std::move(body), FUseEncrypt);
    FEncodedResponse = std::move(text.encoded);
    FDecodedResponse = std::move(text.decoded);
}

bool TWebserver::Post() {
    const QString p = QStringLiteral("{\"sqlcommand\":\"") + flattenedSQL() + QStringLiteral("\"}\r\n");
    FEncodedSQL = FUseEncrypt ? AZE(p) : p;
    readReply(send(FEncodedSQL));

    // These are reset only after a body has arrived; when send throws, the previous records and
    // position stay in place.
    FRecordCount = 0;
    FPosition = 0;
    JsonAray = QJsonArray();
    if (FOnLog)
        FOnLog(this, FDecodedResponse);

    const TReplyContent reply = parseReplyText(FDecodedResponse);
    FJSON = reply.json;
    const QString& status = reply.status;
    // The records text and the number cache are cleared together, so numberText never reads
    // numbers from an earlier reply.
    FRecordsText.clear();
    FNumberTexts.reset();
    // takeRecords throws on a recordError before FRecordsText is set, and the status check below
    // is then never reached.
    if (reply.recordsRead) {
        takeRecords(reply);
        FRecordsText = FDecodedResponse;
    }

    // Only "oke" succeeds; "error" throws the service's own message, and any other status throws a
    // generic one.
    if (status == QLatin1String("oke")) {
        FPosition = 0;
        return true;
    }
    if (status == QLatin1String("error"))
        throw TWebserverError(reply.message);
    throw TWebserverError(QStringLiteral("invalid webservice"));
}

QString TWebserver::Postjson(const QString& value) {
    FDecodedResponse.clear();
    // The value is trimmed and gets the same "=" to ":" rewrite as SQL text, then is posted
    // without the sqlcommand wrapper.
    const QString j = unifyEquals(value.trimmed());
    FEncodedSQL = FUseEncrypt ? AZE(j) : j;
    readReply(send(FEncodedSQL));
    return FDecodedResponse;
}

QString TWebserver::TripleMd5(const QString& value) {
    // Replaces the current SQL lines with a single select. The result is read from the "text"
    // field of the first record, because Post leaves the cursor at 0.
    FSQL = QStringList{QStringLiteral("select md5(md5(md5(\"%1\"))) as text").arg(value)};
    Post();
    return GetString(QStringLiteral("text"));
}

// Loads records from JSON text without a request. Unlike Post, it leaves FJSON, FPosition and the
// decoded response as they are.
void TWebserver::ParsingText(const QString& text) {
    FRecordsText.clear();
    FNumberTexts.reset();
    takeRecords(parseRecordText(text));
    FRecordsText = text;
}

void TWebserver::takeRecords(const TReplyContent& reply) {
    if (!reply.recordError.isEmpty())
        throw TWebserverError(reply.recordError);
    jsonObjek = reply.json;
    JsonAray = reply.records;
    FRecordCount = static_cast<int>(JsonAray.size());
}

// Throws when the cursor is outside 0 to RecordCount − 1 (including at EoF), when the entry is no
// object, or when the field is missing. The record is copied into the mutable JsonObjekLoop so
// that a const method can return a reference, which is valid only until the next call.
const QJsonObject& TWebserver::currentRecord(const QString& field) const {
    if (FPosition < 0 || FPosition >= JsonAray.size() || !JsonAray.at(FPosition).isObject())
        throw TWebserverError(QStringLiteral("No record at position %1").arg(FPosition));
    JsonObjekLoop = JsonAray.at(FPosition).toObject();
    if (!JsonObjekLoop.contains(field))
        throw TWebserverError(QStringLiteral("The record has no field \"%1\"").arg(field));
    return JsonObjekLoop;
}

QString TWebserver::GetString(const QString& field) const {
    const QJsonValue value = currentRecord(field).value(field);
    // Only JSON numbers take the numberText path; strings, booleans and other values go straight
    // to jsonValueText.
    return value.isDouble() ? numberText(field, value) : jsonValueText(value);
}

QString TWebserver::numberText(const QString& field, const QJsonValue& value) const {
    // The number texts are parsed from FRecordsText once, at the first number read, and reused for
    // every record until the next reply or ParsingText.
    if (!FNumberTexts)
        FNumberTexts = recordNumberTexts(FRecordsText, u"data");
    // A record beyond the parsed list, or an empty text for the field, falls back to the text of
    // the parsed value.
    if (FPosition < FNumberTexts->size()) {
        const QString text = FNumberTexts->at(FPosition).value(field);
        if (!text.isEmpty())
            return text;
    }
    return jsonValueText(value);
}

int TWebserver::GetInteger(const QString& field) const {
    bool ok = false;
    // Text that is no base-10 integer, such as "12.5" or "", yields 0.
    const int value = GetString(field).trimmed().toInt(&ok, 10);
    return ok ? value : 0;
}

double TWebserver::GetFloat(const QString& field) const {
    QString text = GetString(field).trimmed();
    const QLocale locale;
    // Only the first "." becomes the locale's decimal point, so "1234.5" reads correctly in a
    // comma locale, while "1,234.5" there fails and yields 0.0.
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        text.replace(dot, 1, locale.decimalPoint());
    bool ok = false;
    const double value = locale.toDouble(text, &ok);
    return ok ? value : 0.0;
}

QString TWebserver::GetDecimal(const QString& field, int decimals) const {
    // With the user's thousands separator, whatever the locale's default for it.
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(GetFloat(field), 'f', decimals);
}

QDate TWebserver::GetDate(const QString& field) const {
    // Months and days are accepted with or without a leading zero; any other text gives an invalid
    // QDate.
    return QDate::fromString(GetString(field).trimmed(), QStringLiteral("yyyy-M-d"));
}

QDateTime TWebserver::GetDateTime(const QString& field) const {
    const QString text = GetString(field).trimmed();
    // The formats are tried from the fullest to the shortest, so text with seconds, with hours and
    // minutes only, or a plain date all parse; anything else yields an invalid QDateTime.
    for (const char* format : {"yyyy-M-d H:m:s", "yyyy-M-d H:m", "yyyy-M-d"}) {
        const QDateTime value = QDateTime::fromString(text, QLatin1String(format));
        if (value.isValid())
            return value;
    }
    return QDateTime();
}

void TWebserver::First() { FPosition = 0; }
// On an empty set the position stays at 0, which EoF still reports as past the end because the
// count is 0.
void TWebserver::Last() { FPosition = FRecordCount > 0 ? FRecordCount - 1 : 0; }
void TWebserver::Next() {
    // Next may move one past the last record, the EoF position, but never further.
    if (FPosition < FRecordCount)
        ++FPosition;
}
void TWebserver::Prior() {
    if (FPosition > 0)
        --FPosition;
}

QString TWebserver::JSONString(const QJsonObject& json, const QString& tree) { return jsonPathText(json, tree); }

QString TWebserver::JSONText(const QJsonObject& json) { return jsonSerialize(json); }

} // namespace tamvik
