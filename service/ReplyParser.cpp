/*
 * Turns a service reply body into text and then into JSON fields. decodeReply cuts the body at its
 * first "|" and either reads it as UTF-8 or deciphers it from the bytes. parseReplyText and
 * parseRecordText parse that text and share readRecords to take the "data" array, and parseReply
 * chains decoding and parsing. jsonPathText walks "/"-separated member names through nested
 * objects.
 */
#include "ReplyParser.h"

#include "JsonText.h"
#include "QtText.h"
#include "TextCipher.h"

#include <QJsonDocument>
#include <QStringList>

#include <string_view>

namespace tamvik {

namespace {

// Matched against the raw decoded text, not the parsed object, so spacing inside the reply decides
// whether records are read.
const QString kEmptyData = QStringLiteral("\"data\":\"\"");

// recordsRead is set before any check, so callers see that records were attempted even when
// recordError explains why there are none.
void readRecords(const QJsonDocument& doc, const QJsonParseError& error, TReplyContent& out) {
    out.recordsRead = true;
    if (!doc.isObject()) {
        // A JSON syntax error gives the parser's message; valid JSON that is an array or a scalar
        // gives "not an object".
        const QString reason = error.error != QJsonParseError::NoError ? error.errorString()
                                                                       : QStringLiteral("not an object");
        out.recordError = QStringLiteral("The web service's reply is not readable (%1)").arg(reason);
        return;
    }
    const QJsonValue data = doc.object().value(QStringLiteral("data"));
    if (!data.isArray()) {
        out.recordError = QStringLiteral("The web service's reply holds no record list");
        return;
    }
    out.records = data.toArray();
}

} // namespace

TReplyText decodeReply(QByteArray body, bool enciphered) {
    TReplyText out;
    // Everything from the first "|" on is dropped, and a body with no "|" becomes empty; for
    // example "ab12|x" keeps "ab12".
    const qsizetype bar = body.indexOf('|');
    if (bar < 0)
        body.clear();
    else
        body.truncate(bar);
    out.encoded = std::move(body);
    if (!enciphered) {
        out.decoded = QString::fromUtf8(out.encoded);
        return out;
    }
    // The cipher text is single-byte text: decipher straight from the bytes, one
    // character a byte, without a wide copy of a reply that may be tens of megabytes.
    const std::string_view text(out.encoded.constData(), static_cast<size_t>(out.encoded.size()));
    // The first two bytes are the key numeral, read as a number in the transport alphabet.
    const QString key = QString::fromLatin1(out.encoded.left(2));
    const int k = TWSHelper::AZToInt(toU16(key));
    // pairCount gives (length − 2) / 2 characters, so a 10-byte text yields 4. decipherPairsInto
    // writes exactly that many code units into the uninitialized buffer.
    out.decoded = QString(static_cast<qsizetype>(pairCount(text.size())), Qt::Uninitialized);
    decipherPairsInto(text, k, TWSHelper::kAlphabet, reinterpret_cast<char16_t*>(out.decoded.data()));
    return out;
}

TReplyContent parseReplyText(const QString& decoded) {
    TReplyContent out;
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(decoded.toUtf8(), &parseError);
    out.json = doc.isObject() ? doc.object() : QJsonObject();
    out.status = jsonPathText(out.json, QStringLiteral("status"));
    out.message = jsonPathText(out.json, QStringLiteral("message"));
    if (!decoded.contains(kEmptyData))
        readRecords(doc, parseError, out);
    return out;
}

TReplyContent parseRecordText(const QString& text) {
    TReplyContent out;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    out.json = doc.isObject() ? doc.object() : QJsonObject();
    readRecords(doc, error, out);
    return out;
}

TReply parseReply(QByteArray body, bool enciphered) {
    TReply out;
    out.text = decodeReply(std::move(body), enciphered);
    out.content = parseReplyText(out.text.decoded);
    return out;
}

QString jsonPathText(const QJsonObject& json, const QString& tree) {
    if (tree.isEmpty())
        return QString();
    const QStringList names = tree.split(QLatin1Char('/'));
    QJsonObject current = json;
    // Every name but the last must lead to an object; "a/b/c" steps into a and b and then reads c.
    // A missing last member goes to jsonValueText as an undefined value.
    for (qsizetype i = 0; i + 1 < names.size(); ++i) {
        const QJsonValue step = current.value(names.at(i));
        if (!step.isObject())
            return QString();
        current = step.toObject();
    }
    return jsonValueText(current.value(names.last()));
}

} // namespace tamvik
