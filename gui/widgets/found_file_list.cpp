// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/found_file_list.h"

#include <QApplication>
#include <QFileInfo>
#include <QHeaderView>
#include <QMimeDatabase>
#include <QStyle>

#include "disk/format_size.h"

namespace pellorin::gui {

// When the list already holds kMaxRows (2000), it is reset first. The 2001st file then becomes row
// 0, and true tells the caller to say so.
bool FoundFileModel::add(FoundFileRow row) {
    bool cleared = false;
    if (rows_.size() >= kMaxRows) {
        clear();
        cleared = true;
    }
    const int at = static_cast<int>(rows_.size());
    // Rows are appended one at a time under the invalid root index, so views only add a row and do
    // not reset.
    beginInsertRows({}, at, at);
    rows_.push_back(std::move(row));
    endInsertRows();
    return cleared;
}

void FoundFileModel::clear() {
    beginResetModel();
    rows_.clear();
    endResetModel();
}

// The model is flat: no item has children.
int FoundFileModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int FoundFileModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant FoundFileModel::data(const QModelIndex& index, int role) const {
    // A row past the end gives no data.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const FoundFileRow& r = rows_[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
            case Name:
                return r.name;
            case Type:
                return r.type;
            case Size:
                return QString::fromStdString(FormatSize(r.bytes));
            case StartSector:
                return QString::number(r.startSector);
            default:
                return {};
        }
    }
    // Size and start sector are right-aligned so that their digits line up.
    if (role == Qt::TextAlignmentRole && (index.column() == Size || index.column() == StartSector))
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    if (role == Qt::DecorationRole && index.column() == Name) {
        // A file with a note gets the theme's warning icon, or the style's when the theme has
        // none, in place of its type icon.
        if (!r.note.isEmpty()) {
            const QIcon warning = QIcon::fromTheme("dialog-warning");
            return warning.isNull()
                       ? QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning)
                       : warning;
        }
        // One-entry cache keyed by type. Consecutive rows of the same type reuse the icon, and the
        // lookup matches only the name's extension.
        if (r.type != iconExtension_) {
            const QMimeType mime =
                QMimeDatabase().mimeTypeForFile(r.name, QMimeDatabase::MatchExtension);
            icon_ = QIcon::fromTheme(mime.iconName());
            if (icon_.isNull()) icon_ = QIcon::fromTheme(mime.genericIconName());
            if (icon_.isNull()) icon_ = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
            iconExtension_ = r.type;
        }
        return icon_;
    }
    // The note, when present, follows the path on a second line.
    if (role == Qt::ToolTipRole) return r.note.isEmpty() ? r.path : r.path + "\n" + r.note;
    // Empty without a note, so CellAccessible falls back to the tooltip's path.
    if (role == Qt::AccessibleDescriptionRole) return r.note;
    return {};
}

QVariant FoundFileModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
        case Name:
            return tr("Name");
        case Type:
            return tr("Type");
        case Size:
            return tr("Size");
        case StartSector:
            return tr("Start Sector");
        default:
            return {};
    }
}

CFoundFileList::CFoundFileList(QWidget* parent)
    : QTableView(parent), model_(new FoundFileModel(this)), opener_(desktopOpener()) {
    setObjectName("CFoundFileList");
    setAccessibleName("Found files");
    setModel(model_);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    verticalHeader()->hide();
    horizontalHeader()->setSectionResizeMode(FoundFileModel::Name, QHeaderView::Stretch);
    horizontalHeader()->setSectionResizeMode(FoundFileModel::Type, QHeaderView::ResizeToContents);
    horizontalHeader()->setDefaultSectionSize(110);
    // A file that no longer exists raises missingFile and is not opened. An empty opener opens
    // nothing.
    connect(this, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (!index.isValid()) return;
        const QString path = model_->row(index.row()).path;
        if (!QFileInfo::exists(path)) {
            emit missingFile(path);
            return;
        }
        if (opener_) opener_(QUrl::fromLocalFile(path));
    });
}

void CFoundFileList::addFile(FoundFileRow row) {
    if (model_->add(std::move(row))) emit cleared(kClearingFilesTitle, kClearingFilesText);
    // Every tenth row the list follows the newest.
    if (model_->rowCount() % 10 == 0) scrollToBottom();
}

}  // namespace pellorin::gui
