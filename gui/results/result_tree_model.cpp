#include "results/result_tree_model.h"

#include <QApplication>
#include <QStyle>

#include <algorithm>

namespace pellorin::gui {

namespace {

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

ResultTreeModel::ResultTreeModel(ResultTree& tree, QObject* parent)
    : QAbstractItemModel(parent), tree_(tree) {
    folderIcon_ =
        QIcon::fromTheme("folder", QApplication::style()->standardIcon(QStyle::SP_DirIcon));
}

void ResultTreeModel::reload() {
    beginResetModel();
    attached_ = true;
    endResetModel();
}

void ResultTreeModel::detach() {
    beginResetModel();
    attached_ = false;
    endResetModel();
}

TreeItemId ResultTreeModel::itemOf(const QModelIndex& index) const {
    return index.isValid() ? static_cast<TreeItemId>(index.internalId()) : kNoTreeItem;
}

QModelIndex ResultTreeModel::indexOf(TreeItemId item) const {
    const TreeItem* it = tree_.item(item);
    if (!it) return {};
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

void ResultTreeModel::setChecked(TreeItemId item, bool checked) {
    if (!tree_.item(item)) return;
    tree_.setChecked(item, checked);
    announceChecks(item);
}

QModelIndex ResultTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (!attached_ || row < 0 || column != 0) return {};
    const auto& children = parent.isValid() ? tree_.childrenOf(itemOf(parent)) : tree_.topLevel();
    if (static_cast<std::size_t>(row) >= children.size()) return {};
    return createIndex(row, 0, static_cast<quintptr>(children[static_cast<std::size_t>(row)]));
}

QModelIndex ResultTreeModel::parent(const QModelIndex& child) const {
    if (!attached_) return {};
    const TreeItemId p = tree_.parentOf(itemOf(child));
    return p == kNoTreeItem ? QModelIndex() : indexOf(p);
}

int ResultTreeModel::rowCount(const QModelIndex& parent) const {
    if (!attached_ || parent.column() > 0) return 0;
    const auto& children = parent.isValid() ? tree_.childrenOf(itemOf(parent)) : tree_.topLevel();
    return static_cast<int>(children.size());
}

int ResultTreeModel::columnCount(const QModelIndex&) const {
    return 1;
}

bool ResultTreeModel::hasChildren(const QModelIndex& parent) const {
    return rowCount(parent) > 0;
}

QVariant ResultTreeModel::data(const QModelIndex& index, int role) const {
    if (!attached_) return {};
    const TreeItemId id = itemOf(index);
    const TreeItem* it = tree_.item(id);
    if (!it) return {};
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return QString::fromStdString(it->text);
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
            if (node && node->deleted) return QStringLiteral("Deleted folder");
            return {};
        }
        default:
            return {};
    }
}

bool ResultTreeModel::setData(const QModelIndex& index, const QVariant&, int role) {
    if (role != Qt::CheckStateRole) return false;
    const TreeItemId id = itemOf(index);
    if (!tree_.item(id)) return false;
    // A click on the mark: a checked item is unchecked with its subtree, anything else checked.
    tree_.toggleCheck(id);
    announceChecks(id);
    return true;
}

Qt::ItemFlags ResultTreeModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

QVariant ResultTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return QStringLiteral("Folders");
    return {};
}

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
        const QModelIndex parentIndex = indexOf(at);
        emit dataChanged(index(0, 0, parentIndex),
                         index(static_cast<int>(children.size()) - 1, 0, parentIndex), roles);
        pending.insert(pending.end(), children.begin(), children.end());
    }
    for (TreeItemId p = tree_.parentOf(item); p != kNoTreeItem; p = tree_.parentOf(p)) {
        const QModelIndex pi = indexOf(p);
        emit dataChanged(pi, pi, roles);
    }
    emit checksChanged(item);
}

}  // namespace pellorin::gui
