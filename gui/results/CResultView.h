// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The result of a Basic Search, a Deep Search or a loaded log: the folder tree on the left
// (under "Root"), the selected folder's subfolders and files on the right, the path line, and
// Find. Check marks in both panes choose what "Save Data" saves. A double-click on a file saves
// it to a temporary folder and opens it with the desktop's application for its type.

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeView>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <optional>

#include "disk/sector_access.h"
#include "results/result_list_model.h"
#include "results/result_tree_model.h"
#include "widgets/CValueLabel.h"

namespace pellorin {
class Session;
}

namespace pellorin::gui {

// What the check marks choose: the top-most fully checked folders and the checked files of
// folders that are not checked as a whole.
struct ResultSelection {
    std::vector<TreeItemId> folders;
    std::vector<ListRow> files;
    std::vector<TreeItemId> ownFilesOf;  // partly checked folders whose own files are chosen
    bool empty() const { return folders.empty() && files.empty() && ownFilesOf.empty(); }
};

class CResultView : public QWidget {
    Q_OBJECT
  public:
    using Opener = std::function<bool(const QUrl&)>;

    explicit CResultView(Session& session, QWidget* parent = nullptr);

    // The session's tree was rebuilt: shows it with "Root" selected and expanded.
    void showResult();
    // Empties both panes (the session's result is about to be cleared).
    void clearResult();

    ResultSelection selection();
    // Selects a folder by its path ("Root/DCIM/100CAMRA"); false when there is none.
    bool selectPath(const QString& path);

    // Tests hand in their own opener; the default uses the desktop's default applications.
    void setOpener(Opener opener) { opener_ = std::move(opener); }
    // Saves the file at list row `row` to a temporary folder and opens it; false when it
    // could not be saved or opened.
    bool openRow(int row);

    ResultTreeModel* treeModel() const { return treeModel_; }
    ResultListModel* listModel() const { return listModel_; }
    QTreeView* treeView() const { return treeView_; }
    QTableView* listView() const { return listView_; }
    QLineEdit* pathLine() const { return path_; }
    QLineEdit* findField() const { return findField_; }
    QPushButton* findButton() const { return findButton_; }
    QLabel* findResult() const { return findResult_; }

  public slots:
    void onFind();

  private:
    void onFolderSelected(const QModelIndex& index);
    void populate(TreeItemId folder, std::optional<std::uint32_t> fileSystem);
    void keepCheckedFiles();
    // The core's rows of a folder (of one file system's root directory); empty when the source
    // cannot be read.
    std::vector<ListRow> rowsOf(TreeItemId folder, std::optional<std::uint32_t> fileSystem);
    // The mark of what the list shows (a file system's top item included).
    CheckState shownState() const;

    Session& session_;
    std::unique_ptr<SectorReader> reader_;  // opened on the first listing of a result
    std::optional<std::uint32_t> shownFs_;  // the file system whose root directory is shown
    Opener opener_;
    ResultTreeModel* treeModel_ = nullptr;
    ResultListModel* listModel_ = nullptr;
    QTreeView* treeView_ = nullptr;
    QTableView* listView_ = nullptr;
    QLineEdit* path_ = nullptr;
    QLineEdit* findField_ = nullptr;
    QPushButton* findButton_ = nullptr;
    CValueLabel* findResult_ = nullptr;
    CValueLabel* status_ = nullptr;
    // Checked file rows of folders not shown now, by folder ("Root" holds those of every file
    // system's root directory, told apart by their fsKey).
    std::map<TreeItemId, std::vector<ListRow>> checkedFiles_;
    std::unique_ptr<QTemporaryDir> openFolder_;
    int openedFiles_ = 0;
};

}  // namespace pellorin::gui
