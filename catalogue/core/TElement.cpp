/*
 * Keeps an owning tree of named elements. Every change to a child list ends in Notify, which sets
 * or clears the child's FParent or frees the child. adopt runs before a foreign element enters a
 * list: it refuses cycles and takes the element out of its former parent. An element's destructor
 * takes it out of its parent and then frees its children.
 */
#include "TElement.h"

#include "CatalogueError.h"

namespace tamvik::catalogue {

TElement::TElement() : TElement(nullptr, QString()) {}
TElement::TElement(const QString& name) : TElement(nullptr, name) {}
TElement::TElement(TElement* parent) : TElement(parent, QString()) {}

TElement::TElement(TElement* parent, const QString& name) : FName(name) {
    if (parent)
        parent->Add(this);
}

// Extract keeps the parent's list from holding a freed pointer. Children freed by Clear already
// have FParent cleared by Notify, so their destructors skip this step.
TElement::~TElement() {
    if (FParent)
        FParent->Extract(this);
    Clear();
}

// last is inclusive: Insert passes Count(), so the position after the last child is valid.
void TElement::checkIndex(int index, int last) const {
    if (index < 0 || index > last)
        throw TCatalogueError(QStringLiteral("List index out of bounds (%1)").arg(index));
}

TElement* TElement::GetItem(int index) const {
    checkIndex(index, Count() - 1);
    return FItems[static_cast<size_t>(index)];
}

void TElement::Notify(TElement* element, Action action) {
    switch (action) {
    case Action::Added:
        element->FParent = this;
        break;
    case Action::Extracted:
        element->FParent = nullptr;
        break;
    case Action::Deleted:
        element->FParent = nullptr;
        delete element;
        break;
    }
}

// Makes element free to be put into this list: not an ancestor of this element (that
// would make the tree a cycle) and not held by another list.
void TElement::adopt(TElement* element) {
    // Walks from this element up to the root; meeting element there means it is this element or an
    // ancestor. For example, with a holding b, b.Add(a) throws.
    for (const TElement* e = this; e; e = e->FParent)
        if (e == element)
            throw TCatalogueError(QStringLiteral("An element cannot hold itself or an element above it"));
    if (element->FParent)
        element->FParent->Extract(element);
}

void TElement::SetItem(int index, TElement* value) {
    checkIndex(index, Count() - 1);
    if (!value || FItems[static_cast<size_t>(index)] == value)
        return;
    // A value already in this list is taken out first, and the index shifts when it sat earlier.
    // For example, in [A,B,C], SetItem(2, A) leaves [B,C], index 1, then [B,A], and C is freed.
    if (value->FParent == this) {
        const int from = IndexOf(value);
        Extract(value);
        if (from < index)
            --index;
    } else {
        adopt(value);
    }
    TElement* old = FItems[static_cast<size_t>(index)];
    FItems[static_cast<size_t>(index)] = value;
    Notify(value, Action::Added);
    Notify(old, Action::Deleted);
}

int TElement::GetLevel() const {
    int level = 0;
    for (const TElement* e = FParent; e; e = e->FParent)
        ++level;
    return level;
}

int TElement::Add(TElement* element) {
    if (!element)
        return -1;
    adopt(element);
    FItems.push_back(element);
    Notify(element, Action::Added);
    return Count() - 1;
}

void TElement::Insert(int index, TElement* element) {
    if (!element)
        return;
    checkIndex(index, Count());
    if (element->FParent == this) {
        const int from = IndexOf(element);
        Extract(element);
        if (from < index)
            --index;
    } else {
        adopt(element);
    }
    // As in SetItem, an own child moves: in [A,B,C], Insert(3, A) gives [B,C] then [B,C,A].
    FItems.insert(FItems.begin() + index, element);
    Notify(element, Action::Added);
}

int TElement::IndexOf(const TElement* element) const {
    // Searched from the end: the element asked for is most often the one added last.
    for (int i = Count() - 1; i >= 0; --i)
        if (FItems[static_cast<size_t>(i)] == element)
            return i;
    return -1;
}

TElement* TElement::Extract(TElement* element) {
    const int index = IndexOf(element);
    if (index < 0)
        return nullptr;
    FItems.erase(FItems.begin() + index);
    Notify(element, Action::Extracted);
    return element;
}

void TElement::Delete(int index) {
    checkIndex(index, Count() - 1);
    TElement* element = FItems[static_cast<size_t>(index)];
    FItems.erase(FItems.begin() + index);
    Notify(element, Action::Deleted);
}

void TElement::Clear() {
    std::vector<TElement*> items;
    // Swapping first leaves this list empty while its children are freed.
    items.swap(FItems);
    for (TElement* element : items)
        Notify(element, Action::Deleted);
}

} // namespace tamvik::catalogue
