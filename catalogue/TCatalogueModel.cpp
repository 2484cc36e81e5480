/*
 * Adapts a TTreeNodes tree to a one-column QAbstractItemModel. Each index stores its TTreeNode as
 * the internal pointer; parent() goes back through the node's Parent and Index, and FNodes' root
 * stands for the invalid index. replace, assign and clear wrap their changes in one model reset,
 * so views drop every index at once. Icons come from drawImageIndex on the node text, looked up in
 * FImages each time a view asks.
 */
#include "TCatalogueModel.h"

#include "CatalogueRules.h"

#include <QPainter>
#include <QPixmap>

namespace tamvik::catalogue {

TCatalogueModel::TCatalogueModel(QObject* parent) : QAbstractItemModel(parent), FImages(defaultImageList()) {}

// After the swap the caller's object holds the old tree; clearing it leaves the caller empty and
// frees the old nodes.
void TCatalogueModel::replace(TTreeNodes& nodes) {
    beginResetModel();
    FNodes.swap(nodes);
    nodes.Clear();
    endResetModel();
}

void TCatalogueModel::assign(const TElement& root) {
    beginResetModel();
    AssignTo(root, FNodes);
    endResetModel();
}

void TCatalogueModel::clear() {
    beginResetModel();
    FNodes.Clear();
    endResetModel();
}

TTreeNode* TCatalogueModel::nodeAt(const QModelIndex& index) const {
    return index.isValid() ? static_cast<TTreeNode*>(index.internalPointer()) : nullptr;
}

// The root maps to the invalid index because Qt gives top-level rows an invalid parent. The row is
// the node's Index among its siblings.
QModelIndex TCatalogueModel::indexOf(const TTreeNode* node) const {
    if (!node || FNodes.isRoot(node))
        return {};
    return createIndex(node->Index(), 0, const_cast<TTreeNode*>(node));
}

void TCatalogueModel::setImageList(const QList<QIcon>& images) {
    FImages = images;
    emit layoutAboutToBeChanged();  // every visible row repaints with the new pictures
    emit layoutChanged();
}

// The 0.5 offset centres the one-pixel antialiased border on pixel boundaries inside the 16 x 16
// square.
static QIcon makeIcon(const QColor& fill, const QString& letter) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(fill.darker(140));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
    QFont font = p.font();
    font.setPixelSize(10);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, letter);
    return QIcon(pixmap);
}

QList<QIcon> TCatalogueModel::defaultImageList() {
    // The list holds ImageCount default icons; entries not set below stay null icons and draw
    // nothing.
    QList<QIcon> images(icon::ImageCount);
    images[icon::Category] = makeIcon(QColor(0x1f, 0x6f, 0xb2), QStringLiteral("C"));
    images[icon::Pdf] = makeIcon(QColor(0xc6, 0x28, 0x28), QStringLiteral("P"));
    images[icon::Video] = makeIcon(QColor(0x6a, 0x1b, 0x9a), QStringLiteral("V"));
    images[icon::Web] = makeIcon(QColor(0x2e, 0x7d, 0x32), QStringLiteral("W"));
    images[icon::Other] = makeIcon(QColor(0xe0, 0xa0, 0x20), QStringLiteral("\u2022"));
    return images;
}

QModelIndex TCatalogueModel::index(int row, int column, const QModelIndex& parent) const {
    // Only column 0 exists, so any other column or a negative row has no index.
    if (column != 0 || row < 0)
        return {};
    const TTreeNode* p = parent.isValid() ? nodeAt(parent) : &FNodes.Root();
    // Rows past the parent's child count give an invalid index rather than a dangling pointer.
    if (row >= p->Count())
        return {};
    return createIndex(row, 0, p->Item(row));
}

QModelIndex TCatalogueModel::parent(const QModelIndex& child) const {
    const TTreeNode* node = nodeAt(child);
    return node ? indexOf(node->Parent()) : QModelIndex();
}

int TCatalogueModel::rowCount(const QModelIndex& parent) const {
    // By Qt convention only column 0 has children.
    if (parent.column() > 0)
        return 0;
    const TTreeNode* p = parent.isValid() ? nodeAt(parent) : &FNodes.Root();
    return p->Count();
}

int TCatalogueModel::columnCount(const QModelIndex&) const { return 1; }

bool TCatalogueModel::hasChildren(const QModelIndex& parent) const { return rowCount(parent) > 0; }

QVariant TCatalogueModel::data(const QModelIndex& index, int role) const {
    const TTreeNode* node = nodeAt(index);
    if (!node)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return node->Text;
    case Qt::DecorationRole: {
        const int i = drawImageIndex(node->Text);
        // An icon number past the end of the list shows no picture instead of reading out of
        // range.
        return i < FImages.size() ? QVariant(FImages[i]) : QVariant();
    }
    case ImageIndexRole:
        return node->ImageIndex;
    case DrawIndexRole:
        return drawImageIndex(node->Text);
    case LevelRole:
        return node->Level();
    default:
        return {};
    }
}

} // namespace tamvik::catalogue
