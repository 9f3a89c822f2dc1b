// SPDX-License-Identifier: GPL-3.0-or-later
#include "results/result_tree.h"

#include <algorithm>
#include <cctype>

#include "support/text.h"

namespace pellorin {

namespace {

// Empty results returned by reference for unknown ids, so callers always get a reference to a
// living object.
const std::vector<TreeItemId> kNoChildren;
const std::string kEmptyText;

// Orders by case-insensitive comparison first. Names equal apart from case fall back to plain byte
// order, so "ABC" comes before "abc" and sorting stays deterministic.
bool lessIgnoringCase(const std::string& a, const std::string& b) {
    auto lower = [](unsigned char c) { return static_cast<char>(std::tolower(c)); };
    const bool less = std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(),
        [&](unsigned char x, unsigned char y) { return lower(x) < lower(y); });
    if (less) return true;
    const bool greater = std::lexicographical_compare(
        b.begin(), b.end(), a.begin(), a.end(),
        [&](unsigned char x, unsigned char y) { return lower(x) < lower(y); });
    return !greater && a < b;
}

}  // namespace

// Keeps references only: the node list and the cluster map must outlive the tree, and clear()
// empties both.
ResultTree::ResultTree(NodeList& nodes, WorkingStore& selfClusterMap)
    : nodes_(nodes), map_(selfClusterMap) {}

// Ids are 1-based positions: item n lives at items_[n-1]. Id 0, ids past the end and slots whose
// id is 0 give nullptr.
const TreeItem* ResultTree::item(TreeItemId id) const {
    if (id == kNoTreeItem || id > items_.size()) return nullptr;
    const TreeItem& it = items_[id - 1];
    return it.id == kNoTreeItem ? nullptr : &it;
}

// Reuses the const lookup with its bounds checks and removes const from the result, which this
// non-const overload may do.
TreeItem* ResultTree::mutableItem(TreeItemId id) {
    return const_cast<TreeItem*>(static_cast<const ResultTree*>(this)->item(id));
}

TreeItemId ResultTree::parentOf(TreeItemId id) const {
    const TreeItem* it = item(id);
    return it ? it->parent : kNoTreeItem;
}

const std::vector<TreeItemId>& ResultTree::childrenOf(TreeItemId id) const {
    const TreeItem* it = item(id);
    return it ? it->children : kNoChildren;
}

const std::string& ResultTree::textOf(TreeItemId id) const {
    const TreeItem* it = item(id);
    return it ? it->text : kEmptyText;
}

const RecoveredNode* ResultTree::nodeOf(TreeItemId id) const {
    return const_cast<ResultTree*>(this)->nodeOf(id);
}

// Uses the stored nodeIndex when that slot still names this item. Otherwise it falls back to a
// linear search, for example when the node list was reordered through nodes().
RecoveredNode* ResultTree::nodeOf(TreeItemId id) {
    const TreeItem* it = item(id);
    if (!it || !it->hasNode) return nullptr;
    auto& all = nodes_.nodes();
    if (it->nodeIndex < all.size() && all[it->nodeIndex].treeItem == id) return &all[it->nodeIndex];
    return nodes_.findByTreeItem(id);
}

// Ids are handed out as size + 1 and never reused, so they stay positional. A missing parent makes
// the item top-level.
TreeItemId ResultTree::newItem(TreeItemId parent, std::string text, bool hasNode) {
    TreeItem it;
    it.id = static_cast<TreeItemId>(items_.size() + 1);
    it.parent = parent;
    it.text = std::move(text);
    it.hasNode = hasNode;
    // A new item starts with its parent's full check: a checked folder saves what is found
    // inside it later too.
    if (checkState(parent) == CheckState::Checked) it.check = CheckState::Checked;
    const std::string& name = it.text;
    // Must run before the move below, because name refers into it.text.
    countName(parent, name, +1);
    items_.push_back(std::move(it));
    const TreeItemId id = items_.back().id;
    // The parent is looked up after push_back, since a pointer taken earlier could dangle when
    // items_ reallocates. indexInParent records the slot that preorderNext uses as a fast path.
    if (TreeItem* p = mutableItem(parent)) {
        items_.back().indexInParent = p->children.size();
        p->children.push_back(id);
    } else {
        items_.back().indexInParent = topLevel_.size();
        topLevel_.push_back(id);
    }
    // Counts the items created since clear(); insertResultItem reads it to expand the parent on
    // the second one.
    ++itemCount_;
    return id;
}

// For example, parent 7 and "Docs" give "7/Docs". The decimal id before the first slash keeps the
// keys of different parents apart.
std::string ResultTree::nameKey(TreeItemId parent, const std::string& name) {
    std::string key = std::to_string(parent);
    key.push_back('/');
    key += name;
    return key;
}

// Reference-counts names per parent. A positive delta increments; any other delta decrements and
// erases the key at zero, so only live names remain. Decrementing an absent key does nothing.
void ResultTree::countName(TreeItemId parent, const std::string& name, int delta) {
    const std::string key = nameKey(parent, name);
    if (delta > 0) {
        ++childNameCounts_[key];
    } else if (auto found = childNameCounts_.find(key); found != childNameCounts_.end()) {
        if (--found->second == 0) childNameCounts_.erase(found);
    }
}

// Rewrites indexInParent after a reorder so the fast path in preorderNext stays valid.
void ResultTree::reindex(const std::vector<TreeItemId>& siblings) {
    for (std::size_t i = 0; i < siblings.size(); ++i)
        if (TreeItem* it = mutableItem(siblings[i])) it->indexInParent = i;
}

// Only the first top-level item counts as Root, and only if its text is kRootItemName.
TreeItemId ResultTree::rootItem() const {
    if (topLevel_.empty()) return kNoTreeItem;
    const TreeItemId first = topLevel_.front();
    return textOf(first) == kRootItemName ? first : kNoTreeItem;
}

// newItem appends to topLevel_; the root is then moved to the front, and every top-level index is
// refreshed, because rootItem looks only at the first entry.
TreeItemId ResultTree::ensureRootItem() {
    if (TreeItemId root = rootItem(); root != kNoTreeItem) return root;
    TreeItemId root = newItem(kNoTreeItem, kRootItemName, false);
    // "Root" is the first top-level item.
    topLevel_.pop_back();
    topLevel_.insert(topLevel_.begin(), root);
    reindex(topLevel_);
    mutableItem(root)->expanded = true;
    return root;
}

// Returns this file system's folder if it already exists. All these folders share
// kMiscellaneousCluster, so the cluster map would return another file system's item. When one
// exists, the map is skipped for this insert, and the earlier flag is restored afterwards.
TreeItemId ResultTree::miscellaneousFolder(std::uint32_t fsKey, std::uint64_t date,
                                           std::uint64_t time) {
    const TreeItemId root = ensureRootItem();
    bool another = false;
    for (TreeItemId child : childrenOf(root)) {
        const RecoveredNode* node = nodeOf(child);
        if (!node || node->selfCluster != kMiscellaneousCluster) continue;
        if (node->fsKey == fsKey) return child;
        another = true;
    }
    // The cluster map holds one item per cluster: a further file system's folder stays out of it.
    const bool skip = skipClusterMap_;
    skipClusterMap_ = skip || another;
    const TreeItemId id =
        insertResultItem(root, kMiscellaneousName, kMiscellaneousCluster, fsKey, date, time, 0);
    skipClusterMap_ = skip;
    return id;
}

// except names an item whose own current name is not counted as taken, for renaming it. For new
// items, a hint per key remembers the last counter. For example, with "File" and "File (1)" taken,
// the result is "File (2)" and the hint becomes 2, so the next search starts at 2 instead of 1.
std::string ResultTree::uniqueChildName(TreeItemId parent, const std::string& name,
                                        TreeItemId except) const {
    const TreeItem* skipped = item(except);
    auto taken = [&](const std::string& candidate) {
        auto found = childNameCounts_.find(nameKey(parent, candidate));
        std::uint32_t n = found == childNameCounts_.end() ? 0 : found->second;
        // Ignores one occurrence when the excepted item is a child of this parent with exactly
        // this name.
        if (n > 0 && skipped && skipped->parent == parent && skipped->text == candidate) --n;
        return n > 0;
    };
    // Try "Name (1)", "Name (2)", ... until one is free, as a sibling may already carry one.
    if (!taken(name)) return name;
    const std::string key = nameKey(parent, name);
    int counter = 1;
    if (except == kNoTreeItem)
        if (auto hint = suffixHints_.find(key); hint != suffixHints_.end()) counter = hint->second;
    std::string candidate = format("%s (%d)", name.c_str(), counter);
    while (taken(candidate)) candidate = format("%s (%d)", name.c_str(), ++counter);
    if (except == kNoTreeItem) suffixHints_[key] = counter;
    return candidate;
}

// Creates a folder item together with its node.
TreeItemId ResultTree::insertResultItem(TreeItemId parent, const std::string& text,
                                        std::uint32_t selfCluster, std::uint32_t fsKey,
                                        std::uint64_t date, std::uint64_t time,
                                        std::int32_t deleted, std::int32_t extra1,
                                        std::int32_t extra2) {
    // The miscellaneous name is refused for any cluster but kMiscellaneousCluster, so no ordinary
    // folder can pose as that folder.
    if (text == kMiscellaneousName && selfCluster != kMiscellaneousCluster) return kNoTreeItem;
    // A missing or stale parent, or an empty tree, puts the item under Root, creating Root if
    // needed.
    if (parent == kNoTreeItem || empty() || !item(parent)) parent = ensureRootItem();

    std::optional<std::size_t> mapRow;
    if (!skipClusterMap_) {
        const std::string key = std::to_string(selfCluster);
        // A cluster that is already mapped to a live item returns that item, so a directory
        // reached twice appears once. Otherwise a map row is appended now and filled with the id
        // once the item exists.
        if (auto row = map_.findRow(key)) {
            const auto existing = static_cast<TreeItemId>(parseDecimal(map_.cell(*row, 1)));
            if (item(existing)) return existing;
        }
        mapRow = map_.appendRow(key);
    }

    const std::string name = uniqueChildName(parent, text);
    const TreeItemId id = newItem(parent, name, true);
    if (mapRow) map_.setNumber(*mapRow, 1, id);

    RecoveredNode node;
    node.name = name;
    node.treeItem = id;
    node.selfCluster = selfCluster;
    node.fsKey = fsKey;
    node.date = date;
    node.time = time;
    node.deleted = deleted;
    node.extra1 = extra1;
    node.extra2 = extra2;
    // The node's position after the append below, which nodeOf checks first.
    mutableItem(id)->nodeIndex = nodes_.size();
    nodes_.append(std::move(node));

    // On the second item since clear(), the parent is expanded.
    if (itemCount_ == 2) mutableItem(parent)->expanded = true;
    return id;
}

// Column 1 of the cluster map holds the item id as decimal text; an id that no longer names an
// item gives kNoTreeItem.
TreeItemId ResultTree::findByCluster(std::uint32_t selfCluster) const {
    auto row = map_.findRow(std::to_string(selfCluster));
    if (!row) return kNoTreeItem;
    const auto id = static_cast<TreeItemId>(parseDecimal(map_.cell(*row, 1)));
    return item(id) ? id : kNoTreeItem;
}

// With kNoTreeItem as parent, searches the top-level items. The match is exact and case-sensitive,
// and the first hit wins.
TreeItemId ResultTree::childNamed(TreeItemId parent, std::string_view text) const {
    const auto& kids = parent == kNoTreeItem ? topLevel_ : childrenOf(parent);
    for (TreeItemId c : kids)
        if (textOf(c) == text) return c;
    return kNoTreeItem;
}

// Depth-first order: the first child, otherwise the next sibling of the nearest item on the way
// up. kNoTreeItem starts at the first top-level item. For example, with Root holding A (child A1)
// and B, the item after A1 is B.
TreeItemId ResultTree::preorderNext(TreeItemId id) const {
    if (id == kNoTreeItem) return topLevel_.empty() ? kNoTreeItem : topLevel_.front();
    const TreeItem* it = item(id);
    if (!it) return kNoTreeItem;
    if (!it->children.empty()) return it->children.front();
    // Climb until an ancestor (or the item itself) has a next sibling.
    for (TreeItemId cur = id; cur != kNoTreeItem; cur = parentOf(cur)) {
        const TreeItemId parent = parentOf(cur);
        const auto& siblings = parent == kNoTreeItem ? topLevel_ : childrenOf(parent);
        // indexInParent is used only while it still points at cur; otherwise a linear find
        // recovers the position.
        std::size_t pos = item(cur)->indexInParent;
        if (pos >= siblings.size() || siblings[pos] != cur)
            pos = static_cast<std::size_t>(std::find(siblings.begin(), siblings.end(), cur) -
                                           siblings.begin());
        if (pos + 1 < siblings.size()) return siblings[pos + 1];
    }
    return kNoTreeItem;
}

// Top-level items have depth 0.
int ResultTree::depthOf(TreeItemId id) const {
    int depth = 0;
    for (TreeItemId p = parentOf(id); p != kNoTreeItem; p = parentOf(p)) ++depth;
    return depth;
}

// Collects the texts from the item up to the top, then joins them top-down with "/", for example
// "Root/Docs/Old".
std::string ResultTree::pathOf(TreeItemId id) const {
    std::vector<const std::string*> parts;
    for (TreeItemId cur = id; cur != kNoTreeItem; cur = parentOf(cur))
        parts.push_back(&textOf(cur));
    std::string path;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        if (!path.empty()) path += '/';
        path += **it;
    }
    return path;
}

// Splits on "/" and drops empty parts, so "Root//Docs/" equals "Root/Docs". A path not starting
// with Root is resolved below Root, so "Docs" and "Root/Docs" name the same item. An empty path
// returns Root.
TreeItemId ResultTree::findByPath(std::string_view path) const {
    std::vector<std::string> parts;
    std::size_t pos = 0;
    while (pos <= path.size()) {
        std::size_t slash = path.find('/', pos);
        if (slash == std::string_view::npos) slash = path.size();
        if (slash > pos) parts.emplace_back(path.substr(pos, slash - pos));
        pos = slash + 1;
    }
    TreeItemId cur = kNoTreeItem;
    std::size_t i = 0;
    if (parts.empty() || parts[0] != kRootItemName) {
        cur = rootItem();
        if (cur == kNoTreeItem) return kNoTreeItem;
    }
    for (; i < parts.size(); ++i) {
        cur = childNamed(cur, parts[i]);
        if (cur == kNoTreeItem) return kNoTreeItem;
    }
    return cur;
}

// Moves the name count from the old text to the new one and keeps the node's name in step. The
// suffix hints are cleared because a freed name may leave a lower "(n)" free again. The text is
// taken as given, without a uniqueness check.
void ResultTree::rename(TreeItemId id, const std::string& text) {
    TreeItem* it = mutableItem(id);
    if (!it) return;
    countName(it->parent, it->text, -1);
    countName(it->parent, text, +1);
    suffixHints_.clear();
    it->text = text;
    if (RecoveredNode* node = nodeOf(id)) node->name = text;
}

// Stable sort, so names equal under lessIgnoringCase keep their insertion order. reindex then
// refreshes the positions that preorderNext relies on.
void ResultTree::sortChildrenByName(TreeItemId parent) {
    TreeItem* p = mutableItem(parent);
    if (!p) return;
    std::stable_sort(p->children.begin(), p->children.end(), [&](TreeItemId a, TreeItemId b) {
        return lessIgnoringCase(textOf(a), textOf(b));
    });
    reindex(p->children);
}

void ResultTree::setExpanded(TreeItemId id, bool expanded) {
    if (TreeItem* it = mutableItem(id)) it->expanded = expanded;
}

CheckState ResultTree::checkState(TreeItemId id) const {
    const TreeItem* it = item(id);
    return it ? it->check : CheckState::Unchecked;
}

// Sets the state on the item and on every descendant. Checked also chooses each folder's own
// files, and any per-file picks are dropped.
void ResultTree::setSubtree(TreeItemId id, CheckState state) {
    // Iterative: a corrupt medium can nest directories deeply.
    std::vector<TreeItemId> stack{id};
    while (!stack.empty()) {
        TreeItem* it = mutableItem(stack.back());
        stack.pop_back();
        if (!it) continue;
        it->check = state;
        it->ownFiles = state == CheckState::Checked;
        it->filesPicked = false;
        stack.insert(stack.end(), it->children.begin(), it->children.end());
    }
}

// A folder with files picked one by one is Partial. A folder without children is Checked only if
// its own files are chosen. With children: all Checked makes it Checked and marks its own files
// chosen; all Unchecked gives Partial or Unchecked depending on its own files; any mix gives
// Partial.
void ResultTree::recompute(TreeItem& item) {
    if (item.filesPicked) {
        item.check = CheckState::Partial;
        item.ownFiles = false;
        return;
    }
    if (item.children.empty()) {
        item.check = item.ownFiles ? CheckState::Checked : CheckState::Unchecked;
        return;
    }
    bool allChecked = true, allUnchecked = true;
    for (TreeItemId c : item.children) {
        const CheckState s = checkState(c);
        if (s != CheckState::Checked) allChecked = false;
        if (s != CheckState::Unchecked) allUnchecked = false;
    }
    if (allChecked) {
        item.check = CheckState::Checked;
        item.ownFiles = true;
    } else if (allUnchecked) {
        // Its own files stay chosen when only its subfolders were cleared.
        item.check = item.ownFiles ? CheckState::Partial : CheckState::Unchecked;
    } else {
        item.check = CheckState::Partial;  // ownFiles as it was
    }
}

// Walks from the parent upward, so each level is recomputed after the level below it.
void ResultTree::recomputeAncestors(TreeItemId id) {
    for (TreeItemId p = parentOf(id); p != kNoTreeItem; p = parentOf(p))
        if (TreeItem* parent = mutableItem(p)) recompute(*parent);
}

bool ResultTree::ownFilesChosen(TreeItemId id) const {
    const TreeItem* it = item(id);
    return it && it->ownFiles;
}

// Picking single files replaces the whole-folder choice: ownFiles is cleared first. With picked
// false, the folder takes its state from its children again, or Unchecked when it has none.
void ResultTree::setFilesPicked(TreeItemId id, bool picked) {
    TreeItem* it = mutableItem(id);
    if (!it) return;
    it->filesPicked = picked;
    it->ownFiles = false;
    recompute(*it);
    recomputeAncestors(id);
}

// A Partial item becomes fully Checked; only a Checked item toggles to Unchecked.
void ResultTree::toggleCheck(TreeItemId id) {
    setChecked(id, checkState(id) != CheckState::Checked);
}

void ResultTree::setChecked(TreeItemId id, bool checked) {
    if (!item(id)) return;
    setSubtree(id, checked ? CheckState::Checked : CheckState::Unchecked);
    recomputeAncestors(id);
}

// Partial counts as well, so a single picked file is enough.
bool ResultTree::anyChecked() const {
    for (const TreeItem& it : items_)
        if (it.id != kNoTreeItem && it.check != CheckState::Unchecked) return true;
    return false;
}

// Also empties the shared node list and cluster map, whose ids would otherwise be stale; new ids
// restart at 1.
void ResultTree::clear() {
    items_.clear();
    topLevel_.clear();
    childNameCounts_.clear();
    suffixHints_.clear();
    itemCount_ = 0;
    nodes_.clear();
    map_.clear();
}

}  // namespace pellorin
