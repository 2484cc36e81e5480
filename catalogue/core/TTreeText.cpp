/*
 * Reads and writes the indented tree text of snapshots. Bytes are first decoded by their mark; the
 * reader then walks the text line by line, tracking the last node added and its level to decide
 * where each new line attaches, and builds into a separate tree that replaces the target only on
 * success.
 */
#include "TTreeText.h"

#include "CatalogueError.h"
#include "TTreeNodes.h"

#include <QStringConverter>
#include <QStringDecoder>

namespace tamvik::catalogue {

QString decodeTreeText(const QByteArray& bytes) {
    QStringConverter::Encoding encoding = QStringConverter::Utf8;
    if (auto found = QStringConverter::encodingForData(bytes))
        encoding = *found;
    // encodingForData can report a UTF-32 mark; such bytes are decoded as UTF-8 instead.
    if (encoding == QStringConverter::Utf32 || encoding == QStringConverter::Utf32LE ||
        encoding == QStringConverter::Utf32BE)
        encoding = QStringConverter::Utf8;  // only UTF-8 and UTF-16 marks are recognised
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Default);  // skips the mark
    return decoder(bytes);
}

void readTreeText(const QByteArray& bytes, TTreeNodes& nodes) { readTreeText(decodeTreeText(bytes), nodes); }

void readTreeText(const QString& text, TTreeNodes& nodes) {
    // Parsed into a local tree and swapped in only at the end, so an invalid level throws with
    // nodes untouched.
    TTreeNodes loaded;
    TTreeNode* last = nullptr;
    int lastLevel = 0;
    const QChar* p = text.constData();
    const QChar* const end = p + text.size();
    while (p < end) {
        const QChar* lineEnd = p;
        while (lineEnd < end && *lineEnd != QLatin1Char('\r') && *lineEnd != QLatin1Char('\n'))
            ++lineEnd;
        const QChar* start = p;
        while (start < lineEnd && (*start == QLatin1Char('\t') || *start == QLatin1Char(' ')))
            ++start;
        // Each leading TAB or space is one level, so indentation counts characters, not columns.
        const int level = static_cast<int>(start - p);
        const QString item(start, lineEnd - start);

        // The first line's indentation is ignored: for "\tA" then "\tB", A is top-level at level 0
        // and B, at level 1, becomes its child.
        if (!last) {
            last = loaded.AddTop(item);
            lastLevel = 0;
        } else if (level == lastLevel) {
            // For a top-level last node the parent is the invisible root, so this adds another
            // top-level node.
            last = last->Parent()->AddChild(item);
        } else if (level == lastLevel + 1) {
            last = last->AddChild(item);
            lastLevel = level;
        } else if (level < lastLevel) {
            // Climbs lastLevel - level steps above last's parent: going from level 3 back to level
            // 1, two steps reach the level-0 ancestor, which takes the new node.
            TTreeNode* parent = last->Parent();
            for (int l = lastLevel; l > level; --l)
                parent = parent->Parent();
            last = parent->AddChild(item);
            lastLevel = level;
        } else {
            throw TCatalogueError(QStringLiteral("Invalid level (%1) for item \"%2\"").arg(level).arg(item));
        }

        p = lineEnd;
        // A CR, an LF or a CR LF pair ends one line; text ending in a line break adds no empty
        // last node.
        if (p < end && *p == QLatin1Char('\r'))
            ++p;
        if (p < end && *p == QLatin1Char('\n'))
            ++p;
    }
    nodes.swap(loaded);
}

static void writeNode(const TTreeNode& node, int level, QString& out) {
    out.append(QString(level, QLatin1Char('\t')));
    out.append(node.Text);
    out.append(QLatin1String("\r\n"));
    for (int i = 0; i < node.Count(); ++i)
        writeNode(*node.Item(i), level + 1, out);
}

QByteArray writeTreeText(const TTreeNodes& nodes) {
    QString out;
    for (int i = 0; i < nodes.TopCount(); ++i)
        writeNode(*nodes.Top(i), 0, out);
    // A first name that starts with U+FEFF would be taken for a byte-order mark and
    // dropped on reading: such a text gets a real mark in front, which the reader skips.
    if (out.startsWith(QChar(0xFEFF)))
        out.prepend(QChar(0xFEFF));
    return out.toUtf8();
}

} // namespace tamvik::catalogue
