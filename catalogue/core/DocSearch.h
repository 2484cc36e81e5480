// Searching the text inside the course documents: the one query the catalogue sends for a
// search "in documents", and the reading of its reply into hits. The service keeps the
// words of every page of every PDF lesson in the full-text table docpages (lesson, page,
// body); the query asks it for the pages that hold every word typed, best first.
//
// Nothing the student types is ever query syntax: every piece of the text becomes a
// quoted full-text string inside an SQL string literal.
#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

namespace tamvik::catalogue {

// One page that mentions the searched text.
struct TDocHit {
    QString lesson;   // the lesson's name as the catalogue shows it
    int page = 0;     // 1-based
    QString snippet;  // a few words around the match, the match between kMatchStart and kMatchEnd
    bool operator==(const TDocHit&) const = default;
};

// The service marks each match in a snippet with these two characters.
inline constexpr char16_t kMatchStart = u'\u0002';
inline constexpr char16_t kMatchEnd = u'\u0003';
// At most this many hits are asked for and shown.
inline constexpr int kMaxDocHits = 200;

// The pieces of the text as typed: split at white space and control characters.
QStringList docSearchTerms(const QString& text);
// Whether the text is searched at all: the trimmed text holds two characters or more.
bool isDocSearchable(const QString& text);
// Whether the text can travel to the service. The transport cipher writes each UTF-16
// unit plus a key (below 255) as two base-62 digits, so units from kWireLimit up arrive
// as other characters. Accented letters travel decomposed (a base letter and its marks),
// which the index's folding matches like the composed letter.
inline constexpr char16_t kWireLimit = 3844 - 254;
bool docSearchTravels(const QString& text);
// The first character of text that cannot travel; empty when all can.
QString docSearchUnsendable(const QString& text);
// The full-text query: each piece, decomposed, as a quoted full-text string (a double quote
// inside doubled), followed by "*" (words that begin with it) when the piece has
// kPrefixFrom characters or more, joined by spaces, so that a page must hold all of them.
// Empty when the text is not searched.
inline constexpr int kPrefixFrom = 3;
QString docFtsQuery(const QString& text);
// The SQL statement for the text; empty when the text is not searched or cannot travel
// (nothing is sent). The snippet's cut is marked "..." (an ellipsis character would not
// survive the way back).
QString docSearchQuery(const QString& text);

// The hits of a reply's records ("data": an array of records with lesson, page and
// snippet), in the order received, each page once (its first record), at most
// kMaxDocHits. A reply without records (the
// service sends an empty text then) gives none; a record without a lesson name or with no
// page number of 1 or more is left out. A page sent as text is read as a number.
QList<TDocHit> docHits(const QJsonValue& data);

// A snippet cut at its markers: plain and marked parts in order, without the markers. A
// start marker without an end marks up to the end of the snippet; stray end markers are
// dropped. Empty parts are left out.
struct TSnippetPart {
    QString text;
    bool marked = false;
    bool operator==(const TSnippetPart&) const = default;
};
QList<TSnippetPart> snippetParts(const QString& snippet);
// The snippet's text without the markers.
QString snippetPlain(const QString& snippet);
// The snippet as rich text: HTML-escaped, each match in <b>.
QString snippetHtml(const QString& snippet);

// What to look for on the page to select the hit, best first: the text as typed (white
// space collapsed) when it has several pieces, then each marked part of the snippet (the
// page's own spelling of a match: the whole word a prefix found, and what was typed in
// another case or without its accents), then each piece. No empties, no duplicates.
QStringList hitSelectionTexts(const QString& typed, const QString& snippet);

} // namespace tamvik::catalogue
