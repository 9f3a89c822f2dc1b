// SPDX-License-Identifier: GPL-3.0-or-later
#include "results/result_list_model.h"

#include <QApplication>
#include <QBrush>
#include <QColor>
#include <QFont>
#include <QStringList>
#include <QStyle>

#include <algorithm>
#include <numeric>

#include "save/listing.h"

namespace pellorin::gui {

namespace {

// Case-folded text makes the name, type and time columns sort without regard to case.
QString lowerKey(const std::string& s) {
    return QString::fromStdString(s).toCaseFolded();
}

}  // namespace

ResultListModel::ResultListModel(ResultTree& tree, QObject* parent)
    : QAbstractTableModel(parent), tree_(tree) {
    folderIcon_ =
        QIcon::fromTheme("folder", QApplication::style()->standardIcon(QStyle::SP_DirIcon));
}

// Resets the view order to identity, so shown row i is rows_[i]. It also clears the highlights and
// the remembered Find text for the new folder.
void ResultListModel::setRows(TreeItemId folder, std::vector<ListRow> rows) {
    beginResetModel();
    folder_ = folder;
    rows_ = std::move(rows);
    order_.resize(rows_.size());
    std::iota(order_.begin(), order_.end(), 0);
    highlight_.assign(rows_.size(), 0);
    lastFind_.clear();
    endResetModel();
}

void ResultListModel::clear() {
    setRows(kNoTreeItem, {});
}

// Shown rows map to rows_ through order_, so sorting never moves the stored rows; a row outside
// the list gives null.
const ListRow* ResultListModel::rowAt(int row) const {
    if (row < 0 || row >= static_cast<int>(order_.size())) return nullptr;
    return &rows_[static_cast<std::size_t>(order_[static_cast<std::size_t>(row)])];
}

// True when the folder is checked whole or its own files are chosen; in either case every file row
// shows as checked whatever its own flag says.
bool ResultListModel::folderChecked() const {
    return folder_ != kNoTreeItem &&
           (tree_.checkState(folder_) == CheckState::Checked || tree_.ownFilesChosen(folder_));
}

// Returns nothing when the folder itself is chosen. A row without a tree item gets the shown
// folder, so the caller knows where the row came from.
std::vector<ListRow> ResultListModel::checkedFiles() const {
    std::vector<ListRow> out;
    if (folderChecked()) return out;  // the folder's own selection saves them
    for (const ListRow& r : rows_)
        if (!r.isFolder && r.checked) {
            out.push_back(r);
            if (out.back().treeItem == kNoTreeItem) out.back().treeItem = folder_;
        }
    return out;
}

void ResultListModel::setAllFilesChecked(bool checked) {
    for (ListRow& r : rows_)
        if (!r.isFolder) r.checked = checked;
    refreshChecks();
}

// Only the check marks of the name column are refreshed, across all shown rows.
void ResultListModel::refreshChecks() {
    if (rows_.empty()) return;
    emit dataChanged(index(0, kName), index(rowCountShown() - 1, kName), {Qt::CheckStateRole});
}

// Matches index rows_ rather than the shown order, which is why highlighted() maps through order_.
// Any match beyond the row count is ignored, and blank text clears the remembered search.
QString ResultListModel::find(const QString& text) {
    const bool again = !lastFind_.isEmpty() && text == lastFind_;
    if (again) std::fill(highlight_.begin(), highlight_.end(), 0);
    const FindResult found = findItems(rows_, text.toStdString());
    std::fill(highlight_.begin(), highlight_.end(), 0);
    for (std::size_t i : found.matches)
        if (i < highlight_.size()) highlight_[i] = 1;
    lastFind_ = text.trimmed().isEmpty() ? QString() : text;
    if (!rows_.empty())
        emit dataChanged(index(0, 0), index(rowCountShown() - 1, kColumnCount - 1),
                         {Qt::BackgroundRole});
    return QString::fromStdString(found.message);
}

bool ResultListModel::highlighted(int row) const {
    if (row < 0 || row >= rowCountShown()) return false;
    return highlight_[static_cast<std::size_t>(order_[static_cast<std::size_t>(row)])] != 0;
}

int ResultListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rowCountShown();
}

int ResultListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

// Icons are cached by MIME type name and matched by extension only, so no file content is read.
// The fallback runs from the type's icon to its generic icon, then the theme's generic text icon,
// and finally the style's file icon.
QIcon ResultListModel::iconFor(const ListRow& row) const {
    if (row.isFolder) return folderIcon_;
    // The desktop's icon for the name's type, looked up once per type.
    const QMimeType type =
        mime_.mimeTypeForFile(QString::fromStdString(row.name), QMimeDatabase::MatchExtension);
    auto cached = icons_.constFind(type.name());
    if (cached != icons_.constEnd()) return *cached;
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull())
        icon = QIcon::fromTheme("text-x-generic",
                                QApplication::style()->standardIcon(QStyle::SP_FileIcon));
    icons_.insert(type.name(), icon);
    return icon;
}

QVariant ResultListModel::data(const QModelIndex& index, int role) const {
    const ListRow* r = rowAt(index.row());
    if (!r) return {};
    const int column = index.column();
    switch (role) {
        case Qt::DisplayRole:
            switch (column) {
                case kName:
                    return QString::fromStdString(r->name);
                case kType:
                    return QString::fromStdString(r->type);
                case kSize:
                    // A folder's size always shows as "0".
                    return r->isFolder ? QStringLiteral("0") : QString::number(r->size);
                case kDate:
                    return QString::fromStdString(r->date);
                case kTime:
                    return QString::fromStdString(r->time);
                default:
                    return {};
            }
        // The deleted and past-end notes are added to the name, so screen readers receive what the
        // color and the warning icon show.
        case Qt::AccessibleTextRole:
            if (column == kName)
                return QString::fromStdString(r->name) + (r->deleted ? " (deleted)" : "") +
                       (r->pastMediumEnd ? tr(" (cannot be saved whole)") : QString());
            return data(index, Qt::DisplayRole);
        case Qt::DecorationRole:
            if (column != kName) return {};
            if (r->pastMediumEnd)
                return QIcon::fromTheme("dialog-warning", QApplication::style()->standardIcon(
                                                              QStyle::SP_MessageBoxWarning));
            return iconFor(*r);
        case Qt::CheckStateRole:
            if (column != kName) return {};
            // A folder row mirrors the tree's check state, so the list and the tree always agree.
            if (r->isFolder) {
                switch (tree_.checkState(r->treeItem)) {
                    case CheckState::Checked:
                        return Qt::Checked;
                    case CheckState::Partial:
                        return Qt::PartiallyChecked;
                    case CheckState::Unchecked:
                        return Qt::Unchecked;
                }
            }
            return (folderChecked() || r->checked) ? Qt::Checked : Qt::Unchecked;
        case Qt::TextAlignmentRole:
            if (column == kSize) return int(Qt::AlignRight | Qt::AlignVCenter);
            return {};
        case Qt::ForegroundRole:
            if (r->deleted) return QBrush(QColor(0xb0, 0x30, 0x30));
            return {};
        case Qt::FontRole:
            if (r->deleted) {
                QFont f;
                f.setItalic(true);
                return f;
            }
            return {};
        case Qt::BackgroundRole:
            if (highlighted(index.row())) return QBrush(QColor(0xff, 0xe8, 0x80));
            return {};
        case Qt::ToolTipRole: {
            QStringList tips;
            if (r->deleted) tips << (r->isFolder ? tr("Deleted folder") : tr("Deleted file"));
            if (r->pastMediumEnd) tips << tr(kPastMediumEndNote);
            if (tips.isEmpty()) return {};
            return tips.join('\n');
        }
        default:
            return {};
    }
}

// A folder's check mark is not stored here; the toggle is passed to the tree owner, and the marks
// are redrawn from the tree's state.
bool ResultListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole || index.column() != kName) return false;
    const int shown = index.row();
    if (shown < 0 || shown >= rowCountShown()) return false;
    ListRow& r = rows_[static_cast<std::size_t>(order_[static_cast<std::size_t>(shown)])];
    if (r.isFolder) {
        emit folderCheckToggled(r.treeItem);
        refreshChecks();
        return true;
    }
    const bool check = value.toInt() == Qt::Checked;
    // When the folder is chosen whole, checking a file changes nothing. Unchecking one first marks
    // every file checked one by one and then clears that file: in a folder of 5 files, 4 stay
    // picked singly.
    if (folderChecked()) {
        if (check) return true;
        // Clearing one file of a folder chosen whole: its other files are picked one by one.
        for (ListRow& other : rows_)
            if (!other.isFolder) other.checked = true;
    }
    r.checked = check;
    const bool any = std::any_of(rows_.begin(), rows_.end(),
                                 [](const ListRow& x) { return !x.isFolder && x.checked; });
    // filesPicked reports whether any file of the folder is still checked, so the owner can update
    // the folder's state.
    emit filesPicked(folder_, any);
    refreshChecks();
    return true;
}

Qt::ItemFlags ResultListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == kName) f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant ResultListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const char* const kTitles[] = {QT_TR_NOOP("Name"), QT_TR_NOOP("Type"),
                                          QT_TR_NOOP("Size"), QT_TR_NOOP("Date"),
                                          QT_TR_NOOP("Time")};
    if (section < 0 || section >= kColumnCount) return {};
    return tr(kTitles[section]);
}

// Only order_ is permuted. rows_, highlight_ and the check flags keep their indices, and
// persistent indexes are moved from each row's old shown position to its new one.
void ResultListModel::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= kColumnCount) return;
    emit layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    std::vector<int> rowsBefore;
    for (const QModelIndex& i : before)
        rowsBefore.push_back(order_[static_cast<std::size_t>(i.row())]);

    // Keys once per row, not once per comparison.
    const std::size_t n = rows_.size();
    std::vector<QString> text;
    std::vector<std::uint64_t> number;
    if (column == kSize || column == kDate) {
        number.resize(n);
        // The date key packs a FAT date word above its time word, so dates compare first: date 3
        // with time 5 gives (3 << 32) | 5. An NTFS stamp is used as it is.
        for (std::size_t i = 0; i < n; ++i)
            number[i] = column == kSize ? rows_[i].size
                        // NTFS keeps one 64-bit stamp; FAT a date word and a time word
                        : rows_[i].kind == FsKind::Ntfs
                            ? rows_[i].dateWord
                            : (rows_[i].dateWord << 32) | (rows_[i].timeWord & 0xFFFFFFFFu);
    } else {
        text.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            const ListRow& r = rows_[i];
            // The time column sorts as text, unlike date and size.
            text[i] = lowerKey(column == kName ? r.name : column == kType ? r.type : r.time);
        }
    }
    const bool ascending = order == Qt::AscendingOrder;
    // A stable sort keeps rows with equal keys in their previous order, so sorting by one column
    // after another keeps the earlier order within ties.
    std::stable_sort(order_.begin(), order_.end(), [&](int a, int b) {
        const ListRow& ra = rows_[static_cast<std::size_t>(a)];
        const ListRow& rb = rows_[static_cast<std::size_t>(b)];
        // Folders come before files in both ascending and descending order.
        if (ra.isFolder != rb.isFolder) return ra.isFolder;  // folders first either way
        const auto ia = static_cast<std::size_t>(a), ib = static_cast<std::size_t>(b);
        if (!number.empty()) return ascending ? number[ia] < number[ib] : number[ib] < number[ia];
        const int c = text[ia].compare(text[ib]);
        return ascending ? c < 0 : c > 0;
    });

    // position is the inverse of order_: it gives the new shown row of each stored row, and the
    // persistent indexes are remapped with it.
    std::vector<int> position(n);
    for (std::size_t shown = 0; shown < n; ++shown)
        position[static_cast<std::size_t>(order_[shown])] = static_cast<int>(shown);
    QModelIndexList after;
    for (std::size_t k = 0; k < rowsBefore.size(); ++k)
        after.push_back(
            index(position[static_cast<std::size_t>(rowsBefore[k])], before[k].column()));
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

}  // namespace pellorin::gui
