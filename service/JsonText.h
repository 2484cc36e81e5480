// JSON text helpers with the exact output the course web service expects.
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

namespace tamvik {

// A JSON string literal (with quotes); code units below 32 and above 127 become \u escapes.
QString jsonQuote(const QString& text);

// Serialises a value compactly, with strings quoted by jsonQuote.
QString jsonSerialize(const QJsonValue& value);

// An object whose members keep the given order (QJsonObject sorts them).
using OrderedMembers = QList<QPair<QString, QJsonValue>>;
QString jsonSerializeOrdered(const OrderedMembers& members);

// A value as text: a string's content, other values as their JSON text, "" for undefined.
QString jsonValueText(const QJsonValue& value);

} // namespace tamvik
