// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The left side of a search dialog: the drive tree (My Computer / Physical Drives / Logical
// Drives / Disk Images), the notes about devices passed over, "Show Logical Drives", "Refresh
// List", "Add Image…", and "Search More Partitions" with its progress. The dialog fills the tree
// from its drive catalog and reacts to the buttons; the panel keeps what each item stands for.

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QWidget>

#include "widgets/CValueLabel.h"

namespace pellorin::gui {

class CDriveTreePanel : public QWidget {
    Q_OBJECT
  public:
    // Where an item's entry sits in the catalog.
    enum Group { kDiskGroup = 0, kImageGroup = 1, kVolumeGroup = 2 };
    struct Place {
        QString kind;  // texts::kKindDisk, kKindPartition, ... or a root text
        int group = kDiskGroup;
        int index = 0;  // disk, image or volume index
        int part = -1;  // partition index, -1 for the disk itself
    };

    explicit CDriveTreePanel(QWidget* parent = nullptr);

    // The roots ("My Computer" and the groups) stand for no drive.
    static bool isRootKind(const QString& kind);
    static Place placeOf(const QTreeWidgetItem* item);

    // Building the tree: clear() leaves "My Computer"; the groups and entries go below it.
    QTreeWidgetItem* clear();
    QTreeWidgetItem* addGroup(QTreeWidgetItem* root, const char* name);
    QTreeWidgetItem* addDisk(QTreeWidgetItem* parent, const QString& label, int group, int index);
    QTreeWidgetItem* addPartition(QTreeWidgetItem* disk, const QString& label, bool recognised,
                                  int part);
    QTreeWidgetItem* addVolume(QTreeWidgetItem* parent, const QString& label, int index);

    // The first partition of the first disk, else the first disk, else the first item.
    QTreeWidgetItem* firstChoice() const;
    QTreeWidgetItem* findLabel(const QString& label) const;
    QTreeWidgetItem* findDisk(int group, int index) const;
    QTreeWidgetItem* firstDisk() const;
    // The kind of the selected item, empty when none.
    QString currentKind() const;

    // The notes under the tree; hidden when empty.
    void setNotes(const QString& text);
    // "Search More Partitions" turns into its Stop button while a search runs.
    void setPartitionSearching(bool searching);
    void setPartitionStatus(const QString& text);
    void setPartitionProgress(quint64 done, quint64 total);

    QTreeWidget* tree() const { return tree_; }
    QLabel* notesLabel() const { return notes_; }
    QCheckBox* showLogicalBox() const { return showLogical_; }
    QCheckBox* showAllDisksBox() const { return showAll_; }
    QPushButton* refreshButton() const { return refresh_; }
    QPushButton* addImageButton() const { return addImage_; }
    QPushButton* createImageButton() const { return createImage_; }
    QPushButton* searchPartitionsButton() const { return searchParts_; }
    QProgressBar* partitionBar() const { return partBar_; }

  private:
    QTreeWidget* tree_ = nullptr;
    CValueLabel* notes_ = nullptr;
    QCheckBox* showLogical_ = nullptr;
    QCheckBox* showAll_ = nullptr;
    QPushButton* refresh_ = nullptr;
    QPushButton* addImage_ = nullptr;
    QPushButton* createImage_ = nullptr;
    QPushButton* searchParts_ = nullptr;
    CValueLabel* partStatus_ = nullptr;
    QProgressBar* partBar_ = nullptr;
};

}  // namespace pellorin::gui
