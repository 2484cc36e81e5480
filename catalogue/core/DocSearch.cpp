#include "DocSearch.h"

#include "CatalogueRules.h"

#include <QJsonArray>
#include <QJsonObject>

#include <set>
#include <utility>

namespace tamvik::catalogue {

namespace {

bool isSeparator(QChar c) { return c.isSpace() || c.category() == QChar::Other_Control; }

// A page number from a reply cell: a number or its decimal text; 0 when it is neither.
int pageNumber(const QJsonValue& cell) {
    double value = 0;
    if (cell.isDouble()) {
        value = cell.toDouble();
    } else if (cell.isString()) {
        bool ok = false;
        value = cell.toString().trimmed().toDouble(&ok);
        if (!ok)
            return 0;
    }
    // Whole numbers in range only: a page is never 2.5 or beyond the largest int.
    if (!(value >= 1 && value <= 2147483647.0) || value != static_cast<double>(static_cast<qint64>(value)))
        return 0;
    return static_cast<int>(value);
}

QString cellText(const QJsonValue& cell) {
    if (cell.isString())
        return cell.toString();
    if (cell.isDouble())
        return QString::number(cell.toDouble(), 'g', 17);
    return QString();
}

} // namespace

QStringList docSearchTerms(const QString& text) {
    QStringList terms;
    QString piece;
    for (const QChar c : text) {
        if (isSeparator(c)) {
            if (!piece.isEmpty())
                terms.append(std::exchange(piece, QString()));
        } else {
            piece.append(c);
        }
    }
    if (!piece.isEmpty())
        terms.append(piece);
    return terms;
}

bool isDocSearchable(const QString& text) {
    // Counted in characters, not UTF-16 units: one emoji is one character.
    return docSearchTerms(text).join(QLatin1Char(' ')).toUcs4().size() >= 2;
}

QString docSearchUnsendable(const QString& text) {
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    for (qsizetype i = 0; i < decomposed.size(); ++i) {
        if (decomposed.at(i).unicode() >= kWireLimit) {
            // The whole character, both halves of a pair among it.
            const bool pair = decomposed.at(i).isHighSurrogate() && i + 1 < decomposed.size();
            return decomposed.mid(i, pair ? 2 : 1).normalized(QString::NormalizationForm_C);
        }
    }
    return QString();
}

bool docSearchTravels(const QString& text) { return docSearchUnsendable(text).isEmpty(); }

QString docFtsQuery(const QString& text) {
    if (!isDocSearchable(text))
        return QString();
    QStringList quoted;
    for (const QString& typed : docSearchTerms(text)) {
        QString term = typed.normalized(QString::NormalizationForm_D);
        QString piece = QLatin1Char('"') + term.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
        // Part numbers carry suffixes on the sheets ("OPA357AIDBVR", "SY6974B"): a piece of
        // kPrefixFrom characters or more also finds the words it begins. Shorter pieces
        // stay exact, which keeps a query from ranking most of the index.
        if (typed.normalized(QString::NormalizationForm_C).toUcs4().size() >= kPrefixFrom)
            piece += QLatin1Char('*');
        quoted.append(piece);
    }
    return quoted.join(QLatin1Char(' '));
}

QString docSearchQuery(const QString& text) {
    const QString match = docFtsQuery(text);
    if (match.isEmpty() || !docSearchTravels(match))
        return QString();
    // Joined, not formatted: a "%2" typed by the student must stay text.
    return QStringLiteral("SELECT lesson, page, snippet(docpages, 2, char(2), char(3), '...', 12) AS snippet "
                          "FROM docpages WHERE docpages MATCH ") +
           sqlLiteral(match) + QStringLiteral(" ORDER BY rank LIMIT ") + QString::number(kMaxDocHits);
}

QList<TDocHit> docHits(const QJsonValue& data) {
    QList<TDocHit> hits;
    std::set<QPair<QString, int>> seen;
    const QJsonArray records = data.toArray();
    for (const QJsonValue& value : records) {
        if (hits.size() >= kMaxDocHits)
            break;
        const QJsonObject record = value.toObject();
        TDocHit hit;
        hit.lesson = cellText(record.value(QLatin1String("lesson")));
        hit.page = pageNumber(record.value(QLatin1String("page")));
        hit.snippet = cellText(record.value(QLatin1String("snippet")));
        if (hit.lesson.trimmed().isEmpty() || hit.page < 1)
            continue;
        // A page the index keeps in several rows is listed once, at its best place.
        if (!seen.insert(qMakePair(hit.lesson, hit.page)).second)
            continue;
        hits.append(hit);
    }
    return hits;
}

QList<TSnippetPart> snippetParts(const QString& snippet) {
    QList<TSnippetPart> parts;
    TSnippetPart current;
    auto flush = [&] {
        if (!current.text.isEmpty())
            parts.append(current);
        current.text.clear();
    };
    for (const QChar c : snippet) {
        if (c == QChar(kMatchStart)) {
            flush();
            current.marked = true;
        } else if (c == QChar(kMatchEnd)) {
            flush();
            current.marked = false;
        } else {
            current.text.append(c);
        }
    }
    flush();
    // Neighbouring parts of the same kind (around a stray marker) become one.
    QList<TSnippetPart> joined;
    for (const TSnippetPart& p : parts) {
        if (!joined.isEmpty() && joined.back().marked == p.marked)
            joined.back().text += p.text;
        else
            joined.append(p);
    }
    return joined;
}

QString snippetPlain(const QString& snippet) {
    QString plain;
    for (const TSnippetPart& p : snippetParts(snippet))
        plain += p.text;
    return plain;
}

QString snippetHtml(const QString& snippet) {
    QString html;
    for (const TSnippetPart& p : snippetParts(snippet)) {
        const QString escaped = p.text.toHtmlEscaped();
        html += p.marked ? QLatin1String("<b>") + escaped + QLatin1String("</b>") : escaped;
    }
    return html;
}

QStringList hitSelectionTexts(const QString& typed, const QString& snippet) {
    QStringList texts;
    auto add = [&texts](const QString& t) {
        const QString s = t.trimmed();
        if (!s.isEmpty() && !texts.contains(s))
            texts.append(s);
    };
    const QStringList terms = docSearchTerms(typed);
    if (terms.size() > 1)
        add(terms.join(QLatin1Char(' ')));
    for (const TSnippetPart& p : snippetParts(snippet))
        if (p.marked)
            add(p.text);
    for (const QString& t : terms)
        add(t);
    return texts;
}

} // namespace tamvik::catalogue
