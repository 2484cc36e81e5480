// Turns catalogue rows into an element outline.
//
// A row is a path of up to five names (ebook1 = category ... ebook5); an empty name below
// the category means the row has no entry at that level. Each name goes under the element
// placed last at the level above it; a name that is already there (equal text under the
// same parent) is reused rather than created again. Rows arrive ordered by their columns,
// but a name coming back after others (a collation that differs from plain comparison)
// still finds its element.
#pragma once

#include <QHash>
#include <QString>
#include <array>

namespace tamvik::catalogue {

class TElement;

using TCatalogueRow = std::array<QString, 5>;

class TRowBuilder {
public:
    static constexpr int kLevels = 5;

    // Builds below root, which the caller owns and keeps alive for the build.
    explicit TRowBuilder(TElement& root);

    // Adds one row. Returns true when the row started a new category (its name is then
    // newCategory()). A row that fills a level below an empty one that has no element yet
    // under the current parent raises TCatalogueError naming the row and the level; the
    // outline keeps what was built before that row.
    bool AddRow(const TCatalogueRow& row);

    int rows() const { return FRows; }
    const QString& newCategory() const { return FNewCategory; }

private:
    // Makes element the current one at level, with the names below it as that level's
    // children.
    void setCurrent(int level, TElement* element, bool fresh);

    TElement& FRoot;
    std::array<TElement*, kLevels> FCurrent{};
    // Names placed at each level under the current parent chain.
    std::array<QHash<QString, TElement*>, kLevels> FSeen;
    int FRows = 0;
    QString FNewCategory;
};

} // namespace tamvik::catalogue
