// Searching in documents: the text the student types becomes one SQL statement with a
// full-text query inside a string literal; the service's reply becomes hits whose
// snippets are cut at their match markers and shown as rich text.
// Properties: the typed text never leaves the literal or the quoted full-text strings (the
// query reads back to exactly the typed pieces, a prefix star only right after the pieces of
// three characters or more); hits are at most kMaxDocHits, each with a
// lesson and a page of 1 or more; a snippet's parts hold no markers, alternate between
// plain and marked, and give back the snippet without its markers; the rich text holds no
// markup but the <b> around matches; the texts to select are neither empty nor repeated.

#include "DocSearch.h"
#include "FuzzInput.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace tamvik::catalogue;

namespace {

// The full-text query back into its pieces: each a quoted string with doubled quotes,
// separated by single spaces. Fails the run when anything stands outside the quotes.
QStringList readFtsQuery(const QString &fts, QList<bool> &prefix) {
    QStringList pieces;
    qsizetype i = 0;
    while (i < fts.size()) {
        if (!pieces.isEmpty()) {
            if (fts.at(i) != QLatin1Char(' '))
                fuzz::fail("full-text pieces not separated by one space", fuzz::show(fts));
            ++i;
        }
        if (i >= fts.size() || fts.at(i) != QLatin1Char('"'))
            fuzz::fail("full-text piece not quoted", fuzz::show(fts));
        ++i;
        QString piece;
        for (;;) {
            if (i >= fts.size())
                fuzz::fail("full-text quote not closed", fuzz::show(fts));
            if (fts.at(i) == QLatin1Char('"')) {
                if (i + 1 < fts.size() && fts.at(i + 1) == QLatin1Char('"')) {
                    piece += QLatin1Char('"');
                    i += 2;
                    continue;
                }
                ++i;
                break;
            }
            piece += fts.at(i++);
        }
        pieces.append(piece);
        // A star right after the closing quote: the words the piece begins match too.
        prefix.append(i < fts.size() && fts.at(i) == QLatin1Char('*'));
        if (prefix.back())
            ++i;
    }
    return pieces;
}

// The statement's string literal back into its text ('' is one quote); the statement must
// be the fixed text around exactly one literal.
QString readLiteral(const QString &sql) {
    static const QString head = QStringLiteral("SELECT lesson, page, snippet(docpages, 2, char(2), char(3), '...', 12) "
                                               "AS snippet FROM docpages WHERE docpages MATCH '");
    static const QString tail = QStringLiteral("' ORDER BY rank LIMIT ") + QString::number(kMaxDocHits);
    if (!sql.startsWith(head) || !sql.endsWith(tail) || sql.size() < head.size() + tail.size())
        fuzz::fail("statement not the query around one literal", fuzz::show(sql));
    const QString inner = sql.mid(head.size(), sql.size() - head.size() - tail.size());
    QString text;
    for (qsizetype i = 0; i < inner.size(); ++i) {
        if (inner.at(i) == QLatin1Char('\'')) {
            if (i + 1 >= inner.size() || inner.at(i + 1) != QLatin1Char('\''))
                fuzz::fail("a quote leaves the literal", fuzz::show(sql));
            ++i;
        }
        text += inner.at(i);
    }
    return text;
}

bool hasMarker(const QString &s) { return s.contains(QChar(kMatchStart)) || s.contains(QChar(kMatchEnd)); }

void checkSnippet(const QString &typed, const QString &snippet) {
    const QList<TSnippetPart> parts = snippetParts(snippet);
    QString joined;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        fuzz::check(!parts[i].text.isEmpty(), "empty snippet part");
        fuzz::check(!hasMarker(parts[i].text), "marker inside a snippet part");
        fuzz::check(i == 0 || parts[i].marked != parts[i - 1].marked, "neighbouring parts of one kind");
        joined += parts[i].text;
    }
    QString bare = snippet;
    bare.remove(QChar(kMatchStart)).remove(QChar(kMatchEnd));
    fuzz::check(joined == bare && snippetPlain(snippet) == bare, "snippet text lost or changed");

    QString html = snippetHtml(snippet);
    html.remove(QStringLiteral("<b>")).remove(QStringLiteral("</b>"));
    fuzz::check(!html.contains(QLatin1Char('<')) && !html.contains(QLatin1Char('>')), "markup in the snippet",
                fuzz::show(snippetHtml(snippet)));

    const QStringList texts = hitSelectionTexts(typed, snippet);
    for (qsizetype i = 0; i < texts.size(); ++i) {
        fuzz::check(!texts[i].trimmed().isEmpty(), "empty text to select");
        fuzz::check(texts.indexOf(texts[i]) == i, "text to select repeated");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Input in(data, size);
    // The typed text: any UTF-16 units.
    const std::u16string units = in.units(96);
    const QString typed = QString::fromStdU16String(units);

    const QStringList terms = docSearchTerms(typed);
    for (const QString &t : terms)
        fuzz::check(!t.isEmpty() && docSearchTerms(t) == QStringList{t}, "a piece splits again", fuzz::show(t));
    const QString fts = docFtsQuery(typed);
    fuzz::check(fts.isEmpty() != isDocSearchable(typed), "searchable text without a query");
    if (!fts.isEmpty()) {
        QList<bool> prefix;
        fuzz::check(readFtsQuery(fts, prefix) == docSearchTerms(typed.normalized(QString::NormalizationForm_D)),
                    "full-text query does not read back to the typed pieces", fuzz::show(fts));
        for (qsizetype i = 0; i < terms.size() && i < prefix.size(); ++i)
            fuzz::check(prefix[i] == (terms[i].normalized(QString::NormalizationForm_C).toUcs4().size() >= kPrefixFrom),
                        "prefix star on a short piece or missing on a long one", fuzz::show(fts));
    }
    const QString sql = docSearchQuery(typed);
    if (!sql.isEmpty()) {
        fuzz::check(readLiteral(sql) == fts, "literal does not read back to the full-text query", fuzz::show(sql));
        fuzz::check(docSearchTravels(fts), "a query sent that cannot travel");
    } else {
        fuzz::check(fts.isEmpty() || !docSearchTravels(fts), "a searchable, sendable text sends nothing");
    }
    if (!docSearchTravels(typed))
        fuzz::check(!docSearchUnsendable(typed).isEmpty(), "unsendable text without its character");

    // The reply: the rest of the input as the service's JSON.
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(in.rest()));
    const QJsonValue records = doc.isObject() ? doc.object().value(QLatin1String("data")) : QJsonValue(doc.array());
    const QList<TDocHit> hits = docHits(records);
    fuzz::check(hits.size() <= kMaxDocHits, "more hits than asked for");
    for (const TDocHit &hit : hits) {
        fuzz::check(!hit.lesson.trimmed().isEmpty() && hit.page >= 1, "hit without lesson or page");
        checkSnippet(typed, hit.snippet);
    }
    // Snippets the service never sent, too: the typed text as one.
    checkSnippet(typed, typed);
    return 0;
}
