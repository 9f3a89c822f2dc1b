// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The result tree of a Basic or Deep Search without any widget: one item per recovered
// directory under a single top item "Root", each item backed by a RecoveredNode of the node
// list, with the self-cluster map (store 1123) that finds a directory's item from its cluster.
// The GUI mirrors this model; the CLI, the save engine and the recovery log walk it directly.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "results/records.h"
#include "results/working_store.h"

namespace pellorin {

inline constexpr const char* kRootItemName = "Root";

// Three-state check mark of a tree item, with the values the dialogs use.
enum class CheckState : int { Unchecked = 1, Checked = 2, Partial = 3 };

struct TreeItem {
    TreeItemId id = kNoTreeItem;
    TreeItemId parent = kNoTreeItem;   // kNoTreeItem for a top-level item
    std::vector<TreeItemId> children;  // in display order
    std::string text;
    CheckState check = CheckState::Unchecked;
    // The folder's own files (not its subfolders'): saved as a whole. True for a checked item,
    // and kept by one that became partly checked because a subfolder was cleared.
    bool ownFiles = false;
    // Some of its own files were picked one by one in the list: the item is partly checked
    // whatever its subfolders are, and the picked files are saved, not all of them.
    bool filesPicked = false;
    bool expanded = false;
    bool hasNode = false;           // "Root" has no node; every directory item has one
    std::size_t nodeIndex = 0;      // position of its node in the node list (checked on use)
    std::size_t indexInParent = 0;  // position among its siblings (checked on use)
};

class ResultTree {
  public:
    // The tree keeps its nodes in `nodes` and its self-cluster map in `selfClusterMap` (store
    // 1123); both usually belong to the Session.
    ResultTree(NodeList& nodes, WorkingStore& selfClusterMap);

    // Places a directory under `parent` (kNoTreeItem: under "Root", created on demand).
    // Returns the existing item when the cluster is already placed (unless the map check is
    // off), kNoTreeItem when refused (a PXT_Miscellaneous name with another cluster). The
    // name is made unique among the parent's children ("Name (1)", "Name (2)", ...).
    TreeItemId insertResultItem(TreeItemId parent, const std::string& text,
                                std::uint32_t selfCluster, std::uint32_t fsKey, std::uint64_t date,
                                std::uint64_t time, std::int32_t deleted, std::int32_t extra1 = 0,
                                std::int32_t extra2 = 0);

    // The first top-level item when it is "Root", else a new top-level "Root".
    TreeItemId ensureRootItem();
    // The PXT_Miscellaneous folder under "Root" for the file system `fsKey`, made when missing.
    // A result of several file systems keeps one per file system, so each one's orphans are
    // listed and saved with its own geometry; the first is the one the cluster map finds, the
    // others are named unique like any sibling ("PXT_Miscellaneous (1)").
    TreeItemId miscellaneousFolder(std::uint32_t fsKey, std::uint64_t date = 0,
                                   std::uint64_t time = 0);
    // The "Root" item, or kNoTreeItem when the tree is empty.
    TreeItemId rootItem() const;

    // Switches off the self-cluster map check (log loading, a search being stopped).
    void setSkipClusterMap(bool skip) { skipClusterMap_ = skip; }

    bool empty() const { return topLevel_.empty(); }
    // Number of items, "Root" included.
    std::size_t itemCount() const { return itemCount_; }
    const std::vector<TreeItemId>& topLevel() const { return topLevel_; }
    const TreeItem* item(TreeItemId id) const;
    TreeItemId parentOf(TreeItemId id) const;
    const std::vector<TreeItemId>& childrenOf(TreeItemId id) const;
    const std::string& textOf(TreeItemId id) const;
    // The node behind an item, nullptr for "Root" or an unknown id.
    const RecoveredNode* nodeOf(TreeItemId id) const;
    RecoveredNode* nodeOf(TreeItemId id);
    // The item of a placed directory cluster, or kNoTreeItem (searches the self-cluster map).
    TreeItemId findByCluster(std::uint32_t selfCluster) const;
    // The child of `parent` whose text is `text`, or kNoTreeItem.
    TreeItemId childNamed(TreeItemId parent, std::string_view text) const;

    // Pre-order walk: first child, else next sibling, else the next sibling of the nearest
    // ancestor that has one; kNoTreeItem at the end. preorderNext(kNoTreeItem) is the first
    // top-level item.
    TreeItemId preorderNext(TreeItemId id) const;
    // Number of ancestors (0 for a top-level item).
    int depthOf(TreeItemId id) const;
    // "Root/DCIM/100CAMRA": the texts from the top, joined by '/'.
    std::string pathOf(TreeItemId id) const;
    // The item at a '/'-separated path as pathOf gives it ("Root" may be left out); kNoTreeItem
    // when no such item exists.
    TreeItemId findByPath(std::string_view path) const;

    // `name` made unique among the children of `parent`, not counting `except`.
    std::string uniqueChildName(TreeItemId parent, const std::string& name,
                                TreeItemId except = kNoTreeItem) const;
    // Renames an item and its node (the caller makes the name unique first).
    void rename(TreeItemId id, const std::string& text);
    // Sorts the children of `parent` by text (case-insensitive, then byte order).
    void sortChildrenByName(TreeItemId parent);
    void setExpanded(TreeItemId id, bool expanded);

    CheckState checkState(TreeItemId id) const;
    // A click on the check mark: a checked item and its descendants become unchecked, any
    // other becomes checked with its descendants; then every ancestor is recomputed.
    void toggleCheck(TreeItemId id);
    // Sets an item and its descendants, then recomputes the ancestors.
    void setChecked(TreeItemId id, bool checked);
    // Whether the item's own files are saved as a whole (see TreeItem::ownFiles).
    bool ownFilesChosen(TreeItemId id) const;
    // Some (true) or none (false) of the item's own files are picked one by one: it is partly
    // checked, or takes its state from its subfolders again; then the ancestors follow.
    void setFilesPicked(TreeItemId id, bool picked);
    // True when any item is checked or partly checked.
    bool anyChecked() const;

    // Empties the tree, the node list and the self-cluster map.
    void clear();

  private:
    TreeItem* mutableItem(TreeItemId id);
    TreeItemId newItem(TreeItemId parent, std::string text, bool hasNode);
    void setSubtree(TreeItemId id, CheckState state);
    void recomputeAncestors(TreeItemId id);
    // An item's state from its subfolders' and its own files'.
    void recompute(TreeItem& item);
    // Keeps the sibling positions right after the order of `siblings` changed.
    void reindex(const std::vector<TreeItemId>& siblings);
    // Children's names per parent, so making a name unique does not scan every sibling.
    static std::string nameKey(TreeItemId parent, const std::string& name);
    void countName(TreeItemId parent, const std::string& name, int delta);

    NodeList& nodes_;
    WorkingStore& map_;
    std::vector<TreeItem> items_;  // index = id - 1; ids are never reused until clear()
    std::vector<TreeItemId> topLevel_;
    std::size_t itemCount_ = 0;
    bool skipClusterMap_ = false;
    std::unordered_map<std::string, std::uint32_t> childNameCounts_;
    // Per parent and name, the suffix number below which every "Name (n)" is taken. Names are
    // only freed by a rename, which forgets the hints, so starting there finds the same name.
    mutable std::unordered_map<std::string, int> suffixHints_;
};

}  // namespace pellorin
