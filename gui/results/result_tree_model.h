#pragma once
// The folder tree of a Basic or Deep Search result for a QTreeView: a model over the session's
// ResultTree itself, not a copy of it. Each index carries its TreeItemId; rows are the item's
// children in the tree's own order, so a view asks only for what it shows and a tree of tens of
// thousands of folders opens at once. Check marks are the tree's three-state marks.

#include <QAbstractItemModel>
#include <QIcon>

#include "results/result_tree.h"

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

    TreeItemId itemOf(const QModelIndex& index) const;
    QModelIndex indexOf(TreeItemId item) const;
    ResultTree& tree() const { return tree_; }

    // Sets a check mark as a click on it does (descendants follow, ancestors are recomputed).
    void setChecked(TreeItemId item, bool checked);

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

    ResultTree& tree_;
    QIcon folderIcon_;
    bool attached_ = false;
};

}  // namespace pellorin::gui
