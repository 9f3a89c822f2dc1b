// SPDX-License-Identifier: GPL-3.0-or-later
// The result tree model: placement, unique names, the walk, check marks, find and sort.

#include <gtest/gtest.h>

#include "results/result_list.h"
#include "results/result_tree.h"

namespace pellorin {
namespace {

struct Tree {
    NodeList nodes;
    WorkingStores stores;
    ResultTree tree{nodes, stores.get(StoreId::SelfCluTreeItem)};
    TreeItemId add(TreeItemId parent, const std::string& name, std::uint32_t cluster) {
        return tree.insertResultItem(parent, name, cluster, 0, 0, 0, 0);
    }
};

TEST(ResultTree, PlacementCreatesRootAndRefusesDuplicatesAndFalseMiscellaneous) {
    Tree t;
    const TreeItemId dcim = t.add(kNoTreeItem, "DCIM", 3);
    const TreeItemId root = t.tree.rootItem();
    ASSERT_NE(root, kNoTreeItem);
    EXPECT_EQ(t.tree.textOf(root), "Root");
    EXPECT_EQ(t.tree.parentOf(dcim), root);
    EXPECT_TRUE(t.tree.item(root)->expanded);
    EXPECT_EQ(t.nodes.size(), 1u);

    // The same cluster again: the first item, no new node, no new map row.
    const std::size_t mapRows = t.stores.get(StoreId::SelfCluTreeItem).rowCount();
    EXPECT_EQ(t.add(root, "Other", 3), dcim);
    EXPECT_EQ(t.nodes.size(), 1u);
    EXPECT_EQ(t.stores.get(StoreId::SelfCluTreeItem).rowCount(), mapRows);

    EXPECT_EQ(t.add(root, kMiscellaneousName, 5), kNoTreeItem);
    EXPECT_NE(t.add(root, kMiscellaneousName, kMiscellaneousCluster), kNoTreeItem);
    EXPECT_EQ(t.tree.findByCluster(3), dcim);

    // With the map check off (a log being loaded) the same cluster places a second item.
    t.tree.setSkipClusterMap(true);
    EXPECT_NE(t.add(root, "Again", 3), dcim);
}

TEST(ResultTree, NamesAreMadeUniqueAmongSiblings) {
    Tree t;
    const TreeItemId root = t.tree.ensureRootItem();
    t.add(root, "Photos", 3);
    t.add(root, "Photos (1)", 4);
    // "Photos" and "Photos (1)" are taken: the walk restarts and lands on "Photos (2)".
    EXPECT_EQ(t.tree.textOf(t.add(root, "Photos", 5)), "Photos (2)");
    const TreeItemId sub = t.add(t.tree.findByPath("Photos"), "Photos", 6);
    EXPECT_EQ(t.tree.textOf(sub), "Photos");
    EXPECT_EQ(t.tree.nodeOf(sub)->name, "Photos");
    EXPECT_EQ(t.tree.uniqueChildName(root, "Photos (1)", t.tree.findByPath("Photos (1)")),
              "Photos (1)");
}

TEST(ResultTree, PreorderWalkDepthAndPaths) {
    Tree t;
    const TreeItemId root = t.tree.ensureRootItem();
    const TreeItemId a = t.add(root, "A", 3), a1 = t.add(a, "A1", 4), a2 = t.add(a, "A2", 5);
    const TreeItemId a11 = t.add(a1, "A11", 6), b = t.add(root, "B", 7);
    std::vector<TreeItemId> order;
    for (TreeItemId it = t.tree.preorderNext(kNoTreeItem); it != kNoTreeItem;
         it = t.tree.preorderNext(it))
        order.push_back(it);
    EXPECT_EQ(order, (std::vector<TreeItemId>{root, a, a1, a11, a2, b}));
    EXPECT_EQ(t.tree.depthOf(root), 0);
    EXPECT_EQ(t.tree.depthOf(a11), 3);
    EXPECT_EQ(t.tree.pathOf(a11), "Root/A/A1/A11");
    EXPECT_EQ(t.tree.findByPath("Root/A/A1/A11"), a11);
    EXPECT_EQ(t.tree.findByPath("A/A2"), a2);
    EXPECT_EQ(t.tree.findByPath("A/missing"), kNoTreeItem);
    t.tree.sortChildrenByName(root);
    t.add(root, "a0", 8);
    t.tree.sortChildrenByName(root);
    EXPECT_EQ(t.tree.textOf(t.tree.childrenOf(root)[1]), "a0");
}

TEST(ResultTree, FlatFoldersOfTensOfThousandsStayFastAndInOrder) {
    // A re-formatted card can leave tens of thousands of orphans under one folder: making
    // names unique and walking the tree must not compare every sibling with every other.
    Tree t;
    const TreeItemId root = t.tree.ensureRootItem();
    const TreeItemId misc = t.add(root, kMiscellaneousName, kMiscellaneousCluster);
    constexpr std::uint32_t kCount = 60000;
    for (std::uint32_t i = 0; i < kCount; ++i) t.add(misc, i % 2 ? "DIR" : "DCIM", 100 + i);
    const auto& children = t.tree.childrenOf(misc);
    ASSERT_EQ(children.size(), kCount);
    EXPECT_EQ(t.tree.textOf(children[0]), "DCIM");
    EXPECT_EQ(t.tree.textOf(children[1]), "DIR");
    EXPECT_EQ(t.tree.textOf(children[2]), "DCIM (1)");
    EXPECT_EQ(t.tree.textOf(children[kCount - 1]), "DIR (29999)");

    // Renaming frees the old name and takes the new one.
    t.tree.rename(children[0], "Holiday");
    EXPECT_EQ(t.tree.uniqueChildName(misc, "DCIM"), "DCIM");
    EXPECT_EQ(t.tree.uniqueChildName(misc, "Holiday"), "Holiday (1)");

    // After a sort the walk still visits every item once, in display order.
    t.tree.sortChildrenByName(misc);
    std::size_t seen = 0;
    TreeItemId last = kNoTreeItem;
    for (TreeItemId it = t.tree.preorderNext(kNoTreeItem); it != kNoTreeItem;
         it = t.tree.preorderNext(it), ++seen)
        last = it;
    EXPECT_EQ(seen, kCount + 2);
    EXPECT_EQ(last, t.tree.childrenOf(misc).back());
}

TEST(ResultTree, ThreeStateCheckMarks) {
    Tree t;
    const TreeItemId root = t.tree.ensureRootItem();
    const TreeItemId a = t.add(root, "A", 3), a1 = t.add(a, "A1", 4), a2 = t.add(a, "A2", 5);
    const TreeItemId b = t.add(root, "B", 6);
    t.tree.toggleCheck(a1);
    EXPECT_EQ(t.tree.checkState(a1), CheckState::Checked);
    EXPECT_EQ(t.tree.checkState(a), CheckState::Partial);
    EXPECT_EQ(t.tree.checkState(root), CheckState::Partial);
    t.tree.toggleCheck(a2);
    EXPECT_EQ(t.tree.checkState(a), CheckState::Checked);
    EXPECT_EQ(t.tree.checkState(root), CheckState::Partial);
    t.tree.toggleCheck(b);
    EXPECT_EQ(t.tree.checkState(root), CheckState::Checked);
    // Unchecking the top unchecks everything below.
    t.tree.toggleCheck(root);
    for (TreeItemId it : {root, a, a1, a2, b})
        EXPECT_EQ(t.tree.checkState(it), CheckState::Unchecked);
    EXPECT_FALSE(t.tree.anyChecked());
    // A folder found later inside a checked folder is checked too.
    t.tree.toggleCheck(a);
    EXPECT_EQ(t.tree.checkState(t.add(a, "A3", 9)), CheckState::Checked);
}

TEST(ResultTree, OwnFilesStayChosenWhenSubfoldersAreClearedAndPickedFilesMakeAFolderPartial) {
    Tree t;
    const TreeItemId root = t.tree.ensureRootItem();
    const TreeItemId a = t.add(root, "A", 3), a1 = t.add(a, "A1", 4);
    const TreeItemId b = t.add(root, "B", 6);
    // A chosen whole, then its only subfolder cleared: A's own files are still chosen.
    t.tree.setChecked(a, true);
    t.tree.setChecked(a1, false);
    EXPECT_EQ(t.tree.checkState(a), CheckState::Partial);
    EXPECT_TRUE(t.tree.ownFilesChosen(a));
    EXPECT_EQ(t.tree.checkState(root), CheckState::Partial);
    // Picking files one by one in a folder without subfolders makes it partial, and its
    // own files are no longer taken whole.
    t.tree.setFilesPicked(b, true);
    EXPECT_EQ(t.tree.checkState(b), CheckState::Partial);
    EXPECT_FALSE(t.tree.ownFilesChosen(b));
    t.tree.setFilesPicked(b, false);
    EXPECT_EQ(t.tree.checkState(b), CheckState::Unchecked);
    // Picked files of a folder whose subfolder is checked keep it partial too.
    t.tree.setChecked(a1, true);
    EXPECT_EQ(t.tree.checkState(a), CheckState::Checked);
    t.tree.setFilesPicked(a, true);
    EXPECT_EQ(t.tree.checkState(a), CheckState::Partial);
    EXPECT_EQ(t.tree.checkState(a1), CheckState::Checked);
    // Checking the folder takes every file again.
    t.tree.setChecked(a, true);
    EXPECT_EQ(t.tree.checkState(a), CheckState::Checked);
    EXPECT_TRUE(t.tree.ownFilesChosen(a));
    t.tree.setChecked(root, false);
    EXPECT_FALSE(t.tree.anyChecked());
}

TEST(ResultList, FindMessagesAndSorts) {
    std::vector<ListRow> rows(4);
    rows[0].name = "IMG_0001.JPG";
    rows[0].size = 300;
    rows[1].name = "notes.txt";
    rows[1].size = 20;
    rows[2].name = "img_0002.jpg";
    rows[2].size = 1000;
    rows[3].name = "Movie.MOV";
    rows[3].size = 5;
    EXPECT_EQ(findItems(rows, "  ").message, "Please enter some text.");
    FindResult r = findItems(rows, "img_");
    EXPECT_EQ(r.matches, (std::vector<std::size_t>{0, 2}));
    EXPECT_EQ(r.message, "2 item(s) found.");
    EXPECT_EQ(findItems(rows, "zzz").message, "No item found.");

    sortRows(rows, 2, SortMode::Numeric);
    EXPECT_EQ(rows.front().name, "Movie.MOV");
    EXPECT_EQ(rows.back().name, "img_0002.jpg");
    sortRows(rows, 0, SortMode::Text);
    EXPECT_EQ(rows[0].name, "IMG_0001.JPG");
    EXPECT_EQ(rows[1].name, "img_0002.jpg");
    EXPECT_EQ(rows[3].name, "notes.txt");
}

TEST(ResultList, FatDatesAndTimes) {
    EXPECT_EQ(formatFatDate((44u << 9) | (12u << 5) | 31u), "31-Dec-2024");
    EXPECT_EQ(formatFatDate(0), "");
    EXPECT_EQ(formatFatTime((23u << 11) | (59u << 5) | 29u), "23:59:58");
}

}  // namespace
}  // namespace pellorin
