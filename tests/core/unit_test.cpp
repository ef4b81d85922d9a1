/*
 * Checks the tree links that lists keep between a parent and its elements, on a three-level tree
 * of root, branch and leaf built for the purpose. Elements are stored by value and hold a pointer
 * to their parent, so copying or moving a list has to point them at the new one. expect_linked()
 * checks this through both levels after each such operation.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/unit.h"

namespace {

// A small tree of our own: lists of branches that hold leaves.
struct leaf : leaf_unit {
    explicit leaf(int v = 0) : value(v) {}
    std::int32_t kind() const override { return 5; }
    std::wstring name() const override { return std::to_wstring(value); }
    bool operator==(const leaf& o) const { return value == o.value; }
    int value;
};
inline int item_key(const leaf& l) { return l.value; }

struct branch : unit_list<leaf> {
    std::wstring name() const override { return L"branch"; }
    void add(int v) {
        items.emplace_back(v);
        // The new leaf has no parent until this call, so it must follow every append.
        link_child(items.size() - 1);
    }
};

struct root : unit_list<branch> {
    std::wstring name() const override { return L"root"; }
    void add(std::initializer_list<int> values) {
        items.emplace_back();
        // The branch is filled in its final place in the list, because its leaves store its
        // address.
        for (int v : values) items.back().add(v);
        link_child(items.size() - 1);
    }
};

void expect_linked(const root& r) {
    for (std::size_t i = 0; i < r.size(); ++i) {
        EXPECT_EQ(r[i].parent, &r);
        EXPECT_EQ(r[i].index_in_parent(), static_cast<std::int32_t>(i));
        for (std::size_t j = 0; j < r[i].size(); ++j) {
            EXPECT_EQ(r[i][j].parent, &r[i]);
            EXPECT_EQ(r[i][j].index_in_parent(), static_cast<std::int32_t>(j));
        }
    }
}

TEST(UnitTree, LeafHasNoChildren) {
    leaf l;
    EXPECT_EQ(l.child_count(), 0u);
    try {
        l.child(0);
        FAIL();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "leaf unit");
    }
    const leaf& c = l;
    EXPECT_THROW(c.child(0), std::out_of_range);
}

TEST(UnitTree, ListsAnswerKindSixAndTheirElementsAsChildren) {
    root r;
    r.add({1, 2});
    r.add({3});
    EXPECT_EQ(r.kind(), 6);
    EXPECT_EQ(r.child_count(), 2u);
    EXPECT_EQ(&r.child(1), &r[1]);
    EXPECT_EQ(r[0].child(1).name(), L"2");
    expect_linked(r);
}

TEST(UnitTree, IndexInParent) {
    root r;
    r.add({1, 2, 3});
    leaf loose(7);
    EXPECT_EQ(loose.index_in_parent(), -1);
    // A node that points to a parent that does not list it.
    loose.parent = &r[0];
    // A parent pointer alone is not enough: the index comes from finding the node in the parent's
    // list, and this one is not there.
    EXPECT_EQ(loose.index_in_parent(), -1);
    EXPECT_EQ(r[0][2].index_in_parent(), 2);
    EXPECT_EQ(r.index_in_parent(), -1);
}

TEST(UnitTree, CopyRelinksTheWholeSubtreeToTheCopy) {
    root r;
    r.add({1, 2});
    r.add({3, 4, 5});
    const root copy(r);
    ASSERT_EQ(copy.size(), 2u);
    expect_linked(copy);
    expect_linked(r);  // the source keeps its own links
    EXPECT_TRUE(copy == r);

    root assigned;
    assigned.add({9});
    assigned = r;
    expect_linked(assigned);
    EXPECT_EQ(assigned[1][2].value, 5);
}

TEST(UnitTree, MoveRelinksToTheTarget) {
    root r;
    r.add({1, 2});
    r.add({3});
    // Moving must hand over the storage rather than copy elements, so this address stays valid
    // while the parent of the branches changes to the new root.
    const leaf* kept = &r[0][1];
    root moved(std::move(r));
    expect_linked(moved);
    EXPECT_EQ(&moved[0][1], kept);  // elements stay where they are

    root target;
    target = std::move(moved);
    expect_linked(target);
    EXPECT_EQ(target[1][0].value, 3);
}

TEST(UnitTree, AppendingKeepsEarlierLinks) {
    branch b;
    b.add(0);
    const leaf* first = &b[0];
    // A thousand appends must not relocate earlier elements, or the pointers held to them would
    // dangle.
    for (int i = 1; i < 1000; ++i) b.add(i);
    EXPECT_EQ(&b[0], first);
    EXPECT_EQ(b[0].parent, &b);
}

TEST(ItemList, RemoveFindBegin) {
    branch b;
    EXPECT_EQ(b.begin(), b.end());
    EXPECT_EQ(b.find(1), nullptr);
    b.add(1);
    b.add(2);
    b.add(2);
    b.add(3);
    EXPECT_EQ(b.find(2), &b[1]);  // the first match
    EXPECT_EQ(b.find(4), nullptr);
    EXPECT_EQ(b.begin()->value, 1);
    EXPECT_EQ(std::distance(b.begin(), b.end()), 4);

    try {
        b.remove(4);
        FAIL();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "item_list::remove");
    }
    EXPECT_EQ(b.size(), 4u);
    // remove() takes an index, not a key: 4 was out of range for four elements, and 0 drops the
    // leaf with value 1.
    b.remove(0);
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(b.begin()->value, 2);
}

TEST(UnitTree, DeviceOfOutsideAnyDeviceIsNull) {
    root r;
    r.add({1});
    // The way up from the leaf passes the branch and ends at the root, which has no parent.
    EXPECT_EQ(device_of(&r[0][0]), nullptr);
    EXPECT_EQ(device_of(static_cast<unit*>(&r)), nullptr);
    EXPECT_EQ(device_of(static_cast<unit*>(nullptr)), nullptr);
}

}  // namespace
