// JSON text helpers with the exact output the course web service expects.
#pragma once

#include <QHash>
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

// Number texts as they stand in a JSON document (a parsed value keeps only a double,
// which turns 1234.50 into 1234.5 and rounds long integers): for the array that is member
// arrayMember of the top-level object, one map per element, from the element's member
// names to the texts of those of its members that are numbers. Elements that are no
// objects get an empty map. Empty when the text holds no such array; text that is no
// well-formed JSON gives what was read before the fault.
using NumberTexts = QList<QHash<QString, QString>>;
NumberTexts recordNumberTexts(QStringView json, QStringView arrayMember);

} // namespace tamvik
