/*
 * Builds the outline row by row, keeping for each of the five levels the element placed last and
 * an index of names under the current parent chain. AddRow reuses an indexed name or creates an
 * element under the current element one level up, and setCurrent resets the deeper levels after
 * each step, so where a name lands depends on the rows fed before it.
 */
#include "TRowBuilder.h"

#include "CatalogueError.h"
#include "TElement.h"

#include <QStringList>

namespace tamvik::catalogue {

// Seeds level 0 with root's existing children so their categories are reused; of two equal names
// the later child keeps the slot.
TRowBuilder::TRowBuilder(TElement& root) : FRoot(root) {
    for (int i = 0; i < root.Count(); ++i)
        FSeen[0].insert(root.GetItem(i)->Name(), root.GetItem(i));
}

void TRowBuilder::setCurrent(int level, TElement* element, bool fresh) {
    FCurrent[static_cast<size_t>(level)] = element;
    for (int l = level + 1; l < kLevels; ++l) {
        FCurrent[static_cast<size_t>(l)] = nullptr;
        FSeen[static_cast<size_t>(l)].clear();
    }
    // A reused element's children are indexed so that a name returning after others finds its
    // element; a fresh element has none to index.
    if (level + 1 < kLevels && !fresh) {
        auto& below = FSeen[static_cast<size_t>(level + 1)];
        for (int i = 0; i < element->Count(); ++i)
            below.insert(element->GetItem(i)->Name(), element->GetItem(i));
    }
}

bool TRowBuilder::AddRow(const TCatalogueRow& row) {
    // Counted before anything can throw, so the error names this row by its 1-based number.
    ++FRows;
    FNewCategory.clear();
    bool newCategory = false;
    for (int level = 0; level < kLevels; ++level) {
        const QString& name = row[static_cast<size_t>(level)];
        // An empty name below the category leaves that level's current element as it was: after
        // the row A,B,X the row A,"",C puts C under B.
        if (level > 0 && name.isEmpty())
            continue;
        auto& seen = FSeen[static_cast<size_t>(level)];
        const auto found = seen.constFind(name);
        if (found != seen.constEnd()) {
            if (FCurrent[static_cast<size_t>(level)] != found.value())
                setCurrent(level, found.value(), false);
            continue;
        }
        TElement* parent = level == 0 ? &FRoot : FCurrent[static_cast<size_t>(level - 1)];
        if (!parent) {
            QStringList cells;
            for (const QString& cell : row)
                cells << QLatin1Char('"') + cell + QLatin1Char('"');
            throw TCatalogueError(
                QStringLiteral("Catalogue row %1 (%4) skips a level: \"%5\" in column ebook%2 has no entry "
                               "in column ebook%3 to go under.\nList index out of bounds (-1)")
                    .arg(FRows)
                    .arg(level + 1)
                    .arg(level)
                    .arg(cells.join(QLatin1String(", ")), name));
        }
        auto* element = new TElement(parent, name);
        seen.insert(name, element);
        setCurrent(level, element, true);
        if (level == 0) {
            newCategory = true;
            FNewCategory = name;
        }
    }
    return newCategory;
}

} // namespace tamvik::catalogue
