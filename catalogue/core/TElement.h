// One element of a catalogue outline: a display name and the ordered list of child
// elements it owns.
//
// Ownership: an element owns its children and frees them with itself; a child that is
// freed on its own first takes itself out of its parent's list. An element is held by at
// most one parent and Parent() always names that parent: adding an element that already
// sits in another list moves it.
#pragma once

#include <QString>
#include <vector>

namespace tamvik::catalogue {

class TElement {
public:
    TElement();
    explicit TElement(const QString& name);
    explicit TElement(TElement* parent);
    // Appends itself to parent (when not null), which owns it from then on.
    TElement(TElement* parent, const QString& name);
    virtual ~TElement();

    TElement(const TElement&) = delete;
    TElement& operator=(const TElement&) = delete;

    int Count() const { return static_cast<int>(FItems.size()); }
    bool HasChilds() const { return !FItems.empty(); }
    // The child at index (0-based); outside 0..Count()-1 raises TCatalogueError
    // "List index out of bounds (index)".
    TElement* GetItem(int index) const;
    TElement* Items(int index) const { return GetItem(index); }
    // Puts value at index; the child that was there is freed. Null changes nothing.
    void SetItem(int index, TElement* value);
    // 0 for an element without parent, otherwise the parent's level + 1.
    int GetLevel() const;
    int Level() const { return GetLevel(); }
    const QString& Name() const { return FName; }
    TElement* Parent() const { return FParent; }

    // Appends element and returns its index; null returns -1 and changes nothing.
    int Add(TElement* element);
    // Inserts element at index (0..Count()); later children move up. Null changes nothing.
    void Insert(int index, TElement* element);
    // Takes element out of the list without freeing it; returns it, or null when it is not
    // a child of this element.
    TElement* Extract(TElement* element);
    // Removes and frees the child at index.
    void Delete(int index);
    // Frees every child.
    void Clear();
    int IndexOf(const TElement* element) const;

private:
    enum class Action { Added, Extracted, Deleted };
    void Notify(TElement* element, Action action);
    void checkIndex(int index, int last) const;
    void adopt(TElement* element);

    std::vector<TElement*> FItems;
    QString FName;
    TElement* FParent = nullptr;
};

} // namespace tamvik::catalogue
