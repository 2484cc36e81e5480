// The nodes a catalogue tree view shows: a plain tree of texts with an icon number and an
// optional reference to the outline element a node was copied from.
//
// A node's Data is a plain reference: it is valid only while the element tree it came
// from is alive, so whoever frees that tree clears these nodes first.
#pragma once

#include <QString>
#include <memory>
#include <vector>

namespace tamvik::catalogue {

class TElement;

class TTreeNode {
public:
    QString Text;
    int ImageIndex = -1;     // -1: none of its own (snapshot loads)
    int SelectedIndex = -1;
    const TElement* Data = nullptr;

    TTreeNode* Parent() const { return FParent; }
    // Position among the parent's children.
    int Index() const { return FIndex; }
    // Depth: 0 for a top-level node.
    int Level() const;
    int Count() const { return static_cast<int>(FChildren.size()); }
    bool HasChildren() const { return !FChildren.empty(); }
    TTreeNode* Item(int index) const { return FChildren[static_cast<size_t>(index)].get(); }
    TTreeNode* AddChild(const QString& text, const TElement* data = nullptr);

private:
    friend class TTreeNodes;
    TTreeNode* FParent = nullptr;  // the invisible root for top-level nodes
    int FIndex = 0;
    std::vector<std::unique_ptr<TTreeNode>> FChildren;
};

class TTreeNodes {
public:
    TTreeNodes();
    TTreeNodes(const TTreeNodes&) = delete;
    TTreeNodes& operator=(const TTreeNodes&) = delete;

    // The invisible root; its children are the top-level nodes.
    TTreeNode& Root() { return *FRoot; }
    const TTreeNode& Root() const { return *FRoot; }
    int TopCount() const { return FRoot->Count(); }
    TTreeNode* Top(int index) const { return FRoot->Item(index); }
    TTreeNode* AddTop(const QString& text, const TElement* data = nullptr) { return FRoot->AddChild(text, data); }
    bool isRoot(const TTreeNode* node) const { return node == FRoot.get(); }
    // Number of nodes at every level.
    qsizetype TotalCount() const;
    void Clear();
    void swap(TTreeNodes& other) noexcept { FRoot.swap(other.FRoot); }

private:
    std::unique_ptr<TTreeNode> FRoot;
};

// Copies the children of element (not the element itself) into nodes, replacing what was
// there: top-level nodes get icon 14, deeper ones the icon of their lesson kind or 6.
// Every node's Data refers to its element.
void AssignTo(const TElement& element, TTreeNodes& nodes);
// Appends element's children below node, recursively.
void AssignTo(const TElement& element, TTreeNode& node);

} // namespace tamvik::catalogue
