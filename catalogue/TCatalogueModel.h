// The item model of the catalogue tree view: the nodes of a TTreeNodes, one column.
//
// A node's icon is chosen from its text each time the view asks for it (the drawing
// rule), so nodes loaded from a snapshot, which carry no icon of their own, show the
// right one. The icon a copied outline gave the node stays readable as ImageIndexRole.
#pragma once

#include "TTreeNodes.h"

#include <QAbstractItemModel>
#include <QIcon>
#include <QList>

namespace tamvik::catalogue {

class TCatalogueModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Role {
        ImageIndexRole = Qt::UserRole + 1,  // the node's own icon number, -1 for none
        DrawIndexRole,                      // the icon number the node is drawn with
        LevelRole,                          // 0 for a category
    };

    explicit TCatalogueModel(QObject* parent = nullptr);

    const TTreeNodes& nodes() const { return FNodes; }
    // Replaces every node in one batch: the view is told once.
    void replace(TTreeNodes& nodes);
    // Copies an outline in one batch (AssignTo).
    void assign(const TElement& root);
    void clear();

    TTreeNode* nodeAt(const QModelIndex& index) const;
    QModelIndex indexOf(const TTreeNode* node) const;

    // The catalogue image list (15 images); missing entries show no icon.
    void setImageList(const QList<QIcon>& images);
    const QList<QIcon>& imageList() const { return FImages; }
    // Plain generated pictures for the five icons the catalogue uses.
    static QList<QIcon> defaultImageList();

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    TTreeNodes FNodes;
    QList<QIcon> FImages;
};

} // namespace tamvik::catalogue
