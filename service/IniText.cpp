/*
 * Reads and rewrites INI text held as bytes while leaving the lines it does not touch unchanged.
 * Both entry points first split the text with splitLines, which keeps each line's break apart so
 * that joining text and end gives the input back byte for byte. They then walk the lines, using
 * sectionOf to follow which section is open and isKeyLine to find the key. iniValue decodes the
 * first match, while iniWithValue replaces or inserts a line built by encodeValue and joins the
 * lines again.
 */
#include "IniText.h"

#include <QList>

namespace tamvik {

namespace {

// A line without its line break; the break ("\n" or "\r\n") is kept apart.
struct Line {
    QByteArray text;
    // Empty only for a last line that had no break.
    QByteArray end;
};

// Splits at each '\n', and a '\r' just before it goes into end, so "a\r\nb" gives {"a","\r\n"} and
// {"b",""}. A break at the very end adds no empty last line, and empty text gives no lines.
QList<Line> splitLines(const QByteArray& text) {
    QList<Line> lines;
    qsizetype start = 0;
    while (start < text.size()) {
        const qsizetype nl = text.indexOf('\n', start);
        const qsizetype stop = nl < 0 ? text.size() : nl;
        Line line;
        line.text = text.mid(start, stop - start);
        if (nl >= 0) {
            line.end = "\n";
            if (line.text.endsWith('\r')) {
                line.text.chop(1);
                line.end = "\r\n";
            }
        }
        lines.append(line);
        start = stop + 1;
    }
    return lines;
}

// The section a "[name]" line opens, or a null text for any other line.
QString sectionOf(const QByteArray& line) {
    const QByteArray t = line.trimmed();
    if (t.size() < 2 || !t.startsWith('[') || !t.endsWith(']'))
        return QString();
    return QString::fromUtf8(t.mid(1, t.size() - 2)).trimmed();
}

// A line whose trimmed text starts with ';' is a comment even if it holds '='. The name is the
// part before the first '=', trimmed and matched ignoring case, and raw gets all after that '=',
// so a value may itself hold '='.
bool isKeyLine(const QByteArray& line, const QString& key, QByteArray* raw = nullptr) {
    const qsizetype eq = line.indexOf('=');
    if (eq < 0 || line.trimmed().startsWith(';'))
        return false;
    if (QString::fromUtf8(line.left(eq)).trimmed().compare(key, Qt::CaseInsensitive) != 0)
        return false;
    if (raw)
        *raw = line.mid(eq + 1);
    return true;
}

bool sameName(const QString& a, const QString& b) { return !a.isNull() && a.compare(b, Qt::CaseInsensitive) == 0; }

// Line breaks become blanks so the entry stays on one line. A value with blanks at its ends would
// be trimmed on reading, and one already in quotes would lose them, so both get an extra pair that
// reading strips again.
QByteArray encodeValue(QString value) {
    value.replace(QLatin1String("\r\n"), QLatin1String(" "));
    value.replace(QLatin1Char('\r'), QLatin1Char(' '));
    value.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const bool quote = value != value.trimmed() ||
                       (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')));
    return quote ? '"' + value.toUtf8() + '"' : value.toUtf8();
}

} // namespace

QString iniValue(const QByteArray& text, const QString& section, const QString& key, bool* found) {
    if (found)
        *found = false;
    // A section may appear more than once, and inSection follows each header, so every occurrence
    // is searched.
    bool inSection = false;
    QString value;
    for (const Line& line : splitLines(text)) {
        const QString opened = sectionOf(line.text);
        if (!opened.isNull()) {
            inSection = sameName(opened, section);
            continue;
        }
        QByteArray raw;
        if (!inSection || !isKeyLine(line.text, key, &raw))
            continue;
        value = QString::fromUtf8(raw).trimmed();
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        if (found)
            *found = true;
        return value;  // the first one counts
    }
    return QString();
}

QByteArray iniWithValue(const QByteArray& text, const QString& section, const QString& key, const QString& value) {
    QList<Line> lines = splitLines(text);
    const QByteArray entry = key.toUtf8() + '=' + encodeValue(value);
    // Added lines use the break of the first line that has one, so a CRLF file stays CRLF; text
    // without any break gets "\n".
    QByteArray lineEnd = "\n";
    for (const Line& line : lines)
        if (!line.end.isEmpty()) {
            lineEnd = line.end;
            break;
        }

    // -1 means the section was not seen and -2 that the key line was replaced; otherwise it is the
    // index after which the new entry goes.
    qsizetype lastInSection = -1;  // the section's last non-blank line
    bool inSection = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString opened = sectionOf(lines[i].text);
        if (!opened.isNull()) {
            inSection = sameName(opened, section);
            if (inSection)
                lastInSection = i;
            continue;
        }
        if (!inSection)
            continue;
        if (isKeyLine(lines[i].text, key)) {
            lines[i].text = entry;
            // Only the first matching line is rewritten, and it keeps its own break.
            lastInSection = -2;  // replaced
            break;
        }
        // Blank lines do not move the insertion point: setting y to 2 in "[a]\nx=1\n\n[b]" gives
        // "[a]\nx=1\ny=2\n\n[b]", with the separator still after the new entry.
        if (!lines[i].text.trimmed().isEmpty())
            lastInSection = i;
    }
    if (lastInSection >= 0) {
        // This line ended a text without a final break; it gets one so the entry starts on its own
        // line.
        if (lines[lastInSection].end.isEmpty())
            lines[lastInSection].end = lineEnd;
        lines.insert(lastInSection + 1, Line{entry, lineEnd});
    } else if (lastInSection == -1) {
        if (!lines.isEmpty() && lines.last().end.isEmpty())
            lines.last().end = lineEnd;
        lines.append(Line{'[' + section.toUtf8() + ']', lineEnd});
        lines.append(Line{entry, lineEnd});
    }
    QByteArray out;
    for (const Line& line : lines)
        out += line.text + line.end;
    return out;
}

} // namespace tamvik
