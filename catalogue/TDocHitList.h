// The list of pages a search "in documents" found: per hit a line with the lesson's name
// and the page number, and a line with the snippet, its matches in bold. Lines too long
// for the list end in "…"; the tooltip holds the whole text.
#pragma once

#include "DocSearch.h"

#include <QListWidget>

namespace tamvik::catalogue {

class TDocHitList : public QListWidget {
    Q_OBJECT
public:
    enum Role { PageRole = Qt::UserRole + 1, SnippetRole };

    explicit TDocHitList(QWidget* parent = nullptr);

    void setHits(const QList<TDocHit>& hits);
    // The hit shown in row; an empty hit for a row that is not there.
    TDocHit hit(int row) const;
    // The caption of a hit's first line's page column, e.g. "p. 12".
    static QString pageText(int page);
    // The snippet's parts as a row room pixels wide shows them in font (matches in its bold):
    // the service's "..." cuts as "…", and when the first match would lie beyond the row's
    // end, the text before it is cut from the left so that the match is in view.
    static QList<TSnippetPart> visibleParts(QString snippet, const QFont& font, int room);

signals:
    // A hit was double-clicked (or Enter pressed on it).
    void hitActivated(const TDocHit& hit);
};

} // namespace tamvik::catalogue
