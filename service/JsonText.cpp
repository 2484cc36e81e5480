/*
 * Writes JSON text in one fixed compact form and reads number texts out of JSON without turning
 * them into doubles. On the writing side, jsonSerialize recurses through arrays and objects,
 * quoting strings with jsonQuote, printing numbers with numberText and handing object members to
 * jsonSerializeOrdered. On the reading side, Scanner makes one forward pass with a position and an
 * ok flag. recordNumberTexts drives it member by member, reading strings and number texts where it
 * needs them and skipping everything else with skipValue. Once the Scanner fails it stays at the
 * end of the text, so every later read finds nothing and each loop stops.
 */
#include "JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

#include <cmath>

namespace tamvik {

namespace {

// Whole values below 2^53 in magnitude, where each integer is exact in a double, are written as
// plain digits, so 42.0 gives "42" and -0.0 gives "0". Others get the shortest text that reads
// back as the same double.
QString numberText(double d) {
    // The range is checked before the conversion: a double outside long long's range
    // (a reply may hold 1e300) has no integer value to convert to.
    if (qAbs(d) < 9007199254740992.0 && d == std::trunc(d))
        return QString::number(static_cast<long long>(d));
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

// A forward reader over JSON text that skips values and reads strings and number texts.
class Scanner {
public:
    explicit Scanner(QStringView text) : FText(text) {}

    bool ok() const { return FOk; }
    void skipBlanks() {
        while (FPos < FText.size() && (FText[FPos] == u' ' || FText[FPos] == u'\t' || FText[FPos] == u'\n' ||
                                        FText[FPos] == u'\r'))
            ++FPos;
    }
    // The null QChar given at the end of the text matches none of the characters the callers look
    // for.
    QChar peek() {
        skipBlanks();
        return FPos < FText.size() ? FText[FPos] : QChar();
    }
    bool take(char16_t c) {
        if (peek() != c)
            return false;
        ++FPos;
        return true;
    }
    // Moving to the end makes every later peek see the end, so each loop in the callers stops at
    // its next take.
    void fail() {
        FOk = false;
        FPos = FText.size();
    }

    QString readString() {
        if (!take(u'"')) {
            fail();
            return QString();
        }
        QString out;
        while (FPos < FText.size()) {
            const QChar c = FText[FPos++];
            if (c == u'"')
                return out;
            if (c != u'\\') {
                out += c;
                continue;
            }
            if (FPos >= FText.size())
                break;
            const QChar e = FText[FPos++];
            switch (e.unicode()) {
            case u'b': out += u'\b'; break;
            case u'f': out += u'\f'; break;
            case u'n': out += u'\n'; break;
            case u'r': out += u'\r'; break;
            case u't': out += u'\t'; break;
            case u'u': {
                bool hex = false;
                const ushort code = FText.mid(FPos, 4).toUShort(&hex, 16);
                if (!hex) {
                    fail();
                    return out;
                }
                out += QChar(code);
                FPos += 4;
                break;
            }
            default: out += e; break;
            }
        }
        fail();
        return out;
    }

    // The text of a number at the reading position, or a null text when none is there.
    QString readNumber() {
        skipBlanks();
        const qsizetype start = FPos;
        // The characters are taken as they stand without checking their order, so "1234.50" comes
        // back with its trailing zero.
        while (FPos < FText.size()) {
            const QChar c = FText[FPos];
            if (!(c.isDigit() || c == u'-' || c == u'+' || c == u'.' || c == u'e' || c == u'E'))
                break;
            ++FPos;
        }
        return FPos > start ? FText.mid(start, FPos - start).toString() : QString();
    }

    // Only characters a JSON number may start with; a leading '+' or '.' is not one.
    bool atNumber() {
        const QChar c = peek();
        return c.isDigit() || c == u'-';
    }

    void skipValue(int depth = 0) {
        // Nesting deeper than 512 levels fails rather than recursing further.
        if (depth > 512) {
            fail();
            return;
        }
        const QChar c = peek();
        if (c == u'"') {
            readString();
        } else if (c == u'{') {
            ++FPos;
            if (take(u'}'))
                return;
            do {
                readString();
                if (!take(u':'))
                    return fail();
                skipValue(depth + 1);
            } while (FOk && take(u','));
            if (!take(u'}'))
                fail();
        } else if (c == u'[') {
            ++FPos;
            if (take(u']'))
                return;
            do
                skipValue(depth + 1);
            while (FOk && take(u','));
            if (!take(u']'))
                fail();
        } else if (atNumber()) {
            readNumber();
        } else {
            // true, false, null
            while (FPos < FText.size() && FText[FPos].isLetter())
                ++FPos;
            // A literal is skipped as a run of letters without checking the word; only the end of
            // the text counts as a failure here.
            if (c.isNull())
                fail();
        }
    }

private:
    // A view, not a copy, so the text must outlive the Scanner.
    QStringView FText;
    qsizetype FPos = 0;
    // Cleared by fail() and never set again.
    bool FOk = true;
};

} // namespace

NumberTexts recordNumberTexts(QStringView json, QStringView arrayMember) {
    NumberTexts result;
    Scanner in(json);
    // The text must open with an object, and an empty object has no members to read.
    if (!in.take(u'{') || in.take(u'}'))
        return result;
    do {
        const QString name = in.readString();
        if (!in.take(u':'))
            return result;
        // Members of other names, and a member of this name whose value is no array, are skipped
        // whole.
        if (name != arrayMember || in.peek() != u'[') {
            in.skipValue();
            continue;
        }
        result.clear();  // a later member of the same name wins, as in the parsed object
        in.take(u'[');
        if (in.take(u']'))
            continue;
        do {
            QHash<QString, QString> numbers;
            if (in.peek() == u'{') {
                in.take(u'{');
                if (!in.take(u'}')) {
                    do {
                        const QString member = in.readString();
                        if (!in.take(u':'))
                            break;
                        // A member whose value is no number removes an earlier number of the same
                        // name, so the map agrees with the parsed object, where the later
                        // duplicate wins.
                        if (in.atNumber())
                            numbers.insert(member, in.readNumber());
                        else {
                            numbers.remove(member);
                            in.skipValue();
                        }
                    } while (in.ok() && in.take(u','));
                    if (!in.take(u'}'))
                        in.fail();
                }
            } else {
                in.skipValue();
            }
            // Each element adds one map, even an empty one or one cut short by a failure, so index
            // i matches element i. For {"rows":[{"amount":1234.50,"id":"x"},5]} with arrayMember
            // "rows" the result is [{amount: "1234.50"}, {}].
            result.append(numbers);
        } while (in.ok() && in.take(u','));
        if (!in.take(u']'))
            in.fail();
    } while (in.ok() && in.take(u','));
    return result;
}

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
        // QJsonObject iterates its keys in sorted order, so objects reached this way, nested ones
        // included, are written with sorted members.
        OrderedMembers members;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            members.append({it.key(), it.value()});
        return jsonSerializeOrdered(members);
    }
    case QJsonValue::Undefined:
        break;
    }
    // Undefined gives a null text.
    return QString();
}

// Members are written in list order, duplicates included, with no blanks between tokens.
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

// Unlike jsonSerialize, a string comes back bare, without quotes or escapes.
QString jsonValueText(const QJsonValue& value) {
    if (value.isString())
        return value.toString();
    if (value.isUndefined())
        return QString();
    return jsonSerialize(value);
}

} // namespace tamvik
