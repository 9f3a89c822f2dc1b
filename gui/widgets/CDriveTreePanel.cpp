// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/CDriveTreePanel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

#include "widgets/gui_texts.h"

namespace pellorin::gui {

namespace {

constexpr int kKindRole = Qt::UserRole;
constexpr int kGroupRole = Qt::UserRole + 1;
constexpr int kIndexRole = Qt::UserRole + 2;
constexpr int kPartRole = Qt::UserRole + 3;

// An item showing `label`, with the whole label where an elided one is not enough: the tool
// tip and what a screen reader says.
QTreeWidgetItem* labelled(QTreeWidgetItem* item, const QString& label) {
    item->setText(0, label);
    item->setToolTip(0, label);
    item->setData(0, Qt::AccessibleDescriptionRole, label);
    return item;
}

}  // namespace

CDriveTreePanel::CDriveTreePanel(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    tree_ = new QTreeWidget;
    tree_->setHeaderHidden(true);
    tree_->setMinimumWidth(340);
    // The column is as wide as the tree, so a long label (an image in a deep folder, a device
    // model) is cut in the middle: its start and its size stay in sight, the whole of it is in
    // the tool tip.
    tree_->setTextElideMode(Qt::ElideMiddle);
    tree_->setAccessibleName("Drives");
    tree_->header()->setSectionResizeMode(QHeaderView::Stretch);
    tree_->header()->setStretchLastSection(true);
    tree_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(tree_, 1);
    notes_ = new CValueLabel("Drive notes");
    notes_->setWordWrap(true);
    notes_->setStyleSheet(
        "QLabel { background: #fff4d6; border: 1px solid #e0c060; padding: 4px; }");
    notes_->hide();
    layout->addWidget(notes_);
    showLogical_ = new QCheckBox(tr("Show Logical Drives"));
    layout->addWidget(showLogical_);
    // Internal disks are hidden by default: a search there is rarely meant, and a slip in the
    // choice of destination costs more on a disk holding the system.
    showAll_ = new QCheckBox(tr("Show All Disks"));
    showAll_->setAccessibleName("Show all disks");
    showAll_->setToolTip(tr("Also list the computer's internal disks"));
    layout->addWidget(showAll_);
    auto* treeButtons = new QHBoxLayout;
    refresh_ = new QPushButton(tr("Refresh List"));
    addImage_ = new QPushButton(tr("Add Image\u2026"));
    treeButtons->addWidget(refresh_);
    treeButtons->addWidget(addImage_);
    createImage_ = new QPushButton(tr("Create Disk Image\u2026"));
    createImage_->setAccessibleName(tr("Create Disk Image"));
    createImage_->setToolTip(
        tr("Copy the selected disk or partition into an image file once, then search the image"));
    treeButtons->addWidget(createImage_);
    layout->addLayout(treeButtons);
    searchParts_ = new QPushButton(texts::tr(texts::kSearchMorePartitions));
    layout->addWidget(searchParts_);
    partStatus_ = new CValueLabel("Partition search status");
    partStatus_->setValue(texts::tr(texts::kSearchingPartitions));
    partBar_ = new QProgressBar;
    partBar_->setRange(0, 1000);
    layout->addWidget(partStatus_);
    layout->addWidget(partBar_);
    partStatus_->hide();
    partBar_->hide();
    partBar_->setAccessibleName("Partition search progress");
}

bool CDriveTreePanel::isRootKind(const QString& kind) {
    return kind.isEmpty() || kind == texts::kMyComputer || kind == texts::kPhysicalDrives ||
           kind == texts::kLogicalDrives || kind == texts::kDiskImages;
}

CDriveTreePanel::Place CDriveTreePanel::placeOf(const QTreeWidgetItem* item) {
    Place place;
    if (!item) return place;
    place.kind = item->data(0, kKindRole).toString();
    place.group = item->data(0, kGroupRole).toInt();
    place.index = item->data(0, kIndexRole).toInt();
    place.part = item->data(0, kPartRole).isValid() ? item->data(0, kPartRole).toInt() : -1;
    return place;
}

QTreeWidgetItem* CDriveTreePanel::clear() {
    tree_->clear();
    // Shown as the Linux desktops name it; the kind text stays the one the dialog compares.
    auto* root = labelled(new QTreeWidgetItem(tree_), texts::tr(texts::kComputerLabel));
    root->setData(0, kKindRole, texts::kMyComputer);
    return root;
}

QTreeWidgetItem* CDriveTreePanel::addGroup(QTreeWidgetItem* root, const char* name) {
    auto* item = labelled(new QTreeWidgetItem(root), name);
    item->setData(0, kKindRole, name);
    item->setIcon(0, style()->standardIcon(QStyle::SP_DirIcon));
    return item;
}

QTreeWidgetItem* CDriveTreePanel::addDisk(QTreeWidgetItem* parent, const QString& label, int group,
                                          int index) {
    auto* item = labelled(new QTreeWidgetItem(parent), label);
    item->setData(0, kKindRole, texts::kKindDisk);
    item->setData(0, kGroupRole, group);
    item->setData(0, kIndexRole, index);
    item->setData(0, kPartRole, -1);
    item->setIcon(0, style()->standardIcon(QStyle::SP_DriveHDIcon));
    return item;
}

QTreeWidgetItem* CDriveTreePanel::addPartition(QTreeWidgetItem* disk, const QString& label,
                                               bool recognised, int part) {
    auto* child = labelled(new QTreeWidgetItem(disk), label);
    child->setData(0, kKindRole, recognised ? texts::kKindRecognised : texts::kKindPartition);
    child->setData(0, kGroupRole, disk->data(0, kGroupRole));
    child->setData(0, kIndexRole, disk->data(0, kIndexRole));
    child->setData(0, kPartRole, part);
    return child;
}

QTreeWidgetItem* CDriveTreePanel::addVolume(QTreeWidgetItem* parent, const QString& label,
                                            int index) {
    auto* item = labelled(new QTreeWidgetItem(parent), label);
    item->setData(0, kKindRole, texts::kKindLogical);
    item->setData(0, kGroupRole, kVolumeGroup);
    item->setData(0, kIndexRole, index);
    item->setData(0, kPartRole, -1);
    item->setIcon(0, style()->standardIcon(QStyle::SP_DriveFDIcon));
    return item;
}

QTreeWidgetItem* CDriveTreePanel::firstChoice() const {
    // The first partition of the first disk is where most recoveries start; else the first disk;
    // else the first volume (an image of a card's volume has no disk around it).
    QTreeWidgetItem* pick = nullptr;
    QTreeWidgetItem* disk = nullptr;
    QTreeWidgetItem* volume = nullptr;
    for (QTreeWidgetItemIterator it(tree_); *it; ++it) {
        const QString kind = (*it)->data(0, kKindRole).toString();
        if (kind == texts::kKindPartition && !pick) pick = *it;
        if (kind == texts::kKindDisk && !disk) disk = *it;
        if (kind == texts::kKindLogical && !volume) volume = *it;
    }
    if (!pick) pick = disk;
    if (!pick) pick = volume;
    if (!pick && tree_->topLevelItemCount() > 0) pick = tree_->topLevelItem(0);
    return pick;
}

QTreeWidgetItem* CDriveTreePanel::findLabel(const QString& label) const {
    for (QTreeWidgetItemIterator it(tree_); *it; ++it)
        if ((*it)->text(0) == label) return *it;
    return nullptr;
}

QTreeWidgetItem* CDriveTreePanel::findDisk(int group, int index) const {
    for (QTreeWidgetItemIterator it(tree_); *it; ++it) {
        const Place place = placeOf(*it);
        if (place.kind == texts::kKindDisk && place.group == group && place.index == index)
            return *it;
    }
    return nullptr;
}

QTreeWidgetItem* CDriveTreePanel::firstDisk() const {
    for (QTreeWidgetItemIterator it(tree_); *it; ++it)
        if ((*it)->data(0, kKindRole).toString() == texts::kKindDisk) return *it;
    return nullptr;
}

QString CDriveTreePanel::currentKind() const {
    auto* item = tree_->currentItem();
    return item ? item->data(0, kKindRole).toString() : QString();
}

void CDriveTreePanel::setNotes(const QString& text) {
    notes_->setValue(text);
    notes_->setVisible(!text.isEmpty());
}

void CDriveTreePanel::setPartitionSearching(bool searching) {
    searchParts_->setText(searching ? texts::tr(texts::kStopSearchingPartitions)
                                    : texts::tr(texts::kSearchMorePartitions));
    partStatus_->setValue(texts::tr(texts::kSearchingPartitions));
    partStatus_->setVisible(searching);
    partBar_->setVisible(searching);
    partBar_->setValue(0);
    partBar_->setFormat(QString());
}

void CDriveTreePanel::setPartitionStatus(const QString& text) {
    partStatus_->setValue(QString(texts::tr(texts::kSearchingPartitions)) + "  " + text);
}

void CDriveTreePanel::setPartitionProgress(quint64 done, quint64 total) {
    partBar_->setValue(total ? static_cast<int>(std::min<quint64>(1000, done * 1000 / total)) : 0);
    // The bar counts in thousandths; the sector it has reached is said in its text.
    partBar_->setFormat(tr("Sector %1 of %2").arg(done).arg(total));
}

}  // namespace pellorin::gui
