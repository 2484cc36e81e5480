/*
 * Builds and measures the view's node tree, in which each node owns its children; AssignTo copies
 * an element outline into it depth first, so every node keeps a pointer to the element it shows.
 */
#include "TTreeNodes.h"

#include "CatalogueRules.h"
#include "TElement.h"

namespace tamvik::catalogue {

// Counts ancestors: a top-level node has only the invisible root above it, giving -1 + 1 = 0.
int TTreeNode::Level() const {
    int level = -1;  // the invisible root is above level 0
    for (const TTreeNode* n = FParent; n; n = n->FParent)
        ++level;
    return level;
}

TTreeNode* TTreeNode::AddChild(const QString& text, const TElement* data) {
    auto node = std::make_unique<TTreeNode>();
    node->Text = text;
    node->Data = data;
    node->FParent = this;
    // Taken before the push, so it equals the new node's position among its siblings.
    node->FIndex = Count();
    FChildren.push_back(std::move(node));
    return FChildren.back().get();
}

TTreeNodes::TTreeNodes() : FRoot(std::make_unique<TTreeNode>()) {}

// Counts descendants only, so TotalCount leaves out the invisible root.
static qsizetype countBelow(const TTreeNode& node) {
    qsizetype n = node.Count();
    for (int i = 0; i < node.Count(); ++i)
        n += countBelow(*node.Item(i));
    return n;
}

qsizetype TTreeNodes::TotalCount() const { return countBelow(*FRoot); }

void TTreeNodes::Clear() { FRoot = std::make_unique<TTreeNode>(); }

void AssignTo(const TElement& element, TTreeNodes& nodes) {
    nodes.Clear();
    for (int i = 0; i < element.Count(); ++i) {
        const TElement* child = element.GetItem(i);
        TTreeNode* node = nodes.AddTop(child->Name(), child);
        AssignTo(*child, *node);
        // Set after the subtree is filled; top-level nodes always get the category icon, deeper
        // ones what elementImageIndex gives for their name.
        node->ImageIndex = node->SelectedIndex = icon::Category;
    }
}

void AssignTo(const TElement& element, TTreeNode& node) {
    for (int i = 0; i < element.Count(); ++i) {
        const TElement* child = element.GetItem(i);
        TTreeNode* added = node.AddChild(child->Name(), child);
        AssignTo(*child, *added);
        added->ImageIndex = added->SelectedIndex = elementImageIndex(child->Name(), 1);
    }
}

} // namespace tamvik::catalogue
