// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/accessible_choices.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTableView>
#include <QTreeView>
#include <QWindow>

#include <memory>
#include <vector>

namespace pellorin::gui {

namespace {

// Puts `iface` in Qt's cache in place of the interface Qt made for its widget (Qt makes one as
// soon as the widget is named while assistive tools listen).
void replaceInterface(QWidget* widget, QAccessibleInterface* iface) {
    // Qt's cache may already hold an interface for the widget, so that one is deleted by its id
    // first. The new one is then registered, and the cache owns it from then on.
    if (QAccessibleInterface* old = QAccessible::queryAccessibleInterface(widget))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(old));
    QAccessible::registerAccessibleInterface(iface);
}

// Moves a rect from `on`'s coordinates to screen coordinates by shifting its top-left corner. For
// example, (10,20 50×16) on a viewport whose origin is at screen (300,400) becomes (310,420
// 50×16). A missing widget or an empty rect gives an empty rect.
QRect globalRect(QWidget* on, const QRect& local) {
    if (!on || local.isEmpty()) return {};
    return QRect(on->mapToGlobal(local.topLeft()), local.size());
}

// ---- item views -------------------------------------------------------------------------

class CellAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
  public:
    // The view is held by a QPointer and the item by a persistent index. A destroyed view or a
    // removed item therefore makes the cell invalid, and a row that moves keeps its cell.
    CellAccessible(QAbstractItemView* view, const QModelIndex& index)
        : view_(view), index_(index) {}

    bool isValid() const override { return view_ && index_.isValid(); }
    // A cell has no QObject. ItemViewAccessible::indexOfChild relies on this to tell its cells
    // from other interfaces.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    // After exposeCheckMarks this is the ItemViewAccessible that created the cell.
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(view_.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override {}
    // Matches the Tree or Table role that ItemViewAccessible gives the view.
    QAccessible::Role role() const override {
        return qobject_cast<QTreeView*>(view_.data()) ? QAccessible::TreeItem : QAccessible::Cell;
    }

    // Name prefers the model's spoken text and falls back to the shown text. Description prefers
    // the accessible description and falls back to the tooltip. For FoundFileModel, a row without
    // a note has an empty description, so its path from the tooltip is read instead.
    QString text(QAccessible::Text t) const override {
        if (!isValid()) return {};
        switch (t) {
            case QAccessible::Name: {
                const QString spoken = index_.data(Qt::AccessibleTextRole).toString();
                return spoken.isEmpty() ? index_.data(Qt::DisplayRole).toString() : spoken;
            }
            case QAccessible::Description: {
                const QString told = index_.data(Qt::AccessibleDescriptionRole).toString();
                return told.isEmpty() ? index_.data(Qt::ToolTipRole).toString() : told;
            }
            default:
                return {};
        }
    }

    // visualRect is in viewport coordinates, so it is mapped from the viewport and not from the
    // view.
    QRect rect() const override {
        if (!isValid()) return {};
        return globalRect(view_->viewport(), view_->visualRect(index_));
    }

    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        const Qt::ItemFlags flags = index_.flags();
        s.disabled = !(flags & Qt::ItemIsEnabled);
        // A cell that is scrolled out of the viewport is reported offscreen but keeps its other
        // states.
        if (!view_->viewport()->rect().intersects(view_->visualRect(index_))) s.offscreen = true;
        // Only selectable items are selectable or focusable. The view's selection mode decides
        // whether tools offer multi or extended selection.
        if (flags & Qt::ItemIsSelectable) {
            s.selectable = true;
            s.focusable = true;
            s.selected = view_->selectionModel() && view_->selectionModel()->isSelected(index_);
            s.multiSelectable = view_->selectionMode() == QAbstractItemView::MultiSelection;
            s.extSelectable = view_->selectionMode() == QAbstractItemView::ExtendedSelection;
        }
        // Focused needs both conditions: the cell is the current index and the view itself has
        // keyboard focus.
        s.focused = view_->currentIndex() == index_ && view_->hasFocus();
        // Expand state is given only for column 0 of a tree, for items that have children.
        if (auto* tree = qobject_cast<QTreeView*>(view_.data());
            tree && index_.column() == 0 && index_.model()->hasChildren(index_)) {
            s.expandable = true;
            s.expanded = tree->isExpanded(index_);
            s.collapsed = !s.expanded;
        }
        if (checkable()) {
            s.checkable = true;
            const auto mark = index_.data(Qt::CheckStateRole).value<Qt::CheckState>();
            s.checked = mark == Qt::Checked;
            s.checkStateMixed = mark == Qt::PartiallyChecked;
        }
        return s;
    }

    // Only the action interface is offered. Every other interface type gets null.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    // Actions are listed only while they can run. A checkable, selectable cell gives Toggle then
    // SetFocus; an unselectable, uncheckable one gives an empty list.
    QStringList actionNames() const override {
        QStringList names;
        if (!isValid()) return names;
        if (checkable()) names << toggleAction();
        if (index_.flags() & Qt::ItemIsSelectable) names << setFocusAction();
        return names;
    }

    // Each action checks its condition again, so a name that actionNames would not list does
    // nothing.
    void doAction(const QString& name) override {
        if (!isValid()) return;
        if (name == toggleAction() && checkable()) {
            // The models take any new mark as a click: a checked item is unchecked, a partly
            // checked or unchecked one checked.
            const bool checked =
                index_.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked;
            // The write goes through the view's model, so the model's setData decides whether the
            // mark changes. Tools hear of it through dataChanged and announceMarks.
            view_->model()->setData(index_, checked ? Qt::Unchecked : Qt::Checked,
                                    Qt::CheckStateRole);
        } else if (name == setFocusAction() && (index_.flags() & Qt::ItemIsSelectable)) {
            // Unless the selection mode is NoSelection, QAbstractItemView::setCurrentIndex also
            // selects the item.
            view_->setCurrentIndex(index_);
        }
    }

    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    const QPersistentModelIndex& index() const { return index_; }

  private:
    // Both are needed: the checkable flag and a check-state value. A flagged item whose model
    // returns no CheckStateRole data is not shown as checkable.
    bool checkable() const {
        return (index_.flags() & Qt::ItemIsUserCheckable) &&
               index_.data(Qt::CheckStateRole).isValid();
    }

    QPointer<QAbstractItemView> view_;
    QPersistentModelIndex index_;
};

// The view is exposed as a flat grid of cells in shown-row order. The row list is built lazily and
// marked stale from model and tree signals. Cell interfaces are made on demand and kept in cells_
// so that the same item always gives the same interface.
class ItemViewAccessible : public QAccessibleWidget {
  public:
    explicit ItemViewAccessible(QAbstractItemView* view)
        : QAccessibleWidget(
              view, qobject_cast<QTreeView*>(view) ? QAccessible::Tree : QAccessible::Table),
          watch_(std::make_unique<QObject>()) {
        // Only the model the view holds now is watched, which is why exposeCheckMarks is to be
        // called after setModel.
        QAbstractItemModel* model = view->model();
        QObject* w = watch_.get();
        // Before a change, and for changes that do not move items, the row list is only marked
        // stale. It is rebuilt on the next rows() call.
        auto rowsMoved = [this] { rowsValid_ = false; };
        // After rows have changed, the persistent keys may point elsewhere, so the cell table is
        // also rehashed.
        auto itemsMoved = [this] {
            rowsValid_ = false;
            rekeyCells();
        };
        QObject::connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, w, rowsMoved);
        QObject::connect(model, &QAbstractItemModel::layoutAboutToBeChanged, w, rowsMoved);
        QObject::connect(model, &QAbstractItemModel::rowsInserted, w, itemsMoved);
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, w, itemsMoved);
        QObject::connect(model, &QAbstractItemModel::rowsMoved, w, itemsMoved);
        QObject::connect(model, &QAbstractItemModel::layoutChanged, w, itemsMoved);
        // Persistent indexes become invalid in a reset, so every cell is dropped while the old
        // items still exist.
        QObject::connect(model, &QAbstractItemModel::modelAboutToBeReset, w, [this] {
            rowsValid_ = false;
            dropCells();
        });
        QObject::connect(model, &QAbstractItemModel::modelReset, w, rowsMoved);
        // Only check-state changes are announced. announceMarks filters out the rest.
        QObject::connect(model, &QAbstractItemModel::dataChanged, w,
                         [this](const QModelIndex& from, const QModelIndex& to,
                                const QList<int>& roles) { announceMarks(from, to, roles); });
        // Opening or closing a folder changes which rows are shown but emits no model signal.
        if (auto* tree = qobject_cast<QTreeView*>(view)) {
            QObject::connect(tree, &QTreeView::expanded, w, rowsMoved);
            QObject::connect(tree, &QTreeView::collapsed, w, rowsMoved);
        }
    }

    // Each cell interface this created is deleted with it.
    ~ItemViewAccessible() override { dropCells(); }

    int childCount() const override {
        const QAbstractItemView* v = view();
        if (!v || !v->model()) return 0;
        // The count is shown rows times columns: 3 shown rows of 4 columns give 12 children.
        return static_cast<int>(rows().size()) * columns();
    }

    // Children are numbered row by row. With 4 columns, i = 9 gives shown row 2, column 1.
    // sibling() keeps the row's parent, so rows inside tree folders resolve too.
    QAccessibleInterface* child(int i) const override {
        const int width = columns();
        if (i < 0 || width == 0) return nullptr;
        const auto& shown = rows();
        const auto row = static_cast<std::size_t>(i / width);
        if (row >= shown.size()) return nullptr;
        return cellFor(shown[row].sibling(shown[row].row(), i % width));
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        // An interface with a QObject is never one of the cells.
        if (!child || child->object()) return -1;
        for (auto it = cells_.cbegin(); it != cells_.cend(); ++it) {
            // The search is linear over the created cells, then over the shown rows; it is the
            // inverse of child(). A cell whose row is not shown, such as one inside a closed
            // folder, gives -1.
            if (QAccessible::accessibleInterface(it.value()) != child) continue;
            const QModelIndex index = it.key();
            const auto& shown = rows();
            for (std::size_t r = 0; r < shown.size(); ++r)
                if (shown[r].row() == index.row() && shown[r].parent() == index.parent())
                    return static_cast<int>(r) * columns() + index.column();
            return -1;
        }
        return -1;
    }

    QAccessibleInterface* childAt(int x, int y) const override {
        QAbstractItemView* v = view();
        if (!v) return nullptr;
        // The screen point is mapped into viewport coordinates, where indexAt works. The cell
        // interface is made if it does not exist yet.
        const QModelIndex index = v->indexAt(v->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? cellFor(index) : nullptr;
    }

    QAccessibleInterface* focusChild() const override {
        QAbstractItemView* v = view();
        // The cell is reported only while the view has focus, matching the focused state in
        // CellAccessible::state.
        if (!v || !v->hasFocus() || !v->currentIndex().isValid()) return nullptr;
        return cellFor(v->currentIndex());
    }

  private:
    QAbstractItemView* view() const { return qobject_cast<QAbstractItemView*>(widget()); }

    int columns() const {
        const QAbstractItemView* v = view();
        // Columns are counted under the root index, so a view rooted below the top shows that
        // level's columns.
        return v && v->model() ? v->model()->columnCount(v->rootIndex()) : 0;
    }

    // The first cell of every shown row, top to bottom; made again after rows came or went or
    // a folder was opened or closed (plain indexes: a tree may show tens of thousands of rows).
    const std::vector<QModelIndex>& rows() const {
        // The cached list holds plain indexes. It stays in use until a signal clears rowsValid_.
        if (rowsValid_) return rows_;
        rows_.clear();
        // Set before the list is built, so a missing view or model leaves a valid empty list and
        // not a rebuild on every call.
        rowsValid_ = true;
        QAbstractItemView* v = view();
        if (!v || !v->model()) return rows_;
        const QModelIndex root = v->rootIndex();
        if (auto* tree = qobject_cast<QTreeView*>(v)) {
            // indexBelow walks the tree as drawn. It enters only expanded folders and ends with an
            // invalid index after the last shown row.
            for (QModelIndex i = v->model()->index(0, 0, root); i.isValid();
                 i = tree->indexBelow(i))
                rows_.emplace_back(i);
        } else {
            // For views that are not tables, such as lists, every row under the root counts as
            // shown.
            const auto* table = qobject_cast<QTableView*>(v);
            for (int r = 0; r < v->model()->rowCount(root); ++r)
                if (!table || !table->isRowHidden(r))
                    rows_.emplace_back(v->model()->index(r, 0, root));
        }
        return rows_;
    }

    QAccessibleInterface* cellFor(const QModelIndex& index) const {
        if (!index.isValid()) return nullptr;
        // The persistent key follows the item. A later lookup for the same item finds the same
        // registered interface, even after rows above it came or went.
        const QPersistentModelIndex key(index);
        if (auto found = cells_.constFind(key); found != cells_.cend())
            return QAccessible::accessibleInterface(found.value());
        auto* cell = new CellAccessible(view(), index);
        // The cache owns the cell once it is registered. Only its id is stored, and the pointer is
        // read back through the id.
        cells_.insert(key, QAccessible::registerAccessibleInterface(cell));
        return cell;
    }

    void dropCells() {
        // Each registered cell is deleted and the table emptied, so no stale id is looked up
        // later.
        for (QAccessible::Id id : std::as_const(cells_)) QAccessible::deleteAccessibleInterface(id);
        cells_.clear();
    }

    // Rows came, went or were sorted: a persistent index follows its item, so its hash changes
    // and the table is filled again; the cells of items that are gone are dropped.
    void rekeyCells() {
        QHash<QPersistentModelIndex, QAccessible::Id> kept;
        for (auto it = cells_.cbegin(); it != cells_.cend(); ++it) {
            // Keys whose items were removed are invalid. Their interfaces are deleted, and the
            // other keys are inserted again under their new hash.
            if (it.key().isValid())
                kept.insert(it.key(), it.value());
            else
                QAccessible::deleteAccessibleInterface(it.value());
        }
        cells_ = std::move(kept);
    }

    // Tells listening tools which shown marks changed.
    void announceMarks(const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
        // Nothing is sent while no tool listens. An empty roles list means every role may have
        // changed, so it is also announced.
        if (!QAccessible::isActive() || (!roles.isEmpty() && !roles.contains(Qt::CheckStateRole)))
            return;
        QAccessible::State changed;
        // The flags name which states changed, not their new values. Tools read those from the
        // cell's state().
        changed.checked = true;
        changed.checkStateMixed = true;
        for (auto it = cells_.cbegin(); it != cells_.cend(); ++it) {
            const QModelIndex& at = it.key();
            // Only cells already created inside the changed block under the same parent are
            // announced. Items no tool has asked for have no interface to notify.
            if (at.parent() != from.parent() || at.row() < from.row() || at.row() > to.row() ||
                at.column() < from.column() || at.column() > to.column())
                continue;
            QAccessibleStateChangeEvent event(QAccessible::accessibleInterface(it.value()),
                                              changed);
            QAccessible::updateAccessibility(&event);
        }
    }

    std::unique_ptr<QObject> watch_;  // holds the model connections for this interface's life
    // Filled by rows(), which is const, so the list, its flag and the cell table are mutable.
    mutable std::vector<QModelIndex> rows_;
    mutable bool rowsValid_ = false;
    mutable QHash<QPersistentModelIndex, QAccessible::Id> cells_;
};

// ---- combo boxes ------------------------------------------------------------------------

class EntryAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
  public:
    // The row number is fixed at creation. The entry stands for whatever item is at that position
    // in the combo box.
    EntryAccessible(QComboBox* combo, int row) : combo_(combo), row_(row) {}

    // An entry past the end after items are removed reports invalid. It becomes valid again if the
    // count grows back.
    bool isValid() const override { return combo_ && row_ < combo_->count(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return combo_ ? combo_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(combo_.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override {}
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QString text(QAccessible::Text t) const override {
        return isValid() && t == QAccessible::Name ? combo_->itemText(row_) : QString();
    }
    // Entries give no screen area.
    QRect rect() const override { return {}; }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.selectable = true;
        s.selected = combo_->currentIndex() == row_;
        // Entries are invisible while the pop-up list is closed.
        s.invisible = !combo_->view()->isVisible();
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        // As a pick in the pop-up list: activated() as well as the change of entry.
        if (name != pressAction() || !isValid()) return;
        // The pop-up is closed first, as after a mouse pick. setCurrentIndex emits
        // currentIndexChanged only when the row differs, but activated is emitted every time.
        combo_->hidePopup();
        combo_->setCurrentIndex(row_);
        emit combo_->activated(row_);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

  private:
    QPointer<QComboBox> combo_;
    int row_;
};

// Reports the combo box by its name with the current text as its description. It hands out one
// EntryAccessible per item, made on demand and kept in entries_.
class ComboAccessible : public QAccessibleWidget {
  public:
    explicit ComboAccessible(QComboBox* combo)
        : QAccessibleWidget(combo, QAccessible::ComboBox), watch_(std::make_unique<QObject>()) {
        // The description follows the current text, so a change is announced. Every entry made so
        // far then gets a selection-changed event, not only the old and new one.
        QObject::connect(combo, &QComboBox::currentIndexChanged, watch_.get(), [this] {
            if (!QAccessible::isActive()) return;
            QAccessibleEvent described(this, QAccessible::DescriptionChanged);
            QAccessible::updateAccessibility(&described);
            QAccessible::State changed;
            changed.selected = true;
            for (QAccessible::Id id : entries_) {
                QAccessibleStateChangeEvent event(QAccessible::accessibleInterface(id), changed);
                QAccessible::updateAccessibility(&event);
            }
        });
    }
    // Each entry this registered is deleted with it.
    ~ComboAccessible() override {
        for (QAccessible::Id id : entries_) QAccessible::deleteAccessibleInterface(id);
    }

    QString text(QAccessible::Text t) const override {
        QComboBox* c = combo();
        switch (t) {
            case QAccessible::Name:
                // With accessible name "Mode" and current item "Fast", Name is "Mode" and
                // Description and Value are "Fast". Without a name, Name is "Fast" too.
                return c->accessibleName().isEmpty() ? c->currentText() : c->accessibleName();
            case QAccessible::Description:
            case QAccessible::Value:
                return c->currentText();
            default:
                return QAccessibleWidget::text(t);
        }
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        // The expand state follows whether the pop-up list is visible.
        s.expanded = combo()->view()->isVisible();
        s.collapsed = !s.expanded;
        return s;
    }

    int childCount() const override { return combo()->count(); }
    QAccessibleInterface* child(int i) const override {
        if (i < 0 || i >= combo()->count()) return nullptr;
        // Entries are made in order up to i. A first call of child(2) creates entries 0, 1 and 2,
        // each with its own position as its row.
        while (entries_.size() <= static_cast<std::size_t>(i))
            entries_.push_back(QAccessible::registerAccessibleInterface(
                new EntryAccessible(combo(), static_cast<int>(entries_.size()))));
        return QAccessible::accessibleInterface(entries_[static_cast<std::size_t>(i)]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (std::size_t i = 0; i < entries_.size(); ++i)
            if (QAccessible::accessibleInterface(entries_[i]) == child) return static_cast<int>(i);
        return -1;
    }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QStringList actionNames() const override { return {showMenuAction()}; }
    void doAction(const QString& name) override {
        if (name == showMenuAction()) combo()->showPopup();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

  private:
    // The widget passed to the constructor is always a QComboBox, so the cast holds.
    QComboBox* combo() const { return static_cast<QComboBox*>(widget()); }

    std::unique_ptr<QObject> watch_;
    mutable std::vector<QAccessible::Id> entries_;
};

}  // namespace

void exposeCheckMarks(QAbstractItemView* view) {
    // A view without a model is left with Qt's own interface, since the model's signals must be
    // connected at once.
    if (!view || !view->model()) return;
    replaceInterface(view, new ItemViewAccessible(view));
}

void exposeChoices(QComboBox* combo) {
    if (!combo) return;
    replaceInterface(combo, new ComboAccessible(combo));
}

}  // namespace pellorin::gui
