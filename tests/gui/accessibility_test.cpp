// SPDX-License-Identifier: GPL-3.0-or-later
// What the accessibility bridge reads from the value labels, the check-mark views and the
// file-system choice, read here through the same QAccessible interfaces: marks and their
// toggling, rows shown as a tree opens, cells that outlive their items or their view, and a
// choice made through one of its entries. The AT-SPI test (atspi/) drives the real program.

#include <QAccessible>
#include <QComboBox>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTreeView>

#include <memory>

#include "widgets/CValueLabel.h"
#include "widgets/accessible_choices.h"

using namespace pellorin::gui;

namespace {

// Makes an enabled, selectable, user-checkable item; without Qt::ItemIsUserCheckable the bridge
// reports a cell as not checkable and offers no Toggle, as the table test shows for the type
// column.
QStandardItem* checkable(const QString& text, Qt::CheckState state = Qt::Unchecked) {
    auto* item = new QStandardItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(state);
    return item;
}

// A folder tree as the result view shows one: "Root" over two folders, one with a subfolder.
std::unique_ptr<QStandardItemModel> folderTree() {
    auto model = std::make_unique<QStandardItemModel>();
    QStandardItem* root = checkable("Root", Qt::PartiallyChecked);
    QStandardItem* dcim = checkable("DCIM", Qt::Checked);
    dcim->appendRow(checkable("100CAMRA", Qt::Checked));
    root->appendRow(dcim);
    root->appendRow(checkable("MISC"));
    model->appendRow(root);
    return model;
}

// Scans only the direct accessible children and returns the first whose Name matches, else null.
// For a tree view those children are the rows shown, nested rows included once their parent is
// expanded.
QAccessibleInterface* childNamed(QAccessibleInterface* parent, const QString& name) {
    for (int i = 0; i < parent->childCount(); ++i)
        if (QAccessibleInterface* c = parent->child(i); c && c->text(QAccessible::Name) == name)
            return c;
    return nullptr;
}

}  // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT
  private slots:
    // The label's caption is its accessible Name and its value the Description, so a screen reader
    // can find the field by what it means and read its current value.
    void valueLabelIsFoundByNameAndReadByValue() {
        CValueLabel label("Total files recovered");
        label.setValue("3 / 18");
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&label);
        QCOMPARE(iface->text(QAccessible::Name), QString("Total files recovered"));
        QCOMPARE(iface->text(QAccessible::Description), QString("3 / 18"));
        label.setValue("4 / 18");
        QCOMPARE(iface->text(QAccessible::Description), QString("4 / 18"));
        // Clearing empties both the shown text and the Description.
        label.clearValue();
        QVERIFY(label.text().isEmpty());
        QVERIFY(iface->text(QAccessible::Description).isEmpty());
    }

    // Root is partially checked, DCIM checked with one subfolder, and MISC unchecked with none, so
    // each check and expand state is covered once.
    void treeCellsCarryMarksAndTheRowsShown() {
        auto model = folderTree();
        QTreeView view;
        view.setModel(model.get());
        // Must be called before the interfaces are queried; the assertions below rely on the marks
        // it exposes.
        exposeCheckMarks(&view);
        QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(&view);
        QCOMPARE(tree->role(), QAccessible::Tree);
        QCOMPARE(tree->childCount(), 1);  // only Root until it is opened
        // Opening Root shows its two folders below it: Root, DCIM and MISC.
        view.expand(model->index(0, 0));
        QCOMPARE(tree->childCount(), 3);
        QAccessibleInterface* root = childNamed(tree, "Root");
        QAccessibleInterface* dcim = childNamed(tree, "DCIM");
        QAccessibleInterface* misc = childNamed(tree, "MISC");
        QVERIFY(root && dcim && misc);
        QCOMPARE(tree->indexOfChild(misc), 2);
        // A partial mark reads as mixed and not as checked.
        QVERIFY(root->state().checkable && root->state().checkStateMixed && !root->state().checked);
        QVERIFY(dcim->state().checked && dcim->state().expandable && !dcim->state().expanded);
        QVERIFY(!misc->state().checked && !misc->state().checkStateMixed);
        QVERIFY(!misc->state().expandable);
        view.expand(model->index(0, 0, model->index(0, 0)));  // DCIM
        QCOMPARE(tree->childCount(), 4);
        QVERIFY(childNamed(tree, "100CAMRA"));
        QCOMPARE(tree->indexOfChild(misc), 3);  // the opened folder's row came before it

        // Toggle sets the mark as a click does; SetFocus makes the cell current.
        QAccessibleActionInterface* actions = misc->actionInterface();
        QVERIFY(actions);
        QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));
        actions->doAction(QAccessibleActionInterface::toggleAction());
        // child(1) of Root is MISC, so the toggle went through to the model item.
        QCOMPARE(model->item(0)->child(1)->checkState(), Qt::Checked);
        QVERIFY(misc->state().checked);
        actions->doAction(QAccessibleActionInterface::toggleAction());
        QCOMPARE(model->item(0)->child(1)->checkState(), Qt::Unchecked);
        root->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QCOMPARE(model->item(0)->checkState(), Qt::Checked);  // a partial mark is checked
        misc->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
        // Row 1 below Root is MISC, the cell that asked for focus.
        QCOMPARE(view.currentIndex(), model->index(1, 0, model->index(0, 0)));

        // Collapsing Root hides every row below it, the opened DCIM and its subfolder too.
        view.collapse(model->index(0, 0));
        QCOMPARE(tree->childCount(), 1);
    }

    // Two rows of two columns: a checkable name and a type cell without ItemIsUserCheckable.
    void onlyMarkedColumnsOfATableAreCheckable() {
        QStandardItemModel model;
        auto* type = new QStandardItem("JPEG image");
        type->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        model.appendRow({checkable("IMG_0001.JPG"), type});
        model.appendRow({checkable("IMG_0002.JPG", Qt::Checked), new QStandardItem("JPEG image")});
        QTableView view;
        view.setModel(&model);
        exposeCheckMarks(&view);
        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(&view);
        QCOMPARE(table->role(), QAccessible::Table);
        // The table's children are its cells counted row by row, so child(2) is row 1, column 0,
        // and child(1) is the type cell of row 0.
        QCOMPARE(table->childCount(), 4);
        QCOMPARE(table->child(2)->text(QAccessible::Name), QString("IMG_0002.JPG"));
        QVERIFY(table->child(2)->state().checked);
        QVERIFY(table->child(0)->state().checkable);
        QVERIFY(!table->child(1)->state().checkable);
        QVERIFY(!table->child(1)->actionInterface()->actionNames().contains(
            QAccessibleActionInterface::toggleAction()));
        // Sorted, each item keeps its cell (the one a screen reader already holds).
        const QAccessible::Id second = QAccessible::uniqueId(table->child(2));
        model.sort(0, Qt::DescendingOrder);
        QCOMPARE(table->child(0)->text(QAccessible::Name), QString("IMG_0002.JPG"));
        QCOMPARE(QAccessible::uniqueId(table->child(0)), second);
        QCOMPARE(table->indexOfChild(table->child(0)), 0);
        model.sort(0, Qt::AscendingOrder);
        QCOMPARE(QAccessible::uniqueId(table->child(2)), second);
        // After the ascending sort, row 0 is IMG_0001.JPG; hidden, it leaves only the visible rows
        // counted.
        view.setRowHidden(0, true);
        model.appendRow(checkable("IMG_0003.JPG"));  // rows are counted again
        // Three rows with one hidden leave two visible rows of two columns: 4 cells.
        QCOMPARE(table->childCount(), 4);
        QCOMPARE(table->child(0)->text(QAccessible::Name), QString("IMG_0002.JPG"));
    }

    // Each kept Id must stop resolving once what it stood for is gone, so a screen reader that
    // holds it gets nothing instead of a cell of a removed item.
    void cellsOfGoneItemsAndViewsAreNotReadAfterward() {
        auto model = folderTree();
        QAccessible::Id kept = 0;
        {
            QTreeView view;
            view.setModel(model.get());
            exposeCheckMarks(&view);
            view.expandAll();
            QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(&view);
            QAccessibleInterface* misc = childNamed(tree, "MISC");
            QVERIFY(misc);
            kept = QAccessible::uniqueId(misc);
            // Row 1 under Root is MISC.
            model->item(0)->removeRow(1);  // the item behind a cell goes away
            QVERIFY(!QAccessible::accessibleInterface(kept));
            // Root, DCIM and the expanded 100CAMRA are left.
            QCOMPARE(tree->childCount(), 3);
            QAccessibleInterface* dcim = childNamed(tree, "DCIM");
            QVERIFY(dcim && dcim->isValid());
            kept = QAccessible::uniqueId(dcim);
            model->clear();  // a reset drops every cell
            QVERIFY(!QAccessible::accessibleInterface(kept));
            QCOMPARE(tree->childCount(), 0);
            model->appendRow(checkable("Root"));
            QVERIFY(childNamed(tree, "Root"));
            kept = QAccessible::uniqueId(childNamed(tree, "Root"));
        }
        // The view is gone: its interface and its cells with it, while the model lives on.
        QVERIFY(!QAccessible::accessibleInterface(kept));
        // The model outlives the view, and this change must reach no cell of the destroyed view;
        // the test passes when it returns without a crash.
        model->item(0)->setCheckState(Qt::Checked);
    }

    void fileSystemChoiceIsNamedAndSetThroughAnEntry() {
        QComboBox combo;
        // The last entry serves as the prompt, selected at first.
        combo.addItems({"FAT16", "FAT32", "NTFS", "Select file system type"});
        combo.setCurrentIndex(3);
        combo.setAccessibleName("File system to search for");
        exposeChoices(&combo);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&combo);
        QCOMPARE(iface->role(), QAccessible::ComboBox);
        QCOMPARE(iface->text(QAccessible::Name), QString("File system to search for"));
        // The Description reads the current entry's text.
        QCOMPARE(iface->text(QAccessible::Description), QString("Select file system type"));
        QCOMPARE(iface->childCount(), 4);
        QAccessibleInterface* fat32 = iface->child(1);
        QCOMPARE(fat32->text(QAccessible::Name), QString("FAT32"));
        QCOMPARE(iface->indexOfChild(fat32), 1);
        QVERIFY(!fat32->state().selected && iface->child(3)->state().selected);
        // Indexes past the last entry give null.
        QVERIFY(!iface->child(4));
        QSignalSpy activated(&combo, &QComboBox::activated);
        // Pressing an entry selects it as a user would, so QComboBox::activated fires once and the
        // combo's Description and selected states follow.
        fat32->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(combo.currentText(), QString("FAT32"));
        QCOMPARE(activated.size(), 1);
        QCOMPARE(iface->text(QAccessible::Description), QString("FAT32"));
        QVERIFY(fat32->state().selected && !iface->child(3)->state().selected);
    }
};

// Creates the application the widgets need and runs each private slot as a test.
QTEST_MAIN(AccessibilityTest)
#include "accessibility_test.moc"
