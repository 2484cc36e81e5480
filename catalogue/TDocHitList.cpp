/*
 * Draws the list of document hits and turns search results into its rows. setHits stores each
 * hit's lesson as the item text, with page and snippet under PageRole and SnippetRole; hit() reads
 * these three back. HitDelegate paints every row as two lines: the bold name with the page at the
 * right, then the snippet, which visibleParts first reshapes so the first match is in view. The
 * constructor installs the delegate and turns item activation into hitActivated.
 */
#include "TDocHitList.h"

#include <QApplication>
#include <QPainter>
#include <QStyledItemDelegate>

namespace tamvik::catalogue {

namespace {

constexpr int kPadding = 4;  // pixels around and between the two lines

} // namespace

// The service's "..." at either end becomes one "…". The unmarked text before the first match is
// gathered and measured in the regular font, and the match in bold. When both fit in room, the
// parts come back unchanged. Otherwise the leading text is cut from the left to keep pixels. For
// example, with room 300 and a 60-pixel match, keep = min(100, 240) = 100; with a 280-pixel match,
// keep = 20.
QList<TSnippetPart> TDocHitList::visibleParts(QString snippet, const QFont& font, int room) {
    const QString cut = QStringLiteral("...");
    const QString ellipsis = QStringLiteral("\u2026");
    if (snippet.startsWith(cut))
        snippet.replace(0, cut.size(), ellipsis);
    if (snippet.endsWith(cut))
        snippet.replace(snippet.size() - cut.size(), cut.size(), ellipsis);
    QList<TSnippetPart> parts = snippetParts(snippet);
    QFont bold = font;
    bold.setBold(true);
    const QFontMetrics fm(font), boldMetrics(bold);
    QString before;
    qsizetype first = 0;
    while (first < parts.size() && !parts[first].marked)
        before += parts[first++].text;
    if (first == parts.size() || first == 0)
        return parts;  // no match, or the match comes first
    const int matchWidth = boldMetrics.horizontalAdvance(parts[first].text);
    if (fm.horizontalAdvance(before) + matchWidth <= room)
        return parts;
    // A third of the row (at most what is left beside the match) keeps the words before it.
    const int keep = qMax(0, qMin(room / 3, room - matchWidth));
    QList<TSnippetPart> shown;
    const QString lead = fm.elidedText(before, Qt::ElideLeft, keep);
    if (!lead.isEmpty())
        shown.append({lead, false});
    shown.append(parts.mid(first));
    return shown;
}

namespace {

class HitDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Two text lines and three paddings: with a 16-pixel font height, 2·16 + 3·4 = 44. A
    // zero-width rect falls back to 200. With uniform item sizes, this hint can stand for every
    // row.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        const QFontMetrics fm(option.font);
        return QSize(option.rect.width() > 0 ? option.rect.width() : 200, 2 * fm.height() + 3 * kPadding);
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The text is taken out, and text and icon are cleared, so the style's item drawing paints
        // only background, selection and focus; otherwise the lesson name would be drawn a second
        // time under these lines.
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QString lesson = opt.text;
        opt.text.clear();
        opt.icon = QIcon();
        // Background, selection and focus as the style draws them.
        const QWidget* widget = opt.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, p, widget);

        const bool selected = opt.state & QStyle::State_Selected;
        const QPalette::ColorGroup group = opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
        const QColor text = opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
        QColor dim = text;
        // Only unselected rows dim the page and plain snippet text, so highlighted text keeps full
        // contrast.
        if (!selected)
            dim.setAlpha(150);

        // Insets the row by 6 pixels left and right and 4 top and bottom.
        const QRect area = opt.rect.adjusted(kPadding + 2, kPadding, -kPadding - 2, -kPadding);
        const QFontMetrics fm(opt.font);
        p->save();
        // Clips to the row so no text drawn below can reach a neighbouring row.
        p->setClipRect(opt.rect);

        // First line: the lesson name, elided, and the page number at the right.
        const QString page = TDocHitList::pageText(index.data(TDocHitList::PageRole).toInt());
        const int pageWidth = fm.horizontalAdvance(page);
        QFont nameFont = opt.font;
        nameFont.setBold(true);
        const QFontMetrics nameMetrics(nameFont);
        // Leaves the page caption and two paddings free; for example, a 300-pixel area and a
        // 30-pixel "p. 12" give 262. The name is clipped at 0 on narrow rows.
        const int nameWidth = qMax(0, area.width() - pageWidth - 2 * kPadding);
        const QRect line1(area.left(), area.top(), area.width(), fm.height());
        p->setPen(text);
        p->setFont(nameFont);
        p->drawText(line1.adjusted(0, 0, -(pageWidth + 2 * kPadding), 0), Qt::AlignLeft | Qt::AlignVCenter,
                    nameMetrics.elidedText(lesson, Qt::ElideRight, nameWidth));
        p->setFont(opt.font);
        p->setPen(dim);
        p->drawText(line1, Qt::AlignRight | Qt::AlignVCenter, page);

        // Second line: the snippet, matches in bold, cut with "…" where the room ends.
        QFont bold = opt.font;
        bold.setBold(true);
        const QFontMetrics boldMetrics(bold);
        const QString ellipsis = QStringLiteral("\u2026");
        int x = area.left();
        const int right = area.right() + 1;
        // The snippet line starts one line height plus a padding below the top.
        const int y = area.top() + fm.height() + kPadding;
        // The room passed equals the width the loop below fills, so the match visibleParts keeps
        // in view is also the one drawn.
        const QList<TSnippetPart> parts = TDocHitList::visibleParts(index.data(TDocHitList::SnippetRole).toString(), opt.font,
                                                       right - x);
        for (const TSnippetPart& part : parts) {
            const QFontMetrics& m = part.marked ? boldMetrics : fm;
            QString piece = part.text;
            // A newline inside a part would break the single-line draw, so it is shown as a space.
            piece.replace(QLatin1Char('\n'), QLatin1Char(' '));
            const int room = right - x;
            if (room <= 0)
                break;
            const bool fits = m.horizontalAdvance(piece) <= room;
            if (!fits)
                piece = m.elidedText(piece, Qt::ElideRight, room);
            p->setFont(part.marked ? bold : opt.font);
            p->setPen(part.marked ? text : dim);
            p->drawText(QRect(x, y, room, fm.height()), Qt::AlignLeft | Qt::AlignVCenter, piece);
            // Advances by the drawn piece in its own metrics, so bold matches and plain text sit
            // side by side without gaps.
            x += m.horizontalAdvance(piece);
            if (!fits) {
                // elidedText gives an empty text when not even "…" fits; the cut still shows.
                if (piece.isEmpty() && right - x >= fm.horizontalAdvance(ellipsis))
                    p->drawText(QRect(x, y, right - x, fm.height()), Qt::AlignLeft | Qt::AlignVCenter, ellipsis);
                // After a cut piece, nothing further fits, so later parts are skipped.
                break;
            }
        }
        p->restore();
    }
};

} // namespace

// The delegate is parented to the list and is freed with it. Rows elide instead of scrolling
// sideways, and items cannot be edited. Activation maps the item to its row and sends the hit
// rebuilt from that row's data.
TDocHitList::TDocHitList(QWidget* parent) : QListWidget(parent) {
    setItemDelegate(new HitDelegate(this));
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextElideMode(Qt::ElideRight);
    connect(this, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        if (item)
            emit hitActivated(hit(row(item)));
    });
}

QString TDocHitList::pageText(int page) { return QStringLiteral("p. %1").arg(page); }

// Old rows are cleared first, so the list shows only these hits, in the given order. The tooltip
// escapes the lesson and uses the snippet's HTML. The snippet paragraph is left out when the
// snippet has no text besides its markers.
void TDocHitList::setHits(const QList<TDocHit>& hits) {
    clear();
    for (const TDocHit& h : hits) {
        auto* item = new QListWidgetItem(h.lesson);
        item->setData(PageRole, h.page);
        item->setData(SnippetRole, h.snippet);
        const QString plain = snippetPlain(h.snippet);
        item->setToolTip(QStringLiteral("<p><b>%1</b> \u2014 page %2</p>%3")
                             .arg(h.lesson.toHtmlEscaped(), QString::number(h.page),
                                  plain.isEmpty() ? QString() : QStringLiteral("<p>%1</p>").arg(snippetHtml(h.snippet))));
        addItem(item);
    }
}

// A row outside the list gives a null item and so a default hit with page 0.
TDocHit TDocHitList::hit(int row) const {
    const QListWidgetItem* it = item(row);
    if (!it)
        return {};
    return {it->text(), it->data(PageRole).toInt(), it->data(SnippetRole).toString()};
}

} // namespace tamvik::catalogue
