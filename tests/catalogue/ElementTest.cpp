// Outline elements: ownership, parent links and index errors.
#include "QtPrinters.h"
#include "CatalogueError.h"
#include "TElement.h"

#include <gtest/gtest.h>

#include <set>

using namespace tamvik::catalogue;

namespace {

// An element that records its own destruction.
class Tracked : public TElement {
public:
    // Passing the parent to TElement appends the new element to that parent's list.
    Tracked(TElement* parent, const QString& name, std::set<QString>& freed)
        : TElement(parent, name), FFreed(freed) {}
    // The name is recorded from the derived destructor, before TElement's own destructor runs.
    ~Tracked() override { FFreed.insert(Name()); }

private:
    std::set<QString>& FFreed;
};

// Reads the children through Count and GetItem, in list order.
QStringList names(const TElement& e) {
    QStringList out;
    for (int i = 0; i < e.Count(); ++i)
        out << e.GetItem(i)->Name();
    return out;
}

class CatalogueElement : public ::testing::Test {
protected:
    // root ─ a ─ a1
    //      ├ b
    //      └ c
    void SetUp() override {
        // Only root is owned by the test. The raw pointers are owned by their parents and are
        // freed when root is reset.
        root = std::make_unique<TElement>();
        a = new Tracked(root.get(), "a", freed);
        a1 = new Tracked(a, "a1", freed);
        b = new Tracked(root.get(), "b", freed);
        c = new Tracked(root.get(), "c", freed);
    }
    std::set<QString> freed;
    std::unique_ptr<TElement> root;
    TElement *a, *a1, *b, *c;
};

} // namespace

TEST_F(CatalogueElement, ChildrenAreAppendedInOrderWithParentAndLevel) {
    EXPECT_EQ(names(*root), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(a1->Parent(), a);
    EXPECT_EQ(a->Parent(), root.get());
    EXPECT_EQ(root->Level(), 0);
    EXPECT_EQ(a->Level(), 1);
    EXPECT_EQ(a1->Level(), 2);
    EXPECT_TRUE(a->HasChilds());
    EXPECT_FALSE(b->HasChilds());
    EXPECT_EQ(TElement("x").Name(), "x");
    EXPECT_EQ(TElement(nullptr, "y").Parent(), nullptr);
}

// Add returns -1 for null. Insert and SetItem ignore null too, so SetItem(0, nullptr) does not
// free a.
TEST_F(CatalogueElement, NullIsIgnoredByAddAndInsert) {
    EXPECT_EQ(root->Add(nullptr), -1);
    root->Insert(0, nullptr);
    root->SetItem(0, nullptr);
    EXPECT_EQ(names(*root), (QStringList{"a", "b", "c"}));
}

// Deleting a child directly unlinks it from its parent, so root will not free b a second time
// later.
TEST_F(CatalogueElement, FreeingAChildTakesItOutOfItsParent) {
    delete b;
    EXPECT_EQ(freed, (std::set<QString>{"b"}));
    EXPECT_EQ(names(*root), (QStringList{"a", "c"}));
    EXPECT_EQ(c->Parent(), root.get());
}

// Resetting root frees a1 through a, so grandchildren are reached as well.
TEST_F(CatalogueElement, FreeingTheRootFreesEveryDescendant) {
    root.reset();
    EXPECT_EQ(freed, (std::set<QString>{"a", "a1", "b", "c"}));
}

// SetItem frees the element it replaces, then sets the new one's parent and level.
TEST_F(CatalogueElement, SetItemFreesTheOldChildAndLinksTheNewOne) {
    auto* d = new TElement("d");
    root->SetItem(1, d);
    EXPECT_EQ(freed, (std::set<QString>{"b"}));
    EXPECT_EQ(names(*root), (QStringList{"a", "d", "c"}));
    EXPECT_EQ(d->Parent(), root.get());
    EXPECT_EQ(d->Level(), 1);
}

TEST_F(CatalogueElement, InsertShiftsLaterChildren) {
    root->Insert(1, new TElement("x"));
    // Inserting at Count() appends to the end of the list.
    root->Insert(root->Count(), new TElement("z"));
    EXPECT_EQ(names(*root), (QStringList{"a", "x", "b", "c", "z"}));
}

TEST_F(CatalogueElement, ExtractReleasesWithoutFreeing) {
    // Extract hands the child back without freeing it and clears its parent. The unique_ptr then
    // owns a, and a1 through it.
    std::unique_ptr<TElement> taken(root->Extract(a));
    ASSERT_EQ(taken.get(), a);
    EXPECT_EQ(a->Parent(), nullptr);
    EXPECT_TRUE(freed.empty());
    EXPECT_EQ(names(*root), (QStringList{"b", "c"}));
    // Extract returns nullptr for an element that is not a direct child.
    EXPECT_EQ(root->Extract(a1), nullptr);  // not a child of root
}

// With three children, the indexes 3 and -1 both raise TCatalogueError, and the message carries
// the index.
TEST_F(CatalogueElement, IndexOutsideTheListRaisesTheListIndexError) {
    const struct {
        int index;
        const char* message;
    } cases[] = {{3, "List index out of bounds (3)"}, {-1, "List index out of bounds (-1)"}};
    for (const auto& tc : cases) {
        try {
            root->GetItem(tc.index);
            ADD_FAILURE() << tc.index;
        } catch (const TCatalogueError& e) {
            EXPECT_EQ(e.message(), tc.message);
        }
        // SetItem must throw before taking ownership; otherwise root would later free this stack
        // object.
        TElement spare("spare");  // refused before it is taken over
        EXPECT_THROW(root->SetItem(tc.index, &spare), TCatalogueError);
    }
    TElement far("far");
    // Insert accepts positions up to Count(), which is 3 here, so 4 is refused and the list stays
    // unchanged.
    EXPECT_THROW(root->Insert(4, &far), TCatalogueError);
    EXPECT_EQ(names(*root), (QStringList{"a", "b", "c"}));
}

// An element sits in one list at a time: adding it elsewhere moves it, so it is freed once.
TEST_F(CatalogueElement, AddingAHeldElementMovesIt) {
    // Adding a1 under c removes it from a. Its level stays 2 because c is also at level 1.
    c->Add(a1);
    EXPECT_EQ(a1->Parent(), c);
    EXPECT_EQ(a->Count(), 0);
    EXPECT_EQ(a1->Level(), 2);
    root->Insert(0, c);  // within the same list: a move, not a copy
    EXPECT_EQ(names(*root), (QStringList{"c", "a", "b"}));
    // Each of the four tracked elements is freed exactly once.
    root.reset();
    EXPECT_EQ(freed.size(), 4u);
}

TEST_F(CatalogueElement, AnElementCannotHoldItsOwnAncestor) {
    // An element cannot be added under itself or under any of its descendants, and the refused
    // call leaves every parent link unchanged.
    EXPECT_THROW(a1->Add(a), TCatalogueError);
    EXPECT_THROW(a->Add(a), TCatalogueError);
    EXPECT_EQ(a->Parent(), root.get());
    EXPECT_EQ(a1->Parent(), a);
}
