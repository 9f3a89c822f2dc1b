// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop program on a 1024x600 netbook screen: every dialog and message laid out in that
// work area keeps its buttons in sight, long lists scroll inside their box, the parts a user
// needs while choosing and scanning stand without scrolling, and long drive labels are cut in
// the middle with the whole label at hand.

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "app/CVantorDlg.h"
#include "gui_test_support.h"
#include "search/CLogical_Drive_Select_Dlg.h"
#include "search/CNoDevice.h"
#include "search/CSmpSel.h"
#include "search/mode_dialogs.h"
#include "widgets/CDriveTreePanel.h"
#include "widgets/CErrorReportDlg.h"
#include "widgets/CMediaRemoved.h"
#include "widgets/CPleaseWait.h"
#include "widgets/save_dialogs.h"
#include "widgets/screen_fit.h"

using namespace pellorin;
using namespace pellorin::gui;
using namespace pellorin::gui::test;

namespace {

const QRect kNetbook(0, 0, 1024, 600);

// Lays `w` out as it opens on the netbook: at the size it opens at (a search dialog asks for
// 980x720), cut to the work area.
void openOnNetbook(QWidget* w, QSize wanted = {}) {
    w->show();
    QCoreApplication::processEvents();
    fitWindowInto(w, wanted.isValid() ? wanted : w->size(), kNetbook);
    QCoreApplication::processEvents();
}

const QSize kSearchDialogSize(980, 720);

QString describe(const QWidget* w) {
    return QString("%1 at %2x%3 (needs %4x%5)")
        .arg(w->objectName().isEmpty() ? w->metaObject()->className() : w->objectName())
        .arg(w->width())
        .arg(w->height())
        .arg(w->minimumSizeHint().width())
        .arg(w->minimumSizeHint().height());
}

// The text of a save that failed for `count` files, as the result panel shows it.
QString longFailureList(int count) {
    QStringList lines{"Some of the selected data could not be saved: see the entries below.", "",
                      "Could not be saved:"};
    for (int i = 0; i < count; ++i)
        lines << QString("/media/backup/DCIM/100CAMRA/IMG_%1.JPG: Input/output error").arg(i);
    return lines.join('\n');
}

SearchEnvironment fakeEnvironment() {
    SearchEnvironment env;
    env.lister = std::make_shared<FakeLister>();
    auto opener = std::make_shared<pellorin::test::MemoryOpener>();
    opener->add("/dev/fake1", std::vector<std::uint8_t>(131072 * 512 / 64));
    env.opener = opener;
    return env;
}

}  // namespace

class SmallScreenTest : public QObject {
    Q_OBJECT
  private slots:
    void sizesAreCutToTheWorkAreaAndFramesCentred() {
        const QSize frame(8, 36);
        // What fits is left alone; what does not is cut to the area less the frame, with no
        // margin wasted on a small screen.
        QCOMPARE(sizeWithin(QSize(600, 400), kNetbook, frame), QSize(600, 400));
        QCOMPARE(sizeWithin(QSize(980, 720), kNetbook, frame), QSize(980, 564));
        QCOMPARE(sizeWithin(QSize(1280, 860), kNetbook, frame), QSize(1016, 564));
        // A work area beside a panel starts where the panel ends.
        QWidget w;
        fitWindowInto(&w, QSize(980, 720), QRect(0, 32, 1024, 568));
        QVERIFY(w.height() <= 568 - 36);
        QVERIFY(w.y() >= 32);
        QVERIFY(w.x() >= 0 && w.x() + w.width() <= 1024);
    }

    void everyDialogAndMessageKeepsItsButtonsOnTheNetbook() {
        QWidget owner;
        std::vector<std::unique_ptr<QWidget>> dialogs;
        dialogs.emplace_back(new CSaveMsg(&owner));
        dialogs.emplace_back(new CReplace("/media/backup/Pellorin/DCIM/100CAMRA/IMG_0001.JPG",
                                          "/media/backup/Pellorin/DCIM/100CAMRA/IMG_0001_dd_0.JPG",
                                          &owner));
        dialogs.emplace_back(new CDest_Path_Too_Long(
            "/media/backup/" + QString("Holiday photos of a long summer/").repeated(12) + "IMG.JPG",
            &owner));
        dialogs.emplace_back(new Open_Export_Folder(longFailureList(200), &owner));
        dialogs.emplace_back(
            new Open_Export_Folder("Recovered data has been saved successfully.", &owner));
        dialogs.emplace_back(new CErrorReportDlg(
            makeErrorReport(steps::kAddChildDirectories, SearchMode::Basic, "x"), &owner));
        dialogs.emplace_back(new CNoDevice(&owner));
        dialogs.emplace_back(new CMediaRemoved(&owner));
        dialogs.emplace_back(new CLogical_Drive_Select_Dlg(&owner));
        dialogs.emplace_back(new CSmpSel(&owner));
        dialogs.emplace_back(new CPleaseWait("It may take a while, Please wait...", &owner));
        dialogs.emplace_back(new CVantorDlg(fakeEnvironment()));
        for (const auto& d : dialogs) {
            openOnNetbook(d.get());
            QVERIFY2(buttonsReachable(d.get(), kNetbook), qPrintable(describe(d.get())));
            d->hide();
        }
    }

    void everySearchDialogKeepsItsChoicesInSight() {
        for (SearchMode mode : {SearchMode::Basic, SearchMode::Deep, SearchMode::Photo,
                                SearchMode::Video, SearchMode::Raw}) {
            auto dialog = openReadyDialog(mode, fakeEnvironment());
            openOnNetbook(dialog.get(), kSearchDialogSize);
            QVERIFY2(buttonsReachable(dialog.get(), kNetbook), qPrintable(describe(dialog.get())));
            // The type list of the Video and Raw Search is the choice those modes are about.
            if (auto* carve = qobject_cast<CCarveSearch*>(dialog.get()))
                if (CTypeChoice* types = carve->carveOptions()->typeChoice())
                    QVERIFY2(wholeInSight(types->list(), dialog.get()),
                             qPrintable(describe(dialog.get())));
        }
    }

    void aRunningSearchShowsItsProgressWithoutScrolling() {
        GatedScan gate;
        gate.results = false;  // the dialog stays on its first page afterwards
        SearchEnvironment env = fakeEnvironment();
        env.engines.deep = gate.engine();
        auto dialog = openReadyDialog(SearchMode::Deep, env);
        openOnNetbook(dialog.get(), kSearchDialogSize);
        dialog->fsKindChoice()->setCurrentText("FAT32");
        MessageCatcher catcher;
        dialog->startButton()->click();
        QVERIFY2(catcher.texts.isEmpty(), qPrintable(catcher.texts.join('|')));
        QTRY_VERIFY(gate.started);
        QCoreApplication::processEvents();
        QVERIFY(dialog->scanRunning());
        QVERIFY(wholeInSight(dialog->currentSectorLabel(), dialog.get()));
        QVERIFY(wholeInSight(dialog->stopButton(), dialog.get()));
        gate.finish = true;
        QTRY_VERIFY(!dialog->scanRunning());
        // The choices come back once the scan is over.
        QVERIFY(dialog->fsKindChoice()->isVisibleTo(dialog.get()));
    }

    void longFailureListsScrollInsideTheClosingMessage() {
        Open_Export_Folder box(longFailureList(200));
        openOnNetbook(&box);
        QVERIFY(box.height() + 36 <= kNetbook.height());
        // The outcome stays on top and says where the entries are; they scroll below it.
        QVERIFY(box.findChild<QLabel*>()->text().contains("the entries below"));
        QPlainTextEdit* entries = box.entriesBox();
        QVERIFY(entries);
        QVERIFY(entries->toPlainText().contains("IMG_199.JPG"));
        QVERIFY(entries->verticalScrollBar()->maximum() > 0);
        QVERIFY(wholeInSight(box.okButton(), &box));
        QVERIFY(wholeInSight(box.openBox(), &box));

        Open_Export_Folder fine("Recovered data has been saved successfully.");
        QVERIFY(!fine.entriesBox());
    }

    void longDriveLabelsAreCutInTheMiddleWithTheWholeLabelAtHand() {
        CDriveTreePanel panel;
        panel.resize(360, 400);
        QTreeWidgetItem* root = panel.clear();
        QTreeWidgetItem* images = panel.addGroup(root, "Disk Images");
        const QString label =
            "/home/someone/Pictures/Recovered cards/2026/holiday in the "
            "mountains/backup-of-the-camera-card.img (Image - 31.91 GB)";
        QTreeWidgetItem* disk = panel.addDisk(images, label, CDriveTreePanel::kImageGroup, 0);
        QTreeWidgetItem* part = panel.addPartition(disk, "Partition - 1 ( FAT32 )", false, 0);
        panel.tree()->expandAll();
        panel.show();
        QCoreApplication::processEvents();
        for (QTreeWidgetItem* item : {disk, part}) {
            QCOMPARE(item->toolTip(0), item->text(0));
            QCOMPARE(item->data(0, Qt::AccessibleDescriptionRole).toString(), item->text(0));
        }
        QCOMPARE(disk->text(0), label);
        // The label is cut within the tree, not scrolled out of it.
        QTreeWidget* tree = panel.tree();
        QCOMPARE(tree->horizontalScrollBar()->maximum(), 0);
        QVERIFY(tree->header()->sectionSize(0) <= tree->viewport()->width());
        QVERIFY(tree->fontMetrics().horizontalAdvance(label) > tree->visualItemRect(disk).width());
        QCOMPARE(tree->textElideMode(), Qt::ElideMiddle);
    }

    void partitionSearchShowsTheSectorItHasReached() {
        SearchEnvironment env = fakeEnvironment();
        std::atomic<bool> release{false};
        env.engines.partitionSearch = [&release](const CatalogDisk& disk, int, JobContext& job,
                                                 const std::function<void(CatalogPartition)>&) {
            job.progress(98304, disk.totalSectors);
            while (!release && !job.stopRequested())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        };
        auto dialog = openReadyDialog(SearchMode::Basic, env);
        QVERIFY(dialog->selectItemByLabel(QString::fromStdString(FakeLister::card().label)));
        QTimer::singleShot(30, [] {
            if (auto* smp = qobject_cast<CSmpSel*>(QApplication::activeModalWidget()))
                smp->continueButton()->click();
        });
        MessageCatcher catcher;
        dialog->searchPartitionsButton()->click();
        QProgressBar* bar = dialog->drivePanel()->partitionBar();
        QTRY_VERIFY(bar->text().contains("98304"));
        QVERIFY(bar->text().contains("131072"));
        QVERIFY(bar->isVisible());
        release = true;
        QTRY_VERIFY(!dialog->partitionSearchRunning());
    }
};

QTEST_MAIN(SmallScreenTest)
#include "small_screen_test.moc"
