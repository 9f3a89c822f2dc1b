// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The folder tree of a Basic or Deep Search result for a QTreeView: a model over the session's
// ResultTree itself, not a copy of it. Each index carries its TreeItemId; rows are the item's
// children in the tree's own order, so a view asks only for what it shows and a tree of tens of
// thousands of folders opens at once. Check marks are the tree's three-state marks.
//
// A Deep Search that found several file systems is shown with one top item per file system in
// place of "Root": each holds the folders below "Root" that belong to it (by fsKey) and stands
// for its root directory. Its mark is made from its folders' marks; a click sets them all.

#include <QAbstractItemModel>
#include <QIcon>

#include <optional>
#include <vector>

#include "results/result_tree.h"
#include "save/save_selection.h"

namespace pellorin::gui {

class ResultTreeModel : public QAbstractItemModel {
    Q_OBJECT
  public:
    explicit ResultTreeModel(ResultTree& tree, QObject* parent = nullptr);

    // The tree was rebuilt (a scan ended, a log was loaded): shown from now on.
    void reload();
    // Shows nothing until the next reload(): a job is about to rebuild the tree on its own
    // thread, and the views must not read it meanwhile.
    void detach();
    bool attached() const { return attached_; }

    // The file systems to show as top items from the next reload(); empty: one "Root".
    void setFileSystemRoots(std::vector<FileSystemRoot> roots);
    const std::vector<FileSystemRoot>& fileSystemRoots() const { return roots_; }
    // The file system a top item stands for; nullopt for every other index.
    std::optional<std::uint32_t> fileSystemOf(const QModelIndex& index) const;
    // The index of a file system's top item (invalid when there is none).
    QModelIndex fileSystemIndex(std::uint32_t fsKey) const;
    // The mark shown at an index (a file system's top item included).
    CheckState checkStateAt(const QModelIndex& index) const;

    // The tree item behind an index; "Root" for a file system's top item.
    TreeItemId itemOf(const QModelIndex& index) const;
    QModelIndex indexOf(TreeItemId item) const;
    ResultTree& tree() const { return tree_; }

    // Sets a check mark as a click on it does (descendants follow, ancestors are recomputed).
    void setChecked(TreeItemId item, bool checked);
    // Some or none of the item's own files are picked in the list (ResultTree::setFilesPicked).
    void setFilesPicked(TreeItemId item, bool picked);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  signals:
    // Check marks changed at `item` (and below and above it).
    void checksChanged(TreeItemId item);

  private:
    // Tells the views that the marks of `item`, its subtree and its ancestors changed.
    void announceChecks(TreeItemId item);
    bool splitRoots() const { return !roots_.empty(); }
    // Row of a file system's top item from an index's internal id; -1 for a tree item.
    int rootRow(const QModelIndex& index) const;
    // The rows under an index: a tree item's children, or the folders of a file system.
    const std::vector<TreeItemId>& rowsUnder(const QModelIndex& parent) const;
    // Which file system's top item holds a folder placed directly under "Root".
    int rootRowOf(TreeItemId child) const;

    ResultTree& tree_;
    std::vector<FileSystemRoot> roots_;
    std::vector<std::vector<TreeItemId>> rootFolders_;  // per file system, in the tree's order
    std::vector<bool> rootChecked_;                     // the mark of a file system without folders
    std::vector<TreeItemId> noRows_;
    QIcon folderIcon_;
    bool attached_ = false;
};

}  // namespace pellorin::gui
