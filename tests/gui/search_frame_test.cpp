// SPDX-License-Identifier: GPL-3.0-or-later
// The search dialog frame driven through its widgets: selection and range validation, the
// refusals while a scan runs, Stop answered No and Yes, the no-device dialog and its automatic
// Retry on a hot-plug arrival, Search More Partitions, and the questions on leaving.

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <thread>

#include "gui_test_support.h"
#include "platform/file_error_log.h"
#include "results/carve_destination.h"
#include "search/CImagingDlg.h"
#include "search/CSmpSel.h"
#include "search/mode_dialogs.h"
#include "test_images.h"
#include "widgets/CErrorReportDlg.h"
#include "widgets/CMediaRemoved.h"
#include "widgets/CPleaseWait.h"
#include "widgets/gui_texts.h"

using namespace pellorin;
using namespace pellorin::gui;
using namespace pellorin::gui::test;

namespace {

// Drives the search dialog through its own widgets and answers its modal questions from timers or
// a MessageCatcher, so each test runs on the real event loop. A Fixture lists one memory-backed
// device through a FakeLister, wires the same GatedScan engine into every search mode, waits for
// the dialog's ready signal and shows it. Tests that need a different engine or opener build a
// second SearchEnvironment that borrows the fixture's lister and opener. When a Fixture is
// destroyed it first sets the scan's finish flag, and only then are its members destroyed in
// reverse order, the dialog before the scan it was given.
struct Fixture {
    std::shared_ptr<FakeLister> lister = std::make_shared<FakeLister>();
    std::shared_ptr<pellorin::test::MemoryOpener> opener =
        std::make_shared<pellorin::test::MemoryOpener>();
    GatedScan scan;
    std::unique_ptr<CSearchDialog> dialog;

    explicit Fixture(SearchMode mode, bool withEngine = true) {
        // 131072 * 512 / 64 gives 1048576 bytes, which is 2048 sectors of 512 bytes for the fake
        // device.
        opener->add("/dev/fake1", std::vector<std::uint8_t>(131072 * 512 / 64));
        SearchEnvironment env;
        env.lister = lister;
        env.opener = opener;
        env.errorLog = std::make_shared<FileErrorLog>(
            QDir::temp().filePath("pellorin-gui-test-log.txt").toStdString());
        if (withEngine) {
            env.engines.basic = scan.engine();
            env.engines.deep = scan.engine();
            env.engines.photo = scan.engine();
            env.engines.video = scan.engine();
            env.engines.raw = scan.engine();
        }
        dialog.reset(makeSearchDialog(mode, env));
        // The spy is made before begin() so a ready signal emitted while begin() runs is still
        // recorded.
        QSignalSpy ready(dialog.get(), &CSearchDialog::ready);
        dialog->begin();
        // Waits only if ready has not fired yet, for up to 5 s; the result is not checked, so the
        // fixture goes on either way.
        if (ready.isEmpty()) ready.wait(5000);
        dialog->show();
    }
    // Setting finish here lets a scan still held by the gate run to its end while the dialog is
    // torn down.
    ~Fixture() { scan.finish = true; }
};

// A dialog of `mode` over `env` with its drives listed and the temporary folder as its
// destination; null when the drives were not listed in time.
std::unique_ptr<CSearchDialog> listedDialog(SearchMode mode, const SearchEnvironment& env) {
    // Unlike Fixture, the dialog is not shown, and no engine is added beyond what the caller put
    // into env.
    std::unique_ptr<CSearchDialog> d(makeSearchDialog(mode, env));
    QSignalSpy ready(d.get(), &CSearchDialog::ready);
    d->begin();
    if (!ready.wait(5000)) return nullptr;
    // A destination is filled in so that the carving modes pass their folder check at Start.
    d->destinationField()->setText(QDir::tempPath());
    return d;
}

}  // namespace

// Each private slot is one test case that QTest runs in turn; every case builds its own dialog, so
// no state carries over between them.
class SearchFrameTest : public QObject {
    Q_OBJECT
  private slots:
    void treeListsDrivesAndSelectsFirstPartition() {
        Fixture f(SearchMode::Photo);
        // The tree's root is the "Computer" node; the first partition under it is selected as soon
        // as listing ends.
        QCOMPARE(f.dialog->driveTree()->topLevelItem(0)->text(0), QString("Computer"));
        QCOMPARE(f.dialog->currentKind(), QString("Part"));
        QCOMPARE(f.dialog->session().selection.drivePath, std::string("/dev/fake1"));
        // The range starts at the partition's first sector, 2048, and the end field shows its end,
        // 131072.
        QCOMPARE(f.dialog->session().selection.range.start, 2048u);
        QCOMPARE(f.dialog->startField()->text(), QString("2048"));
        QCOMPARE(f.dialog->endField()->text(), QString("131072"));
        // The partition panel, in its order.
        QCOMPARE(f.dialog->detailsPanel()->topLevelItem(0)->text(0), QString("1. Disk : "));
        QCOMPARE(f.dialog->detailsPanel()->topLevelItem(6)->text(0), QString("7. Size : "));
        QCOMPARE(f.dialog->detailsPanel()->topLevelItem(3)->text(1), QString("Photo Search"));
    }

    void createDiskImageImagesTheSelectionAndListsTheImage() {
        Fixture f(SearchMode::Photo);
        pellorin::test::TempDir dir;
        const QString image = QString::fromStdString((dir / "disk1.img").string());
        // Imaging works on a whole disk, so the disk node is selected rather than the partition.
        QVERIFY(f.dialog->selectItemByLabel("Removable Media (Disk1 - 64.00 MB)"));
        QVERIFY(!f.dialog->drivePanel()->createImageButton()->accessibleName().isEmpty());
        QSignalSpy added(f.dialog.get(), &CSearchDialog::imageAdded);
        bool shown = false;
        // The click below blocks in the imaging dialog's modal loop, so this timer fires inside
        // that loop and drives the dialog from there.
        QTimer::singleShot(100, [&] {
            auto* d = qobject_cast<CImagingDlg*>(QApplication::activeModalWidget());
            if (!d) return;
            shown = true;
            d->destinationEdit()->setText(image);
            d->startButton()->click();
            QElapsedTimer t;
            t.start();
            while (d->running() && t.elapsed() < 20000) QTest::qWait(20);
            d->closeButton()->click();
        });
        f.dialog->drivePanel()->createImageButton()->click();
        // Proves that the timer actually found the imaging dialog, rather than the click returning
        // with no dialog shown.
        QVERIFY(shown);
        QCOMPARE(added.count(), 1);
        QCOMPARE(added.at(0).at(0).toString(), image);
        const auto& images = f.dialog->images();
        QVERIFY(std::find(images.begin(), images.end(), image.toStdString()) != images.end());
        // The image must match the device byte for byte, and a ".map" file is written next to it.
        QCOMPARE(pellorin::test::readFileBytes(image.toStdString()), f.opener->bytes("/dev/fake1"));
        QVERIFY(std::filesystem::exists(image.toStdString() + ".map"));
    }

    void startRefusesBadSelectionAndRange() {
        Fixture f(SearchMode::Raw);
        f.dialog->destinationField()->setText(QDir::tempPath());
        QVERIFY(f.dialog->selectItemByLabel("Computer"));
        // validateStart returns the refusal text, or nothing when Start may go ahead; the
        // dereference assumes a refusal.
        QCOMPARE(*f.dialog->validateStart(), QString(texts::kNothingSelected));
        QVERIFY(f.dialog->selectItemByLabel("Physical Drives"));
        QCOMPARE(*f.dialog->validateStart(), QString(texts::kNothingSelected));

        QVERIFY(f.dialog->selectItemByLabel("Partition - 1 ( FAT32 )"));
        f.dialog->startField()->setText("");
        // In Raw mode an empty start gets its own message; Deep treats the same case as a bad
        // range.
        QCOMPARE(*f.dialog->validateStart(), QString::fromUtf8(texts::kEnterStartSector));
        f.dialog->startField()->setText("5000");
        f.dialog->endField()->setText("5000");
        // An end equal to the start is refused just like an end before it; -1 is refused too.
        QCOMPARE(*f.dialog->validateStart(), QString::fromUtf8(texts::kBadRange));
        f.dialog->endField()->setText("4999");
        QCOMPARE(*f.dialog->validateStart(), QString::fromUtf8(texts::kBadRange));
        f.dialog->endField()->setText("-1");
        QCOMPARE(*f.dialog->validateStart(), QString::fromUtf8(texts::kBadRange));
        // A start outside the partition is refused rather than read from elsewhere.
        f.dialog->startField()->setText("10");
        f.dialog->endField()->setText("9000");
        // 10 lies before the partition's first sector, 2048, so it is refused even though 10 <
        // 9000.
        QCOMPARE(*f.dialog->validateStart(), QString::fromUtf8(texts::kBadRange));

        // Typed values are used; an end past the partition is cut to it.
        f.dialog->startField()->setText("4096");
        f.dialog->endField()->setText("999999999");
        // 4096 is kept, while 999999999 is cut to the partition end, 131072.
        QVERIFY(!f.dialog->validateStart());
        QCOMPARE(f.dialog->session().selection.range.start, 4096u);
        QCOMPARE(f.dialog->session().selection.range.end, 131072u);

        // The carving searches need a folder for the files they write.
        f.dialog->destinationField()->setText("");
        // An empty destination is refused in Raw as well as in the other carving modes.
        QVERIFY(f.dialog->validateStart().has_value());
    }

    void carvingChoicesReachTheEngine() {
        Fixture f(SearchMode::Photo);
        // Photo mode builds a CCarveSearch, so the downcast gives access to the carving options.
        auto* dialog = static_cast<CCarveSearch*>(f.dialog.get());
        CCarveOptions* options = dialog->carveOptions();
        // The rarely needed choices are folded away until asked for.
        QVERIFY(!options->moreOptions()->isVisible());
        options->moreOptionsButton()->click();
        QVERIFY(options->moreOptions()->isVisible());
        // The naming entries carry their CarveNaming value as item data, so findData picks Exif by
        // value, not by text.
        options->namingChoice()->setCurrentIndex(
            options->namingChoice()->findData(int(CarveNaming::Exif)));
        options->freeSpaceOnlyBox()->setChecked(true);
        options->fragmentSearchBox()->setChecked(false);
        options->wholeSectorsBox()->setChecked(true);
        dialog->destinationField()->setText(QDir::tempPath());
        dialog->startButton()->click();
        // QTRY_VERIFY polls while the event loop runs, until the worker thread has entered the
        // gated engine.
        QTRY_VERIFY(f.scan.started);
        // The gate keeps the options it was given for the last run, so the test can read what the
        // dialog sent.
        const ScanOptions got = *f.scan.lastOptions;
        QCOMPARE(got.naming, CarveNaming::Exif);
        QVERIFY(got.freeSpaceOnly && !got.fragmentSearch && got.wholeSectors);

        // Video and Raw name files by number or from the file system; no photo-only choices.
        Fixture video(SearchMode::Video);
        auto* videoOptions = static_cast<CCarveSearch*>(video.dialog.get())->carveOptions();
        // Video offers just two naming entries, with no Exif among them, and has no fragment
        // search box at all (a null pointer).
        QCOMPARE(videoOptions->namingChoice()->count(), 2);
        QCOMPARE(videoOptions->namingChoice()->findData(int(CarveNaming::Exif)), -1);
        QVERIFY(!videoOptions->fragmentSearchBox());
    }

    void typedCarveDestinationIsCheckedLikeABrowsedOne() {
        Fixture f(SearchMode::Photo);
        auto* dialog = static_cast<CCarveSearch*>(f.dialog.get());
        // Replacing the hooks lets the test decide what the destination checks see, so no real
        // device or folder picker is needed.
        CarveDestinationHooks& hooks = dialog->carveOptions()->destinationHooks();
        namespace fs = std::filesystem;
        pellorin::test::TempDir dir;
        std::string askedSource;
        // Answering true makes the typed folder look as if it sits on the device being searched;
        // the first argument is recorded.
        hooks.sameDevice = [&](const std::string& source, const std::string&) {
            askedSource = source;
            return true;
        };
        // Typed (or remembered): refused at Start, before the search begins.
        dialog->destinationField()->setText(QString::fromStdString(dir.path().string()));
        auto refusal = dialog->validateStart();
        QVERIFY(refusal.has_value());
        QVERIFY2(refusal->contains("nothing is saved there"), qPrintable(*refusal));
        // The check is asked about the selected drive's path, not about some other device.
        QCOMPARE(askedSource, f.dialog->session().selection.drivePath);
        MessageCatcher catcher;
        // Start shows the same refusal as exactly one message box, starts no run and writes
        // nothing into the folder.
        dialog->startButton()->click();
        QCOMPARE(catcher.texts.size(), 1);
        QVERIFY(!dialog->scanRunning());
        QCOMPARE(int(f.scan.runs), 0);
        QVERIFY(fs::is_empty(dir.path()));
        // A file where the folder should be is explained, not used.
        hooks.sameDevice = [](const std::string&, const std::string&) { return false; };
        std::ofstream(dir / "file") << "x";
        dialog->destinationField()->setText(QString::fromStdString((dir / "file").string()));
        refusal = dialog->validateStart();
        QVERIFY(refusal && refusal->contains("is a file, not a folder"));
        // A typed folder that does not exist yet is made after asking.
        const fs::path fresh = dir / "new" / "cards";
        dialog->destinationField()->setText(QString::fromStdString(fresh.string()));
        QStringList asked;
        // Answering yes to the question allows the missing folders, two levels deep, to be
        // created.
        hooks.ask = [&](QWidget*, const QString& q) {
            asked << q;
            return true;
        };
        QVERIFY(!dialog->validateStart());
        QCOMPARE(asked.size(), 1);
        QVERIFY(asked[0].contains("does not exist yet"));
        QVERIFY(fs::is_directory(fresh));
        // Browsing to a folder on the source refuses it and offers the picker again.
        int picks = 0;
        QStringList told;
        hooks.advice = [](QWidget*) {};
        hooks.pickFolder = [&](QWidget*, const QString&) {
            // The first pick returns the temporary folder, which is refused as lying on the
            // source; the second returns an empty string, which ends browsing.
            return ++picks == 1 ? QString::fromStdString(dir.path().string()) : QString();
        };
        hooks.sameDevice = [](const std::string&, const std::string&) { return true; };
        hooks.inform = [&](QWidget*, const QString& text) { told << text; };
        // With the only real pick refused and the second one empty, browsing returns an empty path
        // after two picks and one explanation naming the device.
        QVERIFY(browseCarveDestination(dialog, {}, "/dev/sdz", hooks).isEmpty());
        QCOMPARE(picks, 2);
        QCOMPARE(told.size(), 1);
        QVERIFY(told[0].contains("/dev/sdz, the device you are recovering data from"));
    }

    void deepStartWithoutAFileSystemTypeIsRefused() {
        Fixture f(SearchMode::Deep);
        QComboBox* types = f.dialog->fsKindChoice();
        // The list has six entries, including the prompt entry that stays selected until a type is
        // chosen.
        QCOMPARE(types->count(), 6);
        QCOMPARE(types->itemText(4), QString("exFAT"));
        QCOMPARE(types->itemText(0), QString("FAT16"));
        QCOMPARE(types->itemText(2), QString("NTFS"));
        QCOMPARE(types->currentIndex(), CSearchDialog::kFsPromptEntry);  // nothing chosen yet
        MessageCatcher catcher;
        f.dialog->startButton()->click();
        // Start is refused with this one message, no run begins and focus moves to the type list.
        QCOMPARE(catcher.texts,
                 QStringList{"Select file system type for recovery of selected drive."});
        QVERIFY(!f.dialog->scanRunning());
        QCOMPARE(int(f.scan.runs), 0);
        QCOMPARE(f.dialog->focusWidget(), static_cast<QWidget*>(types));

        // A chosen type reaches the engine.
        types->setCurrentText("FAT16");
        f.dialog->startButton()->click();
        QTRY_VERIFY(f.scan.started);
        // The gate keeps the file system kind it was handed, which must match the chosen FAT16.
        QCOMPARE(f.scan.lastFsKind, std::optional(FsKind::Fat16));
        // Releases the gated scan so it can end before the fixture goes away.
        f.scan.finish = true;
        QTRY_VERIFY(!f.dialog->scanRunning());
    }

    void emptyStartFieldIsABadRangeOutsideVideoAndRaw() {
        Fixture f(SearchMode::Deep);
        f.dialog->startField()->setText("");
        // Deep mode does not give the empty start its own message as Raw does; it reports a bad
        // range.
        QCOMPARE(*f.dialog->validateStart(), QString::fromUtf8(texts::kBadRange));
    }

    void unreadableDriveIsNamedInPlainWords() {
        Fixture f(SearchMode::Basic);
        // One failing open of the device is enough for the check at Start to report it as
        // unavailable.
        f.opener->failOpens = 1;
        QCOMPARE(*f.dialog->validateStart(), QString(texts::kDriveNotAvailable));

        SearchEnvironment env;
        env.lister = f.lister;
        // An opener that denies access gives a different refusal, naming the device path and
        // mentioning the disk.
        env.opener = std::make_shared<DeniedOpener>();
        std::unique_ptr<CSearchDialog> denied(makeSearchDialog(SearchMode::Basic, env));
        QSignalSpy ready(denied.get(), &CSearchDialog::ready);
        denied->begin();
        QVERIFY(ready.wait(5000));
        const QString refusal = *denied->validateStart();
        QVERIFY(refusal.contains("not allowed to read /dev/fake1"));
        QVERIFY(refusal.contains("disk"));
    }

    void missingEngineSaysSoAndStartsNothing() {
        // With no engines given, Start must explain that the mode is missing instead of running
        // anything.
        Fixture f(SearchMode::Basic, /*withEngine=*/false);
        MessageCatcher catcher;
        f.dialog->startButton()->click();
        QCOMPARE(catcher.texts.size(), 1);
        QVERIFY(catcher.texts[0].contains("Basic Search is not available yet"));
        QVERIFY(!f.dialog->scanRunning());
    }

    void refusalsWhileScanning() {
        Fixture f(SearchMode::Basic);
        MessageCatcher catcher;
        f.dialog->startButton()->click();
        // scanRunning is already true when the click returns, before the worker reaches the
        // engine.
        QVERIFY(f.dialog->scanRunning());
        QTRY_VERIFY(f.scan.started);
        // The listing count and the tree label are captured so the test can show that Refresh
        // leaves both untouched.
        const int listings = f.lister->listings;
        const QString labelBefore =
            f.dialog->driveTree()->topLevelItem(0)->child(0)->child(0)->text(0);

        f.dialog->refreshButton()->click();
        QCOMPARE(catcher.texts.last(), QString(texts::kRefreshRefused));
        // A refused Refresh does not list the drives again.
        QCOMPARE(int(f.lister->listings), listings);
        QCOMPARE(f.dialog->driveTree()->topLevelItem(0)->child(0)->child(0)->text(0), labelBefore);

        f.dialog->backButton()->click();
        QCOMPARE(catcher.texts.last(), QString::fromUtf8(texts::kBackRefused));
        // A refused Back leaves the dialog open.
        QVERIFY(f.dialog->isVisible());

        // A second Start and a partition search are ignored while the scan runs.
        const int boxes = catcher.texts.size();
        f.dialog->startButton()->click();
        f.dialog->searchPartitionsButton()->click();
        QCOMPARE(catcher.texts.size(), boxes);
        QCOMPARE(int(f.scan.runs), 1);
    }

    void stopAnsweredNoKeepsScanningAndYesStops() {
        Fixture f(SearchMode::Deep);
        f.dialog->fsKindChoice()->setCurrentText("FAT32");
        // Every question is answered No until the answer is changed.
        MessageCatcher catcher(QMessageBox::No);
        f.dialog->startButton()->click();
        QTRY_VERIFY(f.scan.started);
        // The shown sector starts at the partition's first sector, 2048, or further on.
        QVERIFY(f.dialog->currentSectorLabel()->text().toULongLong() >= 2048);
        QCOMPARE(f.dialog->stopButton()->isEnabled(), true);
        // No second reader of the card while it is searched.
        QVERIFY(!f.dialog->drivePanel()->createImageButton()->isEnabled());
        QVERIFY(!f.dialog->drivePanel()->addImageButton()->isEnabled());

        f.dialog->stopButton()->click();
        QCOMPARE(catcher.texts.last(), QString(texts::kStopQuestion));
        // The Stop question has No as its default button.
        QCOMPARE(catcher.defaults.last(), QMessageBox::No);
        // After No the scan keeps going, shown by the sector label moving on.
        QTest::qWait(100);
        QVERIFY(f.dialog->scanRunning());
        const QString sectorBefore = f.dialog->currentSectorLabel()->text();
        QTRY_VERIFY(f.dialog->currentSectorLabel()->text() != sectorBefore);  // still moving

        catcher.setAnswer(QMessageBox::Yes);
        f.dialog->stopButton()->click();
        // After Yes the scan ends and counts as one finished scan, and the summary says it was
        // stopped.
        QTRY_VERIFY(!f.dialog->scanRunning());
        QCOMPARE(f.dialog->finishedScans(), 1);
        QVERIFY(f.dialog->summaryLabel()->text().contains(
            "Recovery is stopped in Deep Search Mode, use other search mode to recover your "
            "data."));
    }

    void finishedScanSaysCompleted() {
        Fixture f(SearchMode::Basic);
        f.dialog->startButton()->click();
        QTRY_VERIFY(f.scan.started);
        // Releasing the gate lets the scan finish normally, so the summary reports completion with
        // the folder count.
        f.scan.finish = true;
        QTRY_VERIFY(!f.dialog->scanRunning());
        QVERIFY(f.dialog->summaryLabel()->text().contains("Found 3 folders."));
        QVERIFY(f.dialog->summaryLabel()->text().contains(
            "Recovery is completed in Basic Search Mode, use other search mode to recover your "
            "data."));
        QVERIFY(f.dialog->resultsShown());
    }

    void backAfterResultsAsksSaveLogAndCancelStays() {
        Fixture f(SearchMode::Basic);
        f.dialog->startButton()->click();
        f.scan.finish = true;
        QTRY_VERIFY(!f.dialog->scanRunning());
        // Cancel to the save-log question leaves the results on screen.
        MessageCatcher catcher(QMessageBox::Cancel);
        f.dialog->backButton()->click();
        QCOMPARE(catcher.texts.last(), QString(texts::kSaveLogQuestion));
        QVERIFY(f.dialog->resultsShown());  // Cancel stays on the results

        // With No, Back first returns to drive selection in the same dialog; only a second Back
        // finishes it with kBackToMain.
        catcher.setAnswer(QMessageBox::No);
        QSignalSpy finished(f.dialog.get(), &QDialog::finished);
        f.dialog->backButton()->click();
        QVERIFY(!f.dialog->resultsShown());  // back to drive selection, same dialog
        QVERIFY(finished.isEmpty());
        f.dialog->backButton()->click();  // and from drive selection to the main screen
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished[0][0].toInt(), CSearchDialog::kBackToMain);
    }

    void closeBeforeAnyScanAsksOnlyTheExitQuestion() {
        Fixture f(SearchMode::Basic);
        // Before any scan, closing asks only the exit question, whose default is No; answering No
        // keeps the dialog visible.
        MessageCatcher catcher(QMessageBox::No);
        f.dialog->close();
        QCOMPARE(catcher.texts, QStringList{texts::kExitQuestion});
        QCOMPARE(catcher.defaults.last(), QMessageBox::No);
        QVERIFY(f.dialog->isVisible());

        catcher.setAnswer(QMessageBox::Yes);
        // Yes finishes the dialog with kExitProgram.
        QSignalSpy finished(f.dialog.get(), &QDialog::finished);
        f.dialog->close();
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished[0][0].toInt(), CSearchDialog::kExitProgram);
    }

    void closeAfterResultsAsksSaveLogFirst() {
        Fixture f(SearchMode::Deep);
        f.dialog->fsKindChoice()->setCurrentText("NTFS");
        f.dialog->startButton()->click();
        f.scan.finish = true;
        QTRY_VERIFY(!f.dialog->scanRunning());
        MessageCatcher catcher;
        // Queued answers are handed out in order: No to save the log, then No to exit.
        catcher.queue({QMessageBox::No, QMessageBox::No});
        f.dialog->close();
        QCOMPARE(catcher.texts, (QStringList{texts::kSaveLogQuestion, texts::kExitQuestion}));
    }

    void exitWhileScanningStopsTheWorker() {
        Fixture f(SearchMode::Photo);
        f.dialog->destinationField()->setText(QDir::tempPath());
        f.dialog->startButton()->click();
        QTRY_VERIFY(f.scan.started);
        MessageCatcher catcher(QMessageBox::Yes);
        f.dialog->close();
        // Only the exit question is asked, and the scan has stopped by the time close() returns,
        // with no polling.
        QCOMPARE(catcher.texts, QStringList{texts::kExitQuestion});
        QVERIFY(!f.dialog->scanRunning());
    }

    void vanishedDriveShowsNoDeviceAndHotplugRetries() {
        Fixture f(SearchMode::Basic);
        // A short retry delay keeps the automatic retry quick under test.
        f.dialog->noDeviceDialog()->setRetryDelay(50);
        // With no device present, Refresh finds nothing and shows the no-device dialog, disabling
        // the search dialog behind it.
        f.lister->present = false;
        f.dialog->refreshButton()->click();
        QTRY_VERIFY(f.dialog->noDeviceDialog()->isVisible());
        QVERIFY(!f.dialog->isEnabled());

        // Retry while the card is still missing: the dialog stays.
        f.dialog->noDeviceDialog()->retryButton()->click();
        QTRY_VERIFY(!f.dialog->noDeviceDialog()->retryPending());
        QTRY_VERIFY(!f.dialog->listingRunning());
        QVERIFY(f.dialog->noDeviceDialog()->isVisible());

        // The card comes back: the arrival event retries by itself and reselects the item.
        f.lister->present = true;
        // The arrival schedules a retry straight away; once the listing finds the card, the dialog
        // hides and the first partition is selected again.
        f.dialog->deviceArrived();
        QVERIFY(f.dialog->noDeviceDialog()->retryPending());
        QTRY_VERIFY(!f.dialog->noDeviceDialog()->isVisible());
        QVERIFY(f.dialog->isEnabled());
        QCOMPARE(f.dialog->currentKind(), QString("Part"));
        QCOMPARE(f.dialog->session().selection.range.start, 2048u);
    }

    void arrivalIsIgnoredWithoutTheNoDeviceDialog() {
        Fixture f(SearchMode::Basic);
        const int listings = f.lister->listings;
        // Without the no-device dialog on screen, an arrival schedules no retry and starts no
        // listing.
        f.dialog->deviceArrived();
        QTest::qWait(50);
        QVERIFY(!f.dialog->noDeviceDialog()->retryPending());
        QCOMPARE(int(f.lister->listings), listings);
    }

    void noDeviceExitReturnsToMainScreen() {
        Fixture f(SearchMode::Raw);
        f.lister->present = false;
        f.dialog->refreshButton()->click();
        QTRY_VERIFY(f.dialog->noDeviceDialog()->isVisible());
        QSignalSpy finished(f.dialog.get(), &QDialog::finished);
        // Exit in the no-device dialog finishes the search dialog with kBackToMain.
        f.dialog->noDeviceDialog()->exitButton()->click();
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished[0][0].toInt(), CSearchDialog::kBackToMain);
    }

    void showLogicalDrivesAddsAndRemovesTheNode() {
        Fixture f(SearchMode::Photo);
        // Closes whatever modal widget is active 50 ms after the checkbox is ticked.
        QTimer::singleShot(50, [] {
            if (auto* w = QApplication::activeModalWidget()) w->close();
        });
        // Ticking the box starts a new listing and returns while it runs, with the please-wait
        // widget showing.
        f.dialog->showLogicalBox()->setChecked(true);
        auto* wait = f.dialog->findChild<CPleaseWait*>();
        QVERIFY(wait && wait->isVisible());  // shown while the drives are listed again
        QTRY_VERIFY(!f.dialog->listingRunning());
        QVERIFY(!wait->isVisible());
        QVERIFY(f.dialog->selectItemByLabel("Logical Drives"));
        QVERIFY(f.dialog->selectItemByLabel("/media/CARD (64.00 MB - CARD - FAT32)"));
        // Selecting the mounted volume sets the range end to 129024.
        QCOMPARE(f.dialog->session().selection.range.end, 129024u);
        // Unticking lists again without the logical drives, and their node is gone.
        f.dialog->showLogicalBox()->setChecked(false);
        QTRY_VERIFY(!f.dialog->listingRunning());
        QVERIFY(!f.dialog->selectItemByLabel("Logical Drives"));
    }

    void showAllDisksListsAgainWithTheInternalDisks() {
        Fixture f(SearchMode::Photo);
        QTRY_VERIFY(!f.dialog->listingRunning());
        QCOMPARE(f.dialog->showAllDisksBox()->accessibleName(), QString("Show all disks"));
        QVERIFY(!f.dialog->showAllDisksBox()->isChecked());
        // The lister records whether the last listing asked for all disks, so each toggle can be
        // checked against it.
        QVERIFY(!f.lister->lastAllDisks);
        const int listings = f.lister->listings;
        f.dialog->showAllDisksBox()->setChecked(true);
        // Ticking the box must start a new listing that asks for all disks; unticking lists again
        // without them.
        QTRY_VERIFY(f.lister->listings > listings);
        QTRY_VERIFY(!f.dialog->listingRunning());
        QVERIFY(f.lister->lastAllDisks);
        f.dialog->showAllDisksBox()->setChecked(false);
        QTRY_VERIFY(!f.dialog->listingRunning());
        QTRY_VERIFY(!f.lister->lastAllDisks);
    }

    void searchMorePartitionsNeedsADiskAndAddsNewOnesOnce() {
        Fixture f(SearchMode::Basic);
        std::atomic<bool> release{false};
        std::atomic<int> modeSeen{0};
        // The engine finds the existing partition again, one new one twice, then waits.
        SearchEnvironment env;
        env.lister = f.lister;
        env.opener = f.opener;
        env.engines.partitionSearch = [&](const CatalogDisk&, int mode, JobContext& job,
                                          const std::function<void(CatalogPartition)>& found) {
            modeSeen = mode;
            // The first partition repeats the one already listed; the NTFS partition at 70000 is
            // reported twice, so only one new partition should appear.
            found({0, FsKind::Fat32, 2048, 131072, false, false, {}});
            found({0, FsKind::Ntfs, 70000, 131072, false, false, {}});
            found({0, FsKind::Ntfs, 70000, 131072, false, false, {}});
            // Holds the search open until the test releases it or the dialog asks to stop.
            while (!release && !job.stopRequested())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        };
        std::unique_ptr<CSearchDialog> d(makeSearchDialog(SearchMode::Basic, env));
        QSignalSpy ready(d.get(), &CSearchDialog::ready);
        d->begin();
        QVERIFY(ready.wait(5000));
        d->show();

        MessageCatcher catcher;
        // With a partition selected the search is refused, and the selection moves up to its disk,
        // so the next click is accepted.
        d->searchPartitionsButton()->click();  // a partition is selected, not a disk
        QCOMPARE(catcher.texts.last(), QString(texts::kSelectPhysicalDisk));
        QCOMPARE(d->currentKind(), QString("Hard Disk"));  // moved towards the disk

        // Answers the mode question from inside its modal loop: Standard is preselected, Advanced
        // is chosen and Continue pressed.
        QTimer::singleShot(30, [] {
            auto* smp = qobject_cast<CSmpSel*>(QApplication::activeModalWidget());
            QVERIFY(smp);
            QVERIFY(smp->standardChoice()->isChecked());
            smp->advancedChoice()->setChecked(true);
            smp->continueButton()->click();
        });
        d->searchPartitionsButton()->click();
        QTRY_VERIFY(d->partitionSearchRunning());
        // While searching, the button becomes a stop button and the tree is locked.
        QCOMPARE(d->searchPartitionsButton()->text(), QString("Stop Searching Partitions"));
        QVERIFY(!d->driveTree()->isEnabled());
        // The engine receives the chosen mode as CSmpSel::kAdvanced.
        QTRY_COMPARE(int(modeSeen), CSmpSel::kAdvanced);
        QTRY_VERIFY(d->selectItemByLabel("Partition - 2 ( NTFS )"));
        // The duplicate report did not add a third partition.
        QVERIFY(!d->selectItemByLabel("Partition - 3 ( NTFS )"));

        // A mode press or Refresh during the partition search does nothing.
        const int listings = f.lister->listings;
        d->refreshButton()->click();
        // Refresh during the partition search does not list again.
        QCOMPARE(int(f.lister->listings), listings);

        release = true;
        QTRY_VERIFY(!d->partitionSearchRunning());
        // On ending, one new partition is reported for the disk and the button and tree are
        // restored.
        QTRY_COMPARE(catcher.texts.last(),
                     QString("Found 1 more partition in selected Disk ( Disk - 1 )"));
        QCOMPARE(d->searchPartitionsButton()->text(), QString("Search More Partitions"));
        QVERIFY(d->driveTree()->isEnabled());
    }

    void stopSearchingPartitionsAsksAndStops() {
        Fixture f(SearchMode::Deep);
        SearchEnvironment env;
        env.lister = f.lister;
        env.opener = f.opener;
        // This engine never reports a partition; it waits until the dialog asks it to stop.
        env.engines.partitionSearch = [](const CatalogDisk&, int, JobContext& job,
                                         const std::function<void(CatalogPartition)>&) {
            while (!job.stopRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        };
        std::unique_ptr<CSearchDialog> d(makeSearchDialog(SearchMode::Deep, env));
        QSignalSpy ready(d.get(), &CSearchDialog::ready);
        d->begin();
        QVERIFY(ready.wait(5000));
        QVERIFY(d->selectItemByLabel("Removable Media (Disk1 - 64.00 MB)"));
        // Continue is pressed with the mode question's default choice.
        QTimer::singleShot(30, [] {
            if (auto* smp = qobject_cast<CSmpSel*>(QApplication::activeModalWidget()))
                smp->continueButton()->click();
        });
        d->searchPartitionsButton()->click();
        QTRY_VERIFY(d->partitionSearchRunning());

        MessageCatcher catcher(QMessageBox::No);
        d->searchPartitionsButton()->click();
        // Pressing the stop button asks first; No keeps the search running.
        QCOMPARE(catcher.texts.last(), QString(texts::kStopPartitionQuestion));
        QVERIFY(d->partitionSearchRunning());
        catcher.setAnswer(QMessageBox::Yes);
        d->searchPartitionsButton()->click();
        // Yes stops the search by the time the click returns; the short wait shows that no result
        // message follows.
        QVERIFY(!d->partitionSearchRunning());
        QTest::qWait(50);
        QCOMPARE(catcher.texts.size(), 2);  // no result message after a stop
        QCOMPARE(d->searchPartitionsButton()->text(), QString("Search More Partitions"));
    }

    // Files closed just before a search ends are in the grid and the counts the moment it
    // ends, although the views take them in batches a few times a second.
    void filesClosedJustBeforeTheEndAreShownWhenItEnds() {
        // No gated engine is needed; the Photo engine here runs the file hand-over itself and
        // returns an empty summary.
        Fixture f(SearchMode::Photo, false);
        SearchEnvironment env;
        env.lister = f.lister;
        env.opener = f.opener;
        env.engines.photo = [](Session&, JobContext&, const ScanOptions& options) {
            // Reports one carved file named fN.jpg to the listener; the paths do not exist.
            auto close = [&](int n) {
                CarvedFile file;
                file.extension = "jpg";
                file.name = "f" + std::to_string(n) + ".jpg";
                file.path = "/nonexistent/" + file.name;
                options.listener->fileClosed(file);
            };
            close(1);
            // The first file is handed over at once; the rest wait for the next batch, which
            // is not due before the search has ended.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            for (int n = 2; n <= 5; ++n) close(n);
            return ScanSummary{};
        };
        // The helper sets a destination, so Start passes the carving checks.
        std::unique_ptr<CSearchDialog> d = listedDialog(SearchMode::Photo, env);
        QVERIFY(d);
        d->startButton()->click();
        QVERIFY(d->scanRunning());
        QElapsedTimer deadline;
        deadline.start();
        // Spins the event loop in 1 ms slices and stops the moment the scan ends, so the checks
        // below see the state right at the end, with no events processed between.
        while (d->scanRunning() && deadline.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QVERIFY(!d->scanRunning());
        auto* carving = qobject_cast<CCarveSearch*>(d.get());
        QVERIFY(carving);
        // All five files must be in the thumbnails and the counts, not only the first one handed
        // over.
        QCOMPARE(carving->carvePanel()->thumbnails()->count(), 5);
        QVERIFY2(d->progressDetails()->text().contains("Found 5 files"),
                 qPrintable(d->progressDetails()->text()));
    }

    void workerQuestionsAndFailuresAreShownOnTheDialogThread() {
        Fixture f(SearchMode::Photo);
        const QString logPath = QDir::temp().filePath("pellorin-gui-worker-log.txt");
        // Removing the log first ensures that the code found later was written by this run.
        QFile::remove(logPath);
        SearchEnvironment env;
        env.lister = f.lister;
        env.opener = f.opener;
        env.errorLog = std::make_shared<FileErrorLog>(logPath.toStdString());
        std::atomic<int> answered{-1};
        std::atomic<bool> applyAll{false};
        env.engines.photo = [&](Session&, JobContext& job, const ScanOptions&) {
            // The worker asks the medium-removed question and records the answer it gets back,
            // then fails a guarded step with an exception.
            const auto answer = job.decisions().mediumRemoved("/dev/fake1");
            answered = int(answer.action);
            applyAll = answer.applyUntilDone;
            runGuardedStep(job, steps::kReadingDirectory,
                           [] { throw std::runtime_error("bad read"); });
            return ScanSummary{};
        };
        std::unique_ptr<CSearchDialog> d = listedDialog(SearchMode::Photo, env);
        QVERIFY(d);

        // The dialogs run their own modal loops; a timer answers them from inside.
        bool escapeIgnored = false;
        bool waitedForAnswer = false;
        bool runningDuringReport = false;
        QString headline;
        // Each modal dialog runs its own loop, so this timer checks every 10 ms which one is
        // active and answers it.
        QTimer poll;
        poll.setInterval(10);
        connect(&poll, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* removed = qobject_cast<CMediaRemoved*>(modal)) {
                // The "seen" property stops the dialog from being handled again while it stays
                // open across later ticks.
                if (removed->property("seen").toBool()) return;
                removed->setProperty("seen", true);
                // Escape must not close the question; only its buttons answer it.
                QTest::keyClick(removed, Qt::Key_Escape);  // only its buttons answer
                escapeIgnored = removed->isVisible();
                // While the question is open the worker has not yet received an answer, so
                // answered is still -1.
                waitedForAnswer = answered == -1;
                removed->applyBox()->setChecked(true);
                removed->retryButton()->click();
            } else if (auto* report = qobject_cast<CErrorReportDlg*>(modal)) {
                headline = report->headlineShown();
                // The scan is still running while the error report is shown, because the failing
                // step waits for the report.
                runningDuringReport = d->scanRunning();  // the step waits for the report
                report->accept();
            }
        });
        poll.start();
        d->startButton()->click();
        QTRY_VERIFY(!d->scanRunning());
        poll.stop();
        QVERIFY(escapeIgnored);
        QVERIFY(waitedForAnswer);
        // The worker gets Retry and Continue with apply-until-done set, as chosen in the dialog.
        QCOMPARE(int(answered), int(MediumRemovedAction::RetryAndContinue));
        QVERIFY(applyAll);
        // The report headline names the failed step and carries a code, and the same code is
        // written to the error log.
        QCOMPARE(headline,
                 QString("Error while executing \" Reading directory \" command (0x0011E_R_MP)"));
        QVERIFY(runningDuringReport);
        QTRY_VERIFY(!d->scanRunning());
        QFile log(logPath);
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().contains("0x0011E_R_MP"));
    }

    void questionDialogsAnswerOnlyThroughTheirButtons() {
        CMediaRemoved removed;
        CSmpSel modes;
        // Each dialog is paired with the accessible names its buttons must have, in the order
        // findChildren returns them.
        const std::vector<std::pair<QDialog*, QStringList>> dialogs{
            {&removed, {"Retry and Continue...", "Cancel Searching"}},
            {&modes, {"Continue", "Cancel"}}};
        for (const auto& [dialog, texts] : dialogs) {
            QStringList seen;
            for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
                // No button is auto-default, so Return cannot press one by accident.
                QVERIFY(!b->autoDefault());
                seen << QAccessible::queryAccessibleInterface(b)->text(QAccessible::Name);
            }
            QCOMPARE(seen, texts);
            dialog->show();
            // Neither Return nor Escape closes the dialog.
            for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) QTest::keyClick(dialog, key);
            QVERIFY(dialog->isVisible());
        }
        // Retry with the apply box ticked accepts the dialog, and its answer carries both choices.
        removed.applyBox()->setChecked(true);
        removed.retryButton()->click();
        QCOMPARE(removed.result(), int(QDialog::Accepted));
        QVERIFY(removed.answer().applyUntilDone);
        QCOMPARE(removed.answer().action, MediumRemovedAction::RetryAndContinue);
        // Choosing Advanced and pressing Continue makes chosenMode report kAdvanced.
        modes.advancedChoice()->setChecked(true);
        modes.continueButton()->click();
        QCOMPARE(modes.chosenMode(), CSmpSel::kAdvanced);
    }

    void diskWithoutCapacityIsRefused() {
        auto lister = std::make_shared<FakeLister>();
        // Lists one disk built by card(3), with its partitions removed, no capacity and zero
        // sectors.
        struct Empty : FakeLister {
            DriveCatalog list(const ListingChoice&, const std::vector<std::string>&, SearchMode,
                              JobContext&) override {
                DriveCatalog c;
                c.disks.push_back(card(3));
                c.disks[0].partitions.clear();
                c.disks[0].hasCapacity = false;
                c.disks[0].totalSectors = 0;
                return c;
            }
        };
        SearchEnvironment env;
        env.lister = std::make_shared<Empty>();
        // A partition search engine is supplied that does nothing, so a refusal can only come from
        // the disk check.
        env.engines.partitionSearch = [](const CatalogDisk&, int, JobContext&,
                                         const std::function<void(CatalogPartition)>&) {};
        std::unique_ptr<CSearchDialog> d(makeSearchDialog(SearchMode::Basic, env));
        QSignalSpy ready(d.get(), &CSearchDialog::ready);
        d->begin();
        QVERIFY(ready.wait(5000));
        // With no partition to select, the disk itself is the current item.
        QCOMPARE(d->currentKind(), QString("Hard Disk"));
        MessageCatcher catcher;
        d->searchPartitionsButton()->click();
        // The refusal text is formatted with the disk's number, 3.
        QCOMPARE(catcher.texts.last(), QString::asprintf(texts::kNoPhysicalStorage, 3));
    }
};

// QTEST_MAIN creates the QApplication and runs every private slot; the moc include is needed
// because Q_OBJECT is declared in this source file.
QTEST_MAIN(SearchFrameTest)
#include "search_frame_test.moc"
