/*
 * Holds the catalogue's fixed rules. Names map to lesson kinds by their marker, and kinds map to
 * icon numbers; level and category names decide the rest. The checklist captions drive
 * advanceChecklist. The refresh, count and search SQL texts share one ordering, and searchQuery
 * quotes the typed text through sqlLiteral.
 */
#include "CatalogueRules.h"

namespace tamvik::catalogue {

// The checks run in a fixed order, so a name such as "a.pdf.mp4" is Pdf. The markers are matched
// anywhere in the name, case-sensitively.
TLessonKind lessonKind(const QString& name) {
    if (name.contains(QLatin1String(".pdf")))
        return TLessonKind::Pdf;
    if (name.contains(QLatin1String(".mp4")))
        return TLessonKind::Video;
    if (name.contains(QLatin1String(".tl")))
        return TLessonKind::Web;
    return TLessonKind::None;
}

static int kindImageIndex(TLessonKind kind) {
    switch (kind) {
    case TLessonKind::Pdf: return icon::Pdf;
    case TLessonKind::Video: return icon::Video;
    case TLessonKind::Web: return icon::Web;
    case TLessonKind::None: break;
    }
    return icon::Other;
}

// Level 0 is always a category, so "x.pdf" at the top still gets 14.
int elementImageIndex(const QString& name, int level) {
    return level == 0 ? icon::Category : kindImageIndex(lessonKind(name));
}

// The kind is tested first, so "06.PDF Schematics x.pdf" draws as Pdf (12), not Category. A
// category counts when its name occurs anywhere in the text.
int drawImageIndex(const QString& text) {
    const TLessonKind kind = lessonKind(text);
    if (kind != TLessonKind::None)
        return kindImageIndex(kind);
    for (const QString& category : categoryNames())
        if (text.contains(category))
            return icon::Category;
    return icon::Other;
}

const QStringList& categoryNames() {
    static const QStringList names{
        QStringLiteral("01.Learning Hardware Smartphone"), QStringLiteral("02.Hardware Case Study"),
        QStringLiteral("03.Learning Software 2017-2018"),  QStringLiteral("04.Software case study"),
        QStringLiteral("05.Hardware Troubleshooting"),      QStringLiteral("06.PDF Schematics"),
        QStringLiteral("07.Data Sheet"),                    QStringLiteral("08.FBGA IC"),
        QStringLiteral("09.EBook")};
    return names;
}

const QStringList& checklistLabels() {
    static const QStringList labels{
        QStringLiteral("01.Learning Hardware Smartphone"), QStringLiteral("02.Hardware Case Study"),
        QStringLiteral("03.Learning Software 2017-2018"),  QStringLiteral("04.Software case study"),
        QStringLiteral("05.Hardware Troubleshooting"),      QStringLiteral("06.PDF Schematics"),
        QStringLiteral("07.Data Sheet"),                    QStringLiteral("08.FBGA IC"),
        QStringLiteral("09.EBOOK")};
    return labels;
}

// Each label found in category sets its own row to Loading and the row above to Done; row 0 has no
// row above. For "03.Learning Software 2017-2018", states[1] becomes Done and states[2] becomes
// Loading.
void advanceChecklist(const QString& category, TChecklist& states) {
    const QStringList& labels = checklistLabels();
    for (int i = 0; i < 9; ++i) {
        if (!category.contains(labels[i]))
            continue;
        if (i > 0)
            states[static_cast<size_t>(i - 1)] = TCheckState::Done;
        states[static_cast<size_t>(i)] = TCheckState::Loading;
    }
}

// Shared by the refresh and search queries, so both list rows in the same order.
static const QString kOrder =
    QStringLiteral(" ORDER BY ebook1 ASC, ebook2 ASC, ebook3 ASC, ebook4 ASC");

QString refreshQuery() {
    return QStringLiteral("SELECT ebook1,ebook2,ebook3,ebook4,ebook5 FROM tamviklab") + kOrder;
}

QString countQuery() { return QStringLiteral("SELECT COUNT(*) as total_rows FROM tamviklab"); }

// For example, it's becomes 'it''s'.
QString sqlLiteral(const QString& text) {
    QString doubled = text;
    doubled.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + doubled + QLatin1Char('\'');
}

// The % wildcards are added before quoting, so they sit inside the literal. For example, abc gives
// '%abc%'. arg fills all five %1 with the same literal.
QString searchQuery(const QString& text) {
    const QString q = sqlLiteral(QLatin1Char('%') + text + QLatin1Char('%'));
    return QStringLiteral("SELECT ebook1,ebook2,ebook3,ebook4,ebook5 FROM tamviklab where kunci LIKE %1 "
                          "OR ebook1 LIKE %1 OR ebook2 LIKE %1 OR ebook3 LIKE %1 OR ebook4 LIKE %1")
               .arg(q) +
           kOrder;
}

// Counted in UTF-16 units: "abc" is short, and "abcd" is searched.
bool isShortSearch(const QString& text) { return text.size() < 4; }

} // namespace tamvik::catalogue
