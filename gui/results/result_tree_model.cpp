// SPDX-License-Identifier: GPL-3.0-or-later
#include "results/result_tree_model.h"

#include <QApplication>
#include <QStyle>

#include <algorithm>

namespace pellorin::gui {

namespace {

// Qt has no value of its own for an unknown mark, so Unchecked and any value the switch does not
// name both end at Qt::Unchecked.
Qt::CheckState toQt(CheckState s) {
    switch (s) {
        case CheckState::Checked:
            return Qt::Checked;
        case CheckState::Partial:
            return Qt::PartiallyChecked;
        case CheckState::Unchecked:
            break;
    }
    return Qt::Unchecked;
}

}  // namespace

// QIcon::fromTheme uses the style's standard directory icon when the desktop theme has no "folder"
// icon, so the icon is never empty.
ResultTreeModel::ResultTreeModel(ResultTree& tree, QObject* parent)
    : QAbstractItemModel(parent), tree_(tree) {
    folderIcon_ =
        QIcon::fromTheme("folder", QApplication::style()->standardIcon(QStyle::SP_DirIcon));
}

// File systems' top items carry ids past any tree item's (ids count the items of one tree).
constexpr quintptr kFileSystemRootBase = 0xFFFF0000u;

// Only records the file systems and drops the old per-file-system folder lists. reload() sorts the
// folders into them, so until then each top item shows no rows. rootChecked_ is resized so that
// rootChecked_[r] exists for every top item that checkStateAt may ask about.
void ResultTreeModel::setFileSystemRoots(std::vector<FileSystemRoot> roots) {
    beginResetModel();
    roots_ = std::move(roots);
    rootFolders_.clear();
    rootChecked_.assign(roots_.size(), false);
    endResetModel();
}

// Each child of "Root" goes into the list of the file system that rootRowOf picks, keeping the
// tree's order. The whole rebuild sits inside one reset, so views drop every index they hold
// rather than keep ids from the previous tree.
void ResultTreeModel::reload() {
    beginResetModel();
    attached_ = true;
    rootFolders_.assign(roots_.size(), {});
    rootChecked_.assign(roots_.size(), false);
    if (splitRoots() && tree_.rootItem() != kNoTreeItem)
        for (TreeItemId child : tree_.childrenOf(tree_.rootItem()))
            rootFolders_[static_cast<std::size_t>(rootRowOf(child))].push_back(child);
    endResetModel();
}

// While detached, index, parent, rowCount and data all answer nothing. The reset makes the views
// forget their indices, so they stop asking about items.
void ResultTreeModel::detach() {
    beginResetModel();
    attached_ = false;
    endResetModel();
}

// Top items are told apart by id alone. For example, with three file systems the id
// kFileSystemRootBase + 2 gives row 2, and kFileSystemRootBase + 3 gives -1.
int ResultTreeModel::rootRow(const QModelIndex& index) const {
    if (!index.isValid() || index.internalId() < kFileSystemRootBase) return -1;
    const quintptr row = index.internalId() - kFileSystemRootBase;
    return row < roots_.size() ? static_cast<int>(row) : -1;
}

// A child with no node, or with an fsKey that no listed file system has, lands in row 0. indexOf
// and parent use the same answer, so such a folder is found where index() placed it.
int ResultTreeModel::rootRowOf(TreeItemId child) const {
    const RecoveredNode* node = tree_.nodeOf(child);
    for (std::size_t r = 0; node && r < roots_.size(); ++r)
        if (roots_[r].fsKey == node->fsKey) return static_cast<int>(r);
    return 0;  // a folder of no listed file system stays visible under the first
}

// At the top of a split model the tree supplies no rows, because index() serves the file system
// items itself. A top item gives its file system's folders, or noRows_ before reload() has filled
// rootFolders_.
const std::vector<TreeItemId>& ResultTreeModel::rowsUnder(const QModelIndex& parent) const {
    if (!parent.isValid()) return splitRoots() ? noRows_ : tree_.topLevel();
    if (const int r = rootRow(parent); r >= 0)
        return static_cast<std::size_t>(r) < rootFolders_.size()
                   ? rootFolders_[static_cast<std::size_t>(r)]
                   : noRows_;
    return tree_.childrenOf(itemOf(parent));
}

std::optional<std::uint32_t> ResultTreeModel::fileSystemOf(const QModelIndex& index) const {
    const int r = rootRow(index);
    if (r < 0) return std::nullopt;
    return roots_[static_cast<std::size_t>(r)].fsKey;
}

QModelIndex ResultTreeModel::fileSystemIndex(std::uint32_t fsKey) const {
    for (std::size_t r = 0; attached_ && r < roots_.size(); ++r)
        if (roots_[r].fsKey == fsKey)
            return createIndex(static_cast<int>(r), 0, kFileSystemRootBase + r);
    return {};
}

// Tree items show the tree's stored mark. A top item's mark is made from its folders: for example,
// folders marked Checked and Unchecked leave both all and none false, which gives Partial. A
// single Partial folder is enough to make it Partial. A top item without folders shows its own
// stored flag.
CheckState ResultTreeModel::checkStateAt(const QModelIndex& index) const {
    const int r = rootRow(index);
    if (r < 0) return tree_.checkState(itemOf(index));
    const auto& folders = rowsUnder(index);
    if (folders.empty())
        return rootChecked_[static_cast<std::size_t>(r)] ? CheckState::Checked
                                                         : CheckState::Unchecked;
    bool all = true, none = true;
    for (TreeItemId f : folders) {
        const CheckState c = tree_.checkState(f);
        all = all && c == CheckState::Checked;
        none = none && c == CheckState::Unchecked;
    }
    return all ? CheckState::Checked : none ? CheckState::Unchecked : CheckState::Partial;
}

// A top item maps to "Root", so anything asked of a top item's tree item acts on "Root" as a
// whole. Every other internal id is the TreeItemId itself.
TreeItemId ResultTreeModel::itemOf(const QModelIndex& index) const {
    if (!index.isValid()) return kNoTreeItem;
    if (index.internalId() >= kFileSystemRootBase) return tree_.rootItem();
    return static_cast<TreeItemId>(index.internalId());
}

// In a split model, "Root" maps to the first top item, since it is shown as several. A child of
// "Root" gets its row from its position in its file system's list, not from its place among Root's
// children.
QModelIndex ResultTreeModel::indexOf(TreeItemId item) const {
    const TreeItem* it = tree_.item(item);
    if (!it) return {};
    if (splitRoots() && attached_) {
        if (item == tree_.rootItem()) return createIndex(0, 0, kFileSystemRootBase);
        if (it->parent == tree_.rootItem()) {
            const auto r = static_cast<std::size_t>(rootRowOf(item));
            if (r >= rootFolders_.size()) return {};
            const auto& folders = rootFolders_[r];
            auto found = std::find(folders.begin(), folders.end(), item);
            if (found == folders.end()) return {};
            return createIndex(static_cast<int>(found - folders.begin()), 0,
                               static_cast<quintptr>(item));
        }
    }
    // When indexInParent does not name this item, a linear search of the siblings finds the row;
    // an item missing from them gets an invalid index.
    const auto& siblings =
        it->parent == kNoTreeItem ? tree_.topLevel() : tree_.childrenOf(it->parent);
    // The tree keeps each item's place among its siblings; checked before it is trusted.
    std::size_t row = it->indexInParent;
    if (row >= siblings.size() || siblings[row] != item) {
        auto found = std::find(siblings.begin(), siblings.end(), item);
        if (found == siblings.end()) return {};
        row = static_cast<std::size_t>(found - siblings.begin());
    }
    return createIndex(static_cast<int>(row), 0, static_cast<quintptr>(item));
}

// When "Root" itself is set, every file system's stored flag follows, so top items without folders
// show the same mark as the rest.
void ResultTreeModel::setChecked(TreeItemId item, bool checked) {
    if (!tree_.item(item)) return;
    tree_.setChecked(item, checked);
    if (splitRoots() && item == tree_.rootItem()) rootChecked_.assign(roots_.size(), checked);
    announceChecks(item);
}

void ResultTreeModel::setFilesPicked(TreeItemId item, bool picked) {
    if (!tree_.item(item)) return;
    tree_.setFilesPicked(item, picked);
    announceChecks(item);
}

// Only column 0 exists. Top items get the id kFileSystemRootBase + row, which rootRow later turns
// back into the row.
QModelIndex ResultTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (!attached_ || row < 0 || column != 0) return {};
    if (!parent.isValid() && splitRoots()) {
        if (static_cast<std::size_t>(row) >= roots_.size()) return {};
        return createIndex(row, 0, kFileSystemRootBase + static_cast<quintptr>(row));
    }
    const auto& children = rowsUnder(parent);
    if (static_cast<std::size_t>(row) >= children.size()) return {};
    return createIndex(row, 0, static_cast<quintptr>(children[static_cast<std::size_t>(row)]));
}

// Top items have no parent. In a split model a child of "Root" is given its file system's top item
// as parent, using the same rootRowOf row under which index() listed it. Any other item's parent
// is found through indexOf.
QModelIndex ResultTreeModel::parent(const QModelIndex& child) const {
    if (!attached_ || rootRow(child) >= 0) return {};
    const TreeItemId item = itemOf(child);
    const TreeItemId p = tree_.parentOf(item);
    if (p == kNoTreeItem) return {};
    if (splitRoots() && p == tree_.rootItem()) {
        const int r = rootRowOf(item);
        return createIndex(r, 0, kFileSystemRootBase + static_cast<quintptr>(r));
    }
    return indexOf(p);
}

int ResultTreeModel::rowCount(const QModelIndex& parent) const {
    // A parent in a column other than 0 has no children, as Qt's model rules expect.
    if (!attached_ || parent.column() > 0) return 0;
    if (!parent.isValid() && splitRoots()) return static_cast<int>(roots_.size());
    return static_cast<int>(rowsUnder(parent).size());
}

int ResultTreeModel::columnCount(const QModelIndex&) const {
    return 1;
}

// Built on rowCount, so expand arrows appear only where rows exist, and never while detached.
bool ResultTreeModel::hasChildren(const QModelIndex& parent) const {
    return rowCount(parent) > 0;
}

QVariant ResultTreeModel::data(const QModelIndex& index, int role) const {
    if (!attached_) return {};
    // Top items show the file system's text, the folder icon and the mark made from their folders.
    // They have no colour or tooltip.
    if (const int r = rootRow(index); r >= 0) {
        switch (role) {
            case Qt::DisplayRole:
            case Qt::EditRole:
            case Qt::AccessibleTextRole:
                return QString::fromStdString(roots_[static_cast<std::size_t>(r)].text);
            case Qt::DecorationRole:
                return folderIcon_;
            case Qt::CheckStateRole:
                return toQt(checkStateAt(index));
            default:
                return {};
        }
    }
    const TreeItemId id = itemOf(index);
    const TreeItem* it = tree_.item(id);
    if (!it) return {};
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return QString::fromStdString(it->text);
        // A screen reader hears " (deleted)" for folders that others see only through the red text
        // and the tooltip.
        case Qt::AccessibleTextRole: {
            const RecoveredNode* node = tree_.nodeOf(id);
            QString text = QString::fromStdString(it->text);
            if (node && node->deleted) text += " (deleted)";
            return text;
        }
        case Qt::DecorationRole:
            return folderIcon_;
        case Qt::CheckStateRole:
            return toQt(it->check);
        case Qt::ForegroundRole: {
            const RecoveredNode* node = tree_.nodeOf(id);
            if (node && node->deleted) return QColor(0xb0, 0x30, 0x30);
            return {};
        }
        case Qt::ToolTipRole: {
            const RecoveredNode* node = tree_.nodeOf(id);
            if (node && node->deleted) return tr("Deleted folder");
            return {};
        }
        default:
            return {};
    }
}

// The value passed in is ignored: every call acts as one click. For a top item, a Checked mark
// unchecks all its folders, and a Partial or Unchecked mark checks them all. For example, Partial
// becomes Checked.
bool ResultTreeModel::setData(const QModelIndex& index, const QVariant&, int role) {
    if (role != Qt::CheckStateRole) return false;
    if (const int r = rootRow(index); r >= 0) {
        // A file system's mark sets all its folders (and stands for its root directory).
        const bool checked = checkStateAt(index) != CheckState::Checked;
        rootChecked_[static_cast<std::size_t>(r)] = checked;
        const auto folders = rowsUnder(index);
        // All marks are set before any is announced, so no signal reports a file system whose
        // folders are only half set.
        for (TreeItemId f : folders) tree_.setChecked(f, checked);
        for (TreeItemId f : folders) announceChecks(f);
        emit dataChanged(index, index, {Qt::CheckStateRole});
        // The file system's top item stands for "Root", so listeners are told about "Root".
        emit checksChanged(tree_.rootItem());
        return true;
    }
    const TreeItemId id = itemOf(index);
    if (!tree_.item(id)) return false;
    // A click on the mark: a checked item is unchecked with its subtree, anything else checked.
    tree_.toggleCheck(id);
    announceChecks(id);
    return true;
}

// Every valid index is checkable, top items included, and none is editable.
Qt::ItemFlags ResultTreeModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

QVariant ResultTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return tr("Folders");
    return {};
}

// Walks the subtree with an explicit stack rather than recursion, and sends one range per parent
// that has children instead of one signal per item. It then sends a signal for each ancestor. In a
// split model it also repaints every top item, because a change to any folder can change their
// marks.
void ResultTreeModel::announceChecks(TreeItemId item) {
    const QList<int> roles{Qt::CheckStateRole};
    const QModelIndex self = indexOf(item);
    emit dataChanged(self, self, roles);
    // Every item of the subtree: one signal per parent that has children.
    std::vector<TreeItemId> pending{item};
    while (!pending.empty()) {
        const TreeItemId at = pending.back();
        pending.pop_back();
        const auto& children = tree_.childrenOf(at);
        if (children.empty()) continue;
        pending.insert(pending.end(), children.begin(), children.end());
        // Root's children are spread over the top items, so one range is sent per file system that
        // has folders. Ranges under Root's own index would not match what the views show.
        if (splitRoots() && at == tree_.rootItem()) {
            // Root's folders are shown under their file systems' top items.
            for (std::size_t r = 0; r < rootFolders_.size(); ++r) {
                if (rootFolders_[r].empty()) continue;
                const QModelIndex top = fileSystemIndex(roots_[r].fsKey);
                emit dataChanged(index(0, 0, top),
                                 index(static_cast<int>(rootFolders_[r].size()) - 1, 0, top),
                                 roles);
            }
            continue;
        }
        const QModelIndex parentIndex = indexOf(at);
        emit dataChanged(index(0, 0, parentIndex),
                         index(static_cast<int>(children.size()) - 1, 0, parentIndex), roles);
    }
    for (TreeItemId p = tree_.parentOf(item); p != kNoTreeItem; p = tree_.parentOf(p)) {
        const QModelIndex pi = indexOf(p);
        emit dataChanged(pi, pi, roles);
    }
    // Top item marks are computed rather than stored, so they are repainted here; without this
    // they would show stale marks.
    if (splitRoots() && !roots_.empty())
        emit dataChanged(index(0, 0), index(static_cast<int>(roots_.size()) - 1, 0), roles);
    emit checksChanged(item);
}

}  // namespace pellorin::gui
