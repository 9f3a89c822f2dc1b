// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The file list of the folder selected in the result tree: its subfolders first, then its
// files, with the columns "Name", "Type", "Size", "Date" and "Time". Rows are the core's
// ListRow values for that one folder; the model keeps a display order over them, so sorting
// 100,000 rows moves indices, not rows. A folder row's check mark is its tree item's mark; a
// file row has its own, shown checked while its folder is checked as a whole.

#include <QAbstractTableModel>
#include <QHash>
#include <QIcon>
#include <QMimeDatabase>

#include <vector>

#include "results/result_list.h"
#include "results/result_tree.h"

namespace pellorin::gui {

class ResultListModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column { kName = 0, kType, kSize, kDate, kTime, kColumnCount };

    ResultListModel(ResultTree& tree, QObject* parent = nullptr);

    // The listing of `folder` (folders first, in the order given until sorted).
    void setRows(TreeItemId folder, std::vector<ListRow> rows);
    void clear();
    TreeItemId folder() const { return folder_; }

    // The row shown at `row`; nullptr out of range.
    const ListRow* rowAt(int row) const;
    int rowCountShown() const { return static_cast<int>(order_.size()); }
    // Checked file rows of a folder that is not checked as a whole (what a save adds).
    std::vector<ListRow> checkedFiles() const;
    // Marks every file row (the folder's mark changed as a whole).
    void setAllFilesChecked(bool checked);
    // The tree's marks changed: folder rows and rows of a checked folder are repainted.
    void refreshChecks();

    // Highlights the rows found by Find (row indices as shown); the message to show.
    QString find(const QString& text);
    bool highlighted(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // Folders stay first; text columns compare without regard to case, Size and Date as numbers.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

  signals:
    // A folder row's mark was clicked: the tree item follows.
    void folderCheckToggled(TreeItemId item);
    // A file's mark changed while the shown folder's files are picked one by one: `any` when
    // at least one of them is checked.
    void filesPicked(TreeItemId folder, bool any);

  private:
    bool folderChecked() const;
    QIcon iconFor(const ListRow& row) const;

    ResultTree& tree_;
    TreeItemId folder_ = kNoTreeItem;
    std::vector<ListRow> rows_;
    std::vector<int> order_;       // shown row -> index into rows_
    std::vector<char> highlight_;  // by index into rows_
    QString lastFind_;
    QMimeDatabase mime_;
    mutable QHash<QString, QIcon> icons_;  // by MIME type name: loaded for shown rows only
    QIcon folderIcon_;
};

}  // namespace pellorin::gui
