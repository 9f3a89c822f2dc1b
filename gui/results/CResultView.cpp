// SPDX-License-Identifier: GPL-3.0-or-later
#include "results/CResultView.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QSplitter>
#include <QVBoxLayout>

#include "save/save_selection.h"
#include "session/session.h"
#include "widgets/accessible_choices.h"

namespace pellorin::gui {

namespace {
// Shown in the status label while a folder's rows are built, and cleared once the list is filled.
constexpr const char* kPopulating = "Populating List Items, Please wait....";
}

CResultView::CResultView(Session& session, QWidget* parent) : QWidget(parent), session_(session) {
    // The default opener hands the file to the desktop; setOpener replaces it.
    opener_ = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    // Both models read the same session tree, so a check made in one is visible to the other
    // through it.
    treeModel_ = new ResultTreeModel(session_.tree, this);
    listModel_ = new ResultListModel(session_.tree, this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    path_ = new QLineEdit;
    path_->setReadOnly(true);
    path_->setAccessibleName("Folder path");
    outer->addWidget(path_);

    auto* splitter = new QSplitter(Qt::Horizontal);
    treeView_ = new QTreeView;
    treeView_->setModel(treeModel_);
    treeView_->setHeaderHidden(true);
    treeView_->setUniformRowHeights(true);  // lets a tree of 60,000 folders scroll smoothly
    treeView_->setAccessibleName("Recovered folders");
    exposeCheckMarks(treeView_);
    treeView_->setMinimumWidth(200);
    splitter->addWidget(treeView_);

    listView_ = new QTableView;
    listView_->setModel(listModel_);
    listView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    listView_->setShowGrid(true);
    listView_->setSortingEnabled(true);
    listView_->sortByColumn(-1, Qt::AscendingOrder);  // the folder's own order until a click
    listView_->verticalHeader()->hide();
    // Rows are six pixels taller than the font, the same for every row.
    listView_->verticalHeader()->setDefaultSectionSize(listView_->fontMetrics().height() + 6);
    listView_->horizontalHeader()->setSectionsMovable(true);
    listView_->horizontalHeader()->setStretchLastSection(true);
    listView_->setWordWrap(false);
    listView_->setColumnWidth(ResultListModel::kName, 220);
    listView_->setColumnWidth(ResultListModel::kType, 110);
    listView_->setColumnWidth(ResultListModel::kSize, 90);
    listView_->setColumnWidth(ResultListModel::kDate, 100);
    listView_->setAccessibleName("Recovered files and folders");
    exposeCheckMarks(listView_);
    splitter->addWidget(listView_);
    // The list takes all extra width; 260 and 520 pixels are only the starting split.
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({260, 520});
    outer->addWidget(splitter, 1);

    auto* findRow = new QHBoxLayout;
    findField_ = new QLineEdit;
    findField_->setPlaceholderText("Name to find in the list");
    findField_->setAccessibleName("Find text");
    findButton_ = new QPushButton("Find");
    findButton_->setAccessibleName("Find");
    findButton_->setAutoDefault(false);
    findResult_ = new CValueLabel("Find result");
    status_ = new CValueLabel("List status");
    findRow->addWidget(findField_, 1);
    findRow->addWidget(findButton_);
    findRow->addWidget(findResult_);
    findRow->addStretch();
    findRow->addWidget(status_);
    outer->addLayout(findRow);

    connect(findButton_, &QPushButton::clicked, this, &CResultView::onFind);
    connect(findField_, &QLineEdit::returnPressed, this, &CResultView::onFind);
    connect(treeView_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { onFolderSelected(current); });
    // When the shown folder's state is wholly checked or unchecked, every file row takes that
    // state; a partial state keeps the files' own marks and only repaints them.
    connect(treeModel_, &ResultTreeModel::checksChanged, this, [this](TreeItemId) {
        // A folder checked or unchecked as a whole takes its files' own marks with it.
        const TreeItemId shown = listModel_->folder();
        if (shown != kNoTreeItem && shownState() != CheckState::Partial)
            listModel_->setAllFilesChecked(shownState() == CheckState::Checked);
        else
            listModel_->refreshChecks();
    });
    // This acts as a toggle: a checked folder becomes unchecked, and a partial or unchecked one
    // becomes checked.
    connect(listModel_, &ResultListModel::folderCheckToggled, this, [this](TreeItemId item) {
        treeModel_->setChecked(item, session_.tree.checkState(item) != CheckState::Checked);
    });
    // Files picked one by one make their folder partly checked; none picked gives it back its
    // subfolders' state.
    connect(listModel_, &ResultListModel::filesPicked, this,
            [this](TreeItemId item, bool any) { treeModel_->setFilesPicked(item, any); });
    // A folder row moves the tree to that folder, expanding its parent; a file row is opened
    // through openRow.
    connect(listView_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        const ListRow* row = listModel_->rowAt(index.row());
        if (!row) return;
        if (row->isFolder) {
            const QModelIndex folder = treeModel_->indexOf(row->treeItem);
            treeView_->expand(folder.parent());
            treeView_->setCurrentIndex(folder);
            return;
        }
        openRow(index.row());
    });
}

std::vector<ListRow> CResultView::rowsOf(TreeItemId folder,
                                         std::optional<std::uint32_t> fileSystem) {
    // The reader is opened once and kept until the result changes; if opening fails, no rows are
    // returned and the next call tries again.
    if (!reader_) {
        auto opened = session_.openSelected();
        if (!opened) return {};
        reader_ = std::make_unique<SectorReader>(std::move(*opened));
    }
    return folderRows(session_, *reader_, folder, fileSystem);
}

CheckState CResultView::shownState() const {
    const TreeItemId shown = listModel_->folder();
    // A file system's root shown on its own has its state on that node of the tree model, not in
    // the session tree.
    if (shownFs_) return treeModel_->checkStateAt(treeModel_->fileSystemIndex(*shownFs_));
    return session_.tree.checkState(shown);
}

void CResultView::showResult() {
    // Kept marks and the reader belong to the old result, so they are dropped before the models
    // reload.
    checkedFiles_.clear();
    reader_.reset();
    shownFs_.reset();
    listModel_->clear();
    treeModel_->setFileSystemRoots(fileSystemRoots(session_));
    treeModel_->reload();
    const TreeItemId root = session_.tree.rootItem();
    // With no root item the list stays empty and no folder is selected.
    if (root == kNoTreeItem) return;
    const QModelIndex rootIndex = treeModel_->indexOf(root);
    treeView_->expand(rootIndex);
    treeView_->setCurrentIndex(rootIndex);
    // The list is filled directly rather than left to the current-index signal.
    onFolderSelected(rootIndex);
}

void CResultView::clearResult() {
    checkedFiles_.clear();
    listModel_->clear();
    treeModel_->detach();
    reader_.reset();
    shownFs_.reset();
    path_->clear();
    findResult_->clearValue();
}

// Returns false when the path is not in the tree; otherwise every ancestor is expanded so the
// folder can be seen.
bool CResultView::selectPath(const QString& path) {
    const TreeItemId item = session_.tree.findByPath(path.toStdString());
    if (item == kNoTreeItem) return false;
    const QModelIndex index = treeModel_->indexOf(item);
    for (QModelIndex up = index.parent(); up.isValid(); up = up.parent()) treeView_->expand(up);
    treeView_->setCurrentIndex(index);
    onFolderSelected(index);
    return true;
}

void CResultView::keepCheckedFiles() {
    const TreeItemId shown = listModel_->folder();
    if (shown == kNoTreeItem) return;
    std::vector<ListRow>& kept = checkedFiles_[shown];
    // Only the shown root directory's marks are replaced; the other file systems' stay.
    std::erase_if(kept, [this](const ListRow& r) { return !shownFs_ || r.fsKey == *shownFs_; });
    for (ListRow& r : listModel_->checkedFiles()) kept.push_back(std::move(r));
    // An empty entry is removed, so checkedFiles_ holds only folders with at least one marked
    // file.
    if (kept.empty()) checkedFiles_.erase(shown);
}

void CResultView::onFolderSelected(const QModelIndex& index) {
    const TreeItemId item = treeModel_->itemOf(index);
    const std::optional<std::uint32_t> fileSystem = treeModel_->fileSystemOf(index);
    // Selecting the folder and file system already shown does not rebuild the list.
    if (item == kNoTreeItem || (item == listModel_->folder() && fileSystem == shownFs_)) return;
    populate(item, fileSystem);
}

void CResultView::populate(TreeItemId folder, std::optional<std::uint32_t> fileSystem) {
    // The marks of the folder being left are saved before its rows are replaced.
    keepCheckedFiles();
    status_->setValue(kPopulating);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::vector<ListRow> rows = rowsOf(folder, fileSystem);
    // Marks given earlier to files of this folder come back with it.
    if (auto kept = checkedFiles_.find(folder); kept != checkedFiles_.end())
        for (ListRow& r : rows)
            for (const ListRow& k : kept->second)
                if (!r.isFolder && r.name == k.name && r.firstCluster == k.firstCluster &&
                    r.fsKey == k.fsKey)
                    r.checked = true;
    // shownFs_ is set before the rows go in, so shownState already reads the new folder's node
    // when the model reports changes.
    shownFs_ = fileSystem;
    listModel_->setRows(folder, std::move(rows));
    QApplication::restoreOverrideCursor();
    QString path = QString::fromStdString(session_.tree.pathOf(folder));
    // For a file system's root, the path field shows that node's display text rather than the
    // folder's path.
    if (fileSystem)
        path =
            treeModel_->data(treeModel_->fileSystemIndex(*fileSystem), Qt::DisplayRole).toString();
    path_->setText(path);
    findResult_->clearValue();
    status_->clearValue();
}

ResultSelection CResultView::selection() {
    // The shown folder's current marks are kept first, so they count in the selection.
    keepCheckedFiles();
    ResultSelection sel;
    const ResultTree& tree = session_.tree;
    for (TreeItemId it = tree.preorderNext(kNoTreeItem); it != kNoTreeItem;
         it = tree.preorderNext(it)) {
        // A partly checked folder whose own files were chosen is listed so its files are saved
        // without its subfolders.
        if (tree.checkState(it) == CheckState::Partial && tree.ownFilesChosen(it))
            sel.ownFilesOf.push_back(it);
        if (tree.checkState(it) != CheckState::Checked) continue;
        const TreeItemId parent = tree.parentOf(it);
        // Only the topmost checked folder is listed: with A and A/B both checked, only A goes into
        // the request, since saving A brings B with it.
        if (parent != kNoTreeItem && tree.checkState(parent) == CheckState::Checked) continue;
        sel.folders.push_back(it);
    }
    // A file system shown as a top item of its own and checked as a whole brings its root
    // directory's files (a checked "Root" brings every file system's through the save).
    std::vector<std::uint32_t> wholeRoots;
    const TreeItemId root = tree.rootItem();
    // These file-system roots are looked at only when the root is not checked as a whole.
    if (root != kNoTreeItem && tree.checkState(root) != CheckState::Checked)
        for (const FileSystemRoot& fs : treeModel_->fileSystemRoots()) {
            if (treeModel_->checkStateAt(treeModel_->fileSystemIndex(fs.fsKey)) !=
                CheckState::Checked)
                continue;
            wholeRoots.push_back(fs.fsKey);
            // Only the files of that root directory are added; its folders are covered by their
            // own check states.
            for (ListRow& r : rowsOf(root, fs.fsKey))
                if (!r.isFolder) sel.files.push_back(std::move(r));
        }
    for (const auto& [folder, files] : checkedFiles_) {
        // Files marked one by one are skipped when their folder is saved whole or has its own
        // files chosen already.
        if (tree.checkState(folder) == CheckState::Checked || tree.ownFilesChosen(folder)) continue;
        bool within = false;  // a checked ancestor saves them already
        for (TreeItemId up = tree.parentOf(folder); up != kNoTreeItem; up = tree.parentOf(up))
            if (tree.checkState(up) == CheckState::Checked) within = true;
        if (within) continue;
        // Files marked in the root are skipped for a file system whose whole root was added above,
        // so none is listed twice.
        for (const ListRow& r : files)
            if (folder != root ||
                std::find(wholeRoots.begin(), wholeRoots.end(), r.fsKey) == wholeRoots.end())
                sel.files.push_back(r);
    }
    return sel;
}

void CResultView::onFind() {
    findResult_->setValue(listModel_->find(findField_->text()));
}

bool CResultView::openRow(int row) {
    const ListRow* r = listModel_->rowAt(row);
    if (!r || r->isFolder) return false;
    // The temporary folder is made on first use and made again if it stopped being valid; if it
    // still cannot be made, nothing opens.
    if (!openFolder_ || !openFolder_->isValid()) openFolder_ = std::make_unique<QTemporaryDir>();
    if (!openFolder_->isValid()) return false;
    // One file, saved by the core's save into a fresh subfolder so names never collide.
    const QString folder = openFolder_->filePath(QString::number(++openedFiles_));
    ListRow one = *r;
    // A row that lacks its folder's tree item takes the folder the list shows.
    if (one.treeItem == kNoTreeItem) one.treeItem = listModel_->folder();
    SaveRequest request;
    request.destination = folder.toStdString();
    request.files.push_back(one);
    JobReporter quiet;
    NonInteractiveDecisions decisions;
    // The job reports to a reporter that shows nothing, and its decisions come from
    // NonInteractiveDecisions instead of a dialog.
    JobContext job = session_.makeJob(quiet, decisions);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    auto saved = saveSelection(session_, request, job);
    QApplication::restoreOverrideCursor();
    // Anything other than exactly one saved file counts as failure.
    if (!saved || saved->counters.filesSaved != 1) return false;
    // The save recreates the folder path below the fresh folder, with names made safe.
    QDirIterator files(folder, QDir::Files, QDirIterator::Subdirectories);
    if (!files.hasNext()) return false;
    // The first file found below the fresh subfolder is the one just saved, because nothing else
    // is written there.
    const QString file = files.next();
    return opener_(QUrl::fromLocalFile(file));
}

}  // namespace pellorin::gui
