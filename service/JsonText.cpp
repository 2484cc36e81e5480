#include "JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

namespace tamvik {

namespace {

QString numberText(double d) {
    if (d == static_cast<double>(static_cast<long long>(d)) && qAbs(d) < 9007199254740992.0)
        return QString::number(static_cast<long long>(d));
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

} // namespace

QString jsonQuote(const QString& text) {
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c == u'"') {
            out += QLatin1String("\\\"");
        } else if (c == u'\\') {
            out += QLatin1String("\\\\");
        } else if (c < 32 || c > 127) {
            out += QLatin1String("\\u");
            out += QString::number(static_cast<uint>(c), 16).rightJustified(4, QLatin1Char('0')).toUpper();
        } else {
            out += ch;
        }
    }
    out += QLatin1Char('"');
    return out;
}

QString jsonSerialize(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        return numberText(value.toDouble());
    case QJsonValue::String:
        return jsonQuote(value.toString());
    case QJsonValue::Array: {
        QString out = QStringLiteral("[");
        const QJsonArray array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            if (i)
                out += QLatin1Char(',');
            out += jsonSerialize(array.at(i));
        }
        return out + QLatin1Char(']');
    }
    case QJsonValue::Object: {
        OrderedMembers members;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            members.append({it.key(), it.value()});
        return jsonSerializeOrdered(members);
    }
    case QJsonValue::Undefined:
        break;
    }
    return QString();
}

QString jsonSerializeOrdered(const OrderedMembers& members) {
    QString out = QStringLiteral("{");
    bool first = true;
    for (const auto& [name, value] : members) {
        if (!first)
            out += QLatin1Char(',');
        first = false;
        out += jsonQuote(name);
        out += QLatin1Char(':');
        out += jsonSerialize(value);
    }
    return out + QLatin1Char('}');
}

QString jsonValueText(const QJsonValue& value) {
    if (value.isString())
        return value.toString();
    if (value.isUndefined())
        return QString();
    return jsonSerialize(value);
}

} // namespace tamvik
