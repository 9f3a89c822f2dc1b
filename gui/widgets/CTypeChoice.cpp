// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/CTypeChoice.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace pellorin::gui {

namespace {

// A tree view asks its delegate for a row's height without the column's width, so wrapped
// text would get one line and be cut; this delegate measures within the column.
class WrappingDelegate : public QStyledItemDelegate {
  public:
    explicit WrappingDelegate(QTreeView* view) : QStyledItemDelegate(view), view_(view) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem within(option);
        within.rect = QRect(0, 0, view_->columnWidth(index.column()), 1);
        return QStyledItemDelegate::sizeHint(within, index);
    }

  private:
    QTreeView* view_;
};

}  // namespace

CTypeChoice::CTypeChoice(QWidget* parent) : QWidget(parent) {
    setObjectName("CTypeChoice");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    list_ = new QTreeWidget;
    list_->setAccessibleName("File types");
    list_->setHeaderLabels({"Extension", "Description"});
    list_->setRootIsDecorated(false);
    list_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    // The list takes the height the window has left, down to a few rows, rather than asking
    // for room for every type and pushing "Check All" out of sight.
    list_->setMinimumHeight(90);
    list_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    // A long description wraps onto a second line rather than being cut short.
    list_->setWordWrap(true);
    list_->setTextElideMode(Qt::ElideNone);
    list_->setItemDelegate(new WrappingDelegate(list_));
    connect(list_->header(), &QHeaderView::sectionResized, list_, &QTreeWidget::doItemsLayout);
    layout->addWidget(list_, 1);
    auto* buttons = new QHBoxLayout;
    all_ = new QPushButton("Check All");
    none_ = new QPushButton("Uncheck All");
    buttons->addWidget(all_);
    buttons->addWidget(none_);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    connect(all_, &QPushButton::clicked, this, [this] { setAll(true); });
    connect(none_, &QPushButton::clicked, this, [this] { setAll(false); });
}

void CTypeChoice::setRows(const std::vector<TypeListRow>& rows) {
    rows_ = rows;
    list_->clear();
    for (const auto& r : rows_) {
        auto* item = new QTreeWidgetItem(
            {QString::fromStdString(r.extension), QString::fromStdString(r.description)});
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setToolTip(1, QString::fromStdString(r.description));
        item->setCheckState(0, r.checked ? Qt::Checked : Qt::Unchecked);
        list_->addTopLevelItem(item);
    }
}

std::vector<TypeListRow> CTypeChoice::rows() const {
    std::vector<TypeListRow> out = rows_;
    for (int i = 0; i < list_->topLevelItemCount() && i < static_cast<int>(out.size()); ++i)
        out[static_cast<std::size_t>(i)].checked =
            list_->topLevelItem(i)->checkState(0) == Qt::Checked;
    return out;
}

void CTypeChoice::setAll(bool checked) {
    for (int i = 0; i < list_->topLevelItemCount(); ++i)
        list_->topLevelItem(i)->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

bool CTypeChoice::setChecked(const QString& extension, bool checked) {
    QString name = extension.trimmed().toUpper();
    if (name.startsWith('.')) name.remove(0, 1);
    for (int i = 0; i < list_->topLevelItemCount(); ++i)
        if (list_->topLevelItem(i)->text(0) == name) {
            list_->topLevelItem(i)->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
            return true;
        }
    return false;
}

}  // namespace pellorin::gui
