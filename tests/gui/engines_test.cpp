// SPDX-License-Identifier: GPL-3.0-or-later
// The search dialogs running the real engines on generated camera cards: the drive tree lists
// the image and its partition, Basic Search recovers its folders, Deep Search rebuilds a
// re-formatted card, Photo Search writes the photos with progress, and Stop answered Yes ends
// a carving scan early.

#include <QLabel>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "disk/bad_sector_map.h"
#include "gui_test_support.h"
#include "platform/file_source.h"
#include "scripted.h"
#include "search/CSmpSel.h"
#include "search/mode_dialogs.h"
#include "test_images.h"
#include "widgets/CMediaRemoved.h"

using namespace pellorin;
using namespace pellorin::gui;
using namespace pellorin::gui::test;

namespace {

// Real image reads, slowed down so a Stop surely lands while the scan runs.
class SlowOpener : public SourceOpener {
  public:
    // Opens the real file, then wraps it so each read first waits 5 ms; size and path come
    // straight from the file.
    Result<std::unique_ptr<SectorSource>> open(const std::string& path) override {
        auto source = FileSectorSource::open(path);
        if (!source) return source.error();
        return std::unique_ptr<SectorSource>(new Slow(std::move(source.value())));
    }

  private:
    // Owns the wrapped source; only readAt adds the delay.
    struct Slow : SectorSource {
        explicit Slow(std::unique_ptr<SectorSource> inner) : inner(std::move(inner)) {}
        const std::string& path() const override { return inner->path(); }
        std::uint64_t sizeBytes() const override { return inner->sizeBytes(); }
        Result<std::size_t> readAt(std::uint64_t offset, MutableByteSpan out) override {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return inner->readAt(offset, out);
        }
        std::unique_ptr<SectorSource> inner;
    };
};

// Real reads, with the paths asked for kept (from the workers).
class RecordingOpener : public SourceOpener {
  public:
    // Every path is recorded, the refused one too, before it is refused; both steps run under the
    // lock because the scan workers call open from their own threads.
    Result<std::unique_ptr<SectorSource>> open(const std::string& path) override {
        {
            std::lock_guard lock(mutex_);
            paths_.push_back(path);
            if (path == refused_)
                return makeError(ErrorKind::PermissionDenied, "cannot open " + path);
        }
        auto source = FileSectorSource::open(path);
        if (!source) return source.error();
        return std::unique_ptr<SectorSource>(std::move(source.value()));
    }
    // True if any open asked for this path since the last forget().
    bool asked(const std::string& path) {
        std::lock_guard lock(mutex_);
        return std::find(paths_.begin(), paths_.end(), path) != paths_.end();
    }
    // Only one path is refused at a time; a new call replaces the old one.
    void refuse(std::string path) {
        std::lock_guard lock(mutex_);
        refused_ = std::move(path);
    }
    std::size_t count() {
        std::lock_guard lock(mutex_);
        return paths_.size();
    }
    void forget() {
        std::lock_guard lock(mutex_);
        paths_.clear();
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> paths_;
    std::string refused_;
};

// Real image reads until the card is pulled: once armed, the first read at or past `fromByte`
// finds it gone, and from then on reads fail with ENXIO, the size query fails and opens fail,
// as for a USB card pulled out during the scan.
class PulledCardOpener : public SourceOpener {
  public:
    // The state is shared between the opener and every source it opens, so a pull seen by one
    // source makes all of them, and any later open, fail.
    explicit PulledCardOpener(std::uint64_t fromByte) : state_(std::make_shared<State>()) {
        state_->from = fromByte;
    }
    Result<std::unique_ptr<SectorSource>> open(const std::string& path) override {
        // Once gone, even a new open fails, as for a device node that has disappeared.
        if (state_->gone) return makeError(ErrorKind::Io, "no such device", ENXIO);
        auto source = FileSectorSource::open(path);
        if (!source) return source.error();
        return std::unique_ptr<SectorSource>(new Pulled(std::move(source.value()), state_));
    }
    // Until armed, reads pass through, so the listing and setup before the scan see a whole card.
    void arm() { state_->armed = true; }
    // The byte offset of the read that found the card gone.
    std::uint64_t pulledAt() const { return state_->pulledAt; }

  private:
    // The flags and pulledAt are atomic because scan workers read and set them from several
    // threads.
    struct State {
        std::atomic<bool> armed{false}, gone{false};
        std::uint64_t from = 0;
        std::atomic<std::uint64_t> pulledAt{0};
    };
    struct Pulled : SectorSource {
        Pulled(std::unique_ptr<SectorSource> inner, std::shared_ptr<State> state)
            : inner(std::move(inner)), state(std::move(state)) {}
        const std::string& path() const override { return inner->path(); }
        std::uint64_t sizeBytes() const override { return inner->sizeBytes(); }
        Result<std::size_t> readAt(std::uint64_t offset, MutableByteSpan out) override {
            // The read that first reaches past from trips the pull, and pulledAt keeps the start
            // of that read, which may lie below from: with from at sector 65536, an 8192-byte read
            // at sector 65528 ends past it and records byte 65528 × 512.
            if (state->armed && !state->gone && offset + out.size() > state->from) {
                state->pulledAt = offset;
                state->gone = true;
            }
            // Every read after the pull fails with ENXIO, the one that tripped it too.
            if (state->gone) return makeError(ErrorKind::Io, "no such device", ENXIO);
            return inner->readAt(offset, out);
        }
        // Size queries fail with ENODEV once the card is gone, while the size itself still comes
        // from the file.
        Result<std::uint64_t> currentSizeBytes() override {
            if (state->gone) return makeError(ErrorKind::Io, "no such device", ENODEV);
            return inner->currentSizeBytes();
        }
        std::unique_ptr<SectorSource> inner;
        std::shared_ptr<State> state;
    };
    std::shared_ptr<State> state_;
};

// Hands the same opener to both the engine hooks and the environment, so the listing and the scans
// read through it alike, and loads only the one image.
std::unique_ptr<CSearchDialog> openOnCard(SearchMode mode, const std::string& image,
                                          std::shared_ptr<SourceOpener> opener = nullptr) {
    SearchEnvironment env;
    env.engines = defaultEngineHooks(
        {std::filesystem::path(PELLORIN_DATA_SOURCE_DIR) / "signatures"}, opener);
    env.opener = std::move(opener);
    env.lister = makeDefaultDriveLister();
    env.images = {image};
    return openReadyDialog(mode, env);
}

// Every text the dialog shows: window title, labels, buttons, tree and details rows, tool tips.
QStringList shownTexts(QWidget* top) {
    QStringList texts{top->windowTitle()};
    for (QWidget* w : top->findChildren<QWidget*>()) {
        texts << w->toolTip();
        if (auto* l = qobject_cast<QLabel*>(w)) texts << l->text();
        if (auto* b = qobject_cast<QAbstractButton*>(w)) texts << b->text();
        if (auto* t = qobject_cast<QTreeWidget*>(w))
            for (QTreeWidgetItemIterator it(t); *it; ++it)
                for (int c = 0; c < t->columnCount(); ++c)
                    texts << (*it)->text(c) << (*it)->toolTip(c);
    }
    return texts;
}

// Counts the regular files below root at any depth; root must exist, or the directory iterator
// throws.
std::size_t filesUnder(const std::filesystem::path& root) {
    std::size_t n = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        if (e.is_regular_file()) ++n;
    return n;
}

}  // namespace

class EnginesTest : public QObject {
    Q_OBJECT
  private slots:
    // The listing and Search More Partitions go through the opener the scans use, so a drive
    // refused to the user is asked of the disk service there too.
    void listingAndPartitionSearchOpenThroughTheScansOpener() {
        // The listing is made with no drives and the one image, for the Basic mode.
        const std::string image = pellorin::test::imagePath("sample_card");
        auto opener = std::make_shared<RecordingOpener>();
        pellorin::test::RecordingReporter reporter;
        pellorin::test::ScriptedDecisions decisions;
        JobContext job(reporter, decisions);
        const DriveCatalog catalog =
            makeDefaultDriveLister(opener)->list({}, {image}, SearchMode::Basic, job);
        QCOMPARE(catalog.images.size(), std::size_t(1));
        QVERIFY(opener->asked(image));
        // Clearing the record shows that the partition search opens the image again through the
        // same opener.
        opener->forget();
        const EngineHooks hooks = defaultEngineHooks({}, opener);
        hooks.partitionSearch(catalog.images.front(), 5, job, [](const CatalogPartition&) {});
        QVERIFY(opener->asked(image));

        // Once refused, the rest of that listing is opened without asking again.
        const std::string second = pellorin::test::imagePath("deep_fat_reformatted", {"fat32"});
        opener->forget();
        // From here on the first image's open fails as a refused permission.
        opener->refuse(image);
        const DriveCatalog refused =
            makeDefaultDriveLister(opener)->list({}, {image, second}, SearchMode::Basic, job);
        // Only the refused image went through the opener; the second was listed without it.
        QCOMPARE(opener->count(), std::size_t(1));
        QCOMPARE(refused.images.size(), std::size_t(1));
        // The refused image is left out, and the second one alone is listed.
        QCOMPARE(refused.images.front().devicePath, second);
    }

    void basicSearchRecoversTheCardsFolders() {
        const std::string image = pellorin::test::imagePath("sample_card");
        auto dialog = openOnCard(SearchMode::Basic, image);
        // The card's partition table makes the first entry a partition, its FAT32 file system
        // found at sector 2048.
        QCOMPARE(dialog->currentKind(), QString("Part"));
        QCOMPARE(dialog->session().selection.fsKind, std::optional(FsKind::Fat32));
        QCOMPARE(dialog->session().selection.range.start, 2048u);
        dialog->startButton()->click();
        QVERIFY(dialog->scanRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->scanRunning(), 60000);
        const QString summary = dialog->summaryLabel()->text();
        QVERIFY2(summary.contains("folders recovered"), qPrintable(summary));
        QVERIFY(summary.contains("Recovery is completed in Basic Search Mode"));
        QVERIFY(dialog->resultsShown());
        // A finished Basic scan adds one to the session's count.
        QCOMPARE(dialog->session().access.basicScanCount, 1u);
    }

    void deepSearchRebuildsAReformattedCard() {
        const std::string image = pellorin::test::imagePath("deep_fat_reformatted", {"fat32"});
        auto dialog = openOnCard(SearchMode::Deep, image);
        QCOMPARE(dialog->currentKind(), QString("Part"));
        // The range end is kept to check later that progress stops on the drive's own last sector.
        const auto end = dialog->session().selection.range.end;
        dialog->fsKindChoice()->setCurrentText("FAT32");
        MessageCatcher catcher;
        dialog->startButton()->click();
        QVERIFY(dialog->scanRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->scanRunning(), 120000);
        const QString summary = dialog->summaryLabel()->text();
        // Five folders and the fifteen photos in them; the two top-level folders come back as
        // "DIR1" and "DIR4", their names went with the old root directory.
        QVERIFY2(summary.startsWith("Found 1 FAT32 file system: 5 folders and 15 files "
                                    "recovered."),
                 qPrintable(summary));
        QVERIFY(summary.contains("Recovery is completed in Deep Search Mode"));
        // Where the file system lies, as the command line lists it.
        QVERIFY2(summary.contains(
                     QRegularExpression("#1 FAT32 start \\d+  end \\d+  \\(.*\\)  SPC \\d+")),
                 qPrintable(summary));
        QVERIFY(dialog->resultsShown());
        QCOMPARE(dialog->session().access.deepScanCount, 1u);
        // A Deep scan is counted apart from Basic ones.
        QCOMPARE(dialog->session().access.basicScanCount, 0u);
        // The scan's progress is shown on the drive's own sectors and its total is the
        // dialog's line, not a message box.
        QCOMPARE(catcher.texts, QStringList{});
        // At the end the sector field shows the range's last sector, not a count relative to its
        // start.
        QCOMPARE(dialog->currentSectorLabel()->text().toULongLong(), quint64(end));

        // A second scan for a type that is not there: nothing to show, counted once again.
        dialog->fsKindChoice()->setCurrentText("NTFS");
        dialog->startButton()->click();
        QVERIFY(dialog->scanRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->scanRunning(), 120000);
        QVERIFY2(dialog->summaryLabel()->text().startsWith(
                     "No lost NTFS file system was found in the selected range."),
                 qPrintable(dialog->summaryLabel()->text()));
        QVERIFY(!dialog->resultsShown());
        // The NTFS scan found nothing, and the count stays at 1.
        QCOMPARE(dialog->session().access.deepScanCount, 1u);
    }

    void stopEndsADeepScanAndKeepsItCounted() {
        const std::string image = pellorin::test::imagePath("deep_fat_reformatted", {"fat32"});
        // The slowed reads keep the scan running long enough for Stop to land.
        auto dialog = openOnCard(SearchMode::Deep, image, std::make_shared<SlowOpener>());
        dialog->fsKindChoice()->setCurrentText("FAT32");
        // Answers Yes to the confirmation that Stop brings up.
        MessageCatcher catcher(QMessageBox::Yes);
        dialog->startButton()->click();
        QVERIFY(dialog->scanRunning());
        dialog->stopButton()->click();
        QCOMPARE(catcher.texts.last(), QString("Do you want to stop searching?"));
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->scanRunning(), 30000);
        QCOMPARE(dialog->statusLabel()->text(), QString("Stopped."));
        QVERIFY2(dialog->summaryLabel()->text().contains(
                     "Recovery is stopped in Deep Search Mode, use other search mode to recover "
                     "your data."),
                 qPrintable(dialog->summaryLabel()->text()));
        // Stopped early, the sector field stays below the range's end.
        QVERIFY(dialog->currentSectorLabel()->text().toULongLong() <
                dialog->session().selection.range.end);
        // A stopped scan is still counted.
        QCOMPARE(dialog->session().access.deepScanCount, 1u);
    }

    void photoSearchWritesThePhotosWithProgress() {
        const std::string image = pellorin::test::imagePath("sample_card");
        pellorin::test::TempDir out;
        auto dialog = openOnCard(SearchMode::Photo, image);
        dialog->destinationField()->setText(QString::fromStdString(out.path().string()));
        dialog->startButton()->click();
        QVERIFY(dialog->scanRunning());
        QVERIFY(dialog->statusLabel()->text().size() > 0);
        // The summary stays hidden while the scan runs and appears at its end.
        QVERIFY(dialog->summaryLabel()->isHidden());
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->scanRunning(), 120000);
        // The bar runs from 0 to 1000, so 1000 means the whole range was scanned.
        QCOMPARE(dialog->scanBar()->value(), 1000);
        // The sector field follows the drive's sectors, also when the range starts past 0.
        QVERIFY(dialog->session().selection.range.start > 0);
        QCOMPARE(dialog->currentSectorLabel()->text().toULongLong(),
                 quint64(dialog->session().selection.range.end));
        const QString summary = dialog->summaryLabel()->text();
        QVERIFY2(summary.contains("files recovered into"), qPrintable(summary));
        // Every photo of the card, deleted or not, is carved (the Thorough pass may add more).
        QVERIFY(filesUnder(out.path()) >= 18);
    }

    void searchMorePartitionsFindsTheLostOnesOfAWipedCard() {
        const std::string image = pellorin::test::imagePath("partition_layouts", {"zeroed"});
        auto dialog = openOnCard(SearchMode::Basic, image);
        // The zeroed image has no partition table, so the whole disk is the selection.
        QCOMPARE(dialog->currentKind(), QString("Hard Disk"));  // no table: the disk itself
        // Armed before the click so it fires while the mode chooser is up, picking Standard Mode.
        QTimer::singleShot(30, [] {
            if (auto* smp = qobject_cast<CSmpSel*>(QApplication::activeModalWidget()))
                smp->continueButton()->click();  // Standard Mode
        });
        MessageCatcher catcher;
        dialog->searchPartitionsButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->partitionSearchRunning() && !catcher.texts.isEmpty(),
                                 60000);
        QCOMPARE(catcher.texts.last(),
                 QString("Found 3 more partitions in selected Image ( Image - image.img )"));
        // The found partitions are added to the drive tree, where they can be selected like any
        // listed one.
        QVERIFY(dialog->selectItemByLabel("Partition - 1 ( FAT32 )"));
        QCOMPARE(dialog->currentKind(), QString("Recognised"));
        QCOMPARE(dialog->session().selection.range.start, 2048u);
        QCOMPARE(dialog->session().selection.fsKind, std::optional(FsKind::Fat32));
        // The found partition is searched like any other.
        dialog->startButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->scanRunning(), 60000);
        QVERIFY2(dialog->resultsShown(), qPrintable(dialog->summaryLabel()->text()));
        // Going back asks whether to save a log; No keeps this test from writing one.
        catcher.setAnswer(QMessageBox::No);  // no log for this result
        dialog->backButton()->click();
        QVERIFY(!dialog->resultsShown());
        catcher.texts.clear();

        // A second search finds nothing new: what was added is known to the engine.
        QTimer::singleShot(30, [] {
            if (auto* smp = qobject_cast<CSmpSel*>(QApplication::activeModalWidget()))
                smp->continueButton()->click();
        });
        // The image itself is selected again so the second search covers the same disk.
        QVERIFY(dialog->selectItemByLabel("image.img (Image - 128.00 MB)"));
        dialog->searchPartitionsButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->partitionSearchRunning() && catcher.texts.size() == 1,
                                 60000);
        QCOMPARE(catcher.texts.last(),
                 QString("No more partitions found in selected Image ( Image - image.img )"));
    }

    void searchMorePartitionsInsideAVolumeFindsAnOlderFileSystem() {
        namespace fs = std::filesystem;
        const fs::path dir = pellorin::test::imageDir("volume_with_old_fs");
        auto dialog = openOnCard(SearchMode::Deep, (dir / "image.img").string());
        // With no partition table, the image is taken as one volume.
        QCOMPARE(dialog->currentKind(), QString("Logical"));  // no table: the image is a volume
        QTimer::singleShot(30, [] {
            if (auto* smp = qobject_cast<CSmpSel*>(QApplication::activeModalWidget()))
                smp->continueButton()->click();
        });
        MessageCatcher catcher;
        dialog->searchPartitionsButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->partitionSearchRunning() && !catcher.texts.isEmpty(),
                                 60000);
        QCOMPARE(catcher.texts.last(),
                 QString("Found 1 more partition in selected Volume ( Volume - image.img )"));
        // The new file system's own boot sector and its backup are the volume, not findings.
        QVERIFY(dialog->selectItemByLabel("Recognised1 - image.img - FAT16"));
        QCOMPARE(dialog->session().selection.range.start, 32768u);
        // The older file system lies in sectors 32768 to 49152 of the volume, 16384 sectors.
        QCOMPARE(dialog->session().selection.range.end, 49152u);
        QCOMPARE(dialog->session().selection.fsKind, std::optional(FsKind::Fat16));
        // It is searched like any other drive, and its photos come back.
        dialog->fsKindChoice()->setCurrentText("FAT16");
        dialog->startButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->scanRunning(), 60000);
        QVERIFY2(dialog->resultsShown(), qPrintable(dialog->summaryLabel()->text()));
        const TreeItemId camera = dialog->session().tree.findByPath("Root/DCIM/100CAMRA");
        QVERIFY(camera != kNoTreeItem);
        // Only the camera folder is marked, so only its photos are saved.
        dialog->resultPanel()->view()->treeModel()->setChecked(camera, true);
        pellorin::test::TempDir out;
        ResultHooks& h = dialog->hooks();
        // The destination is the temporary folder, and the same-device and beside-image checks
        // answer false so no warning stands in the way.
        h.pickDestination = [&](QWidget*) { return QString::fromStdString(out.path().string()); };
        h.sameDevice = [](const std::string&, const std::string&) { return false; };
        h.besideImage = [](const std::string&, const std::string&) { return false; };
        h.saved = [](QWidget*, const QString&) { return false; };
        QVERIFY(dialog->resultPanel()->saveData());
        // Each saved photo must match the expected one byte for byte.
        for (const auto& e : fs::directory_iterator(dir / "expected/DCIM/100CAMRA"))
            QVERIFY(pellorin::test::readFileBytes(e.path()) ==
                    pellorin::test::readFileBytes(out / "DCIM/100CAMRA" / e.path().filename()));
        catcher.setAnswer(QMessageBox::No);
    }

    void userTextsAreLinuxOnesAndNameTheImage() {
        const std::string image = pellorin::test::imagePath("sample_card", {"fat32"});
        // Each mode's dialog is opened on the same image and all its shown texts are searched.
        for (SearchMode mode : {SearchMode::Basic, SearchMode::Deep, SearchMode::Photo,
                                SearchMode::Video, SearchMode::Raw}) {
            auto dialog = openOnCard(mode, image);
            const QString all = shownTexts(dialog.get()).join('\n');
            // The image is named in the drive list's first line.
            QVERIFY2(all.contains("1. Image File : "), qPrintable(all));
            for (const char* word :
                 {"Corvant", "My Computer", "FILEBACKEDVIRTUAL", "Disk Management", "Serarching",
                  "Disk Number", "Disk - 25", "Disk25", "'My Computer'"})
                QVERIFY2(!all.contains(word, Qt::CaseInsensitive),
                         qPrintable(QString("%1 in mode %2").arg(word).arg(int(mode))));
        }
    }

    void basicSearchReadsAFat16VolumeAndNamesAnEmptyMedium() {
        // A FAT16 volume image (no partition table), whatever the system calls its type.
        auto fat16 = openOnCard(SearchMode::Basic, pellorin::test::imagePath("fat16_volume"));
        QCOMPARE(fat16->currentKind(), QString("Logical"));
        fat16->startButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!fat16->scanRunning(), 60000);
        QVERIFY2(fat16->resultsShown(), qPrintable(fat16->summaryLabel()->text()));
        QVERIFY(fat16->session().tree.findByPath("Root/DCIM/100CAMRA") != kNoTreeItem);

        // A medium without any file system: the refusal names none and points to Photo Search.
        pellorin::test::TempDir dir;
        const auto blank = dir / "blank.img";
        { std::ofstream(blank.string()); }
        // resize_file fills the new length with zeros, giving a 4 MiB medium without any file
        // system.
        std::filesystem::resize_file(blank, 4 << 20);
        auto empty = openOnCard(SearchMode::Basic, blank.string());
        MessageCatcher catcher;
        empty->startButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!empty->scanRunning(), 60000);
        const QString said =
            catcher.texts.join('\n') + empty->summaryLabel()->text() + empty->statusLabel()->text();
        QVERIFY2(said.contains("Photo Search"), qPrintable(said));
        // No empty quoted name may appear where a file system would be named.
        QVERIFY2(!said.contains("''"), qPrintable(said));
    }

    // "Cancel Searching" for a pulled card is no completed scan: the panel says where the scan
    // was cut short and that what was found up to there is shown, and the bar stays there.
    void aPulledCardCutsEachSearchShort() {
        const std::string image = pellorin::test::imagePath("sample_card");
        for (SearchMode mode : {SearchMode::Basic, SearchMode::Deep, SearchMode::Photo}) {
            pellorin::test::TempDir out;
            // A new opener per mode, since a pulled card stays gone; the pull comes at sector
            // 65536.
            auto opener = std::make_shared<PulledCardOpener>(std::uint64_t{65536} * 512);
            auto dialog = openOnCard(mode, image, opener);
            if (mode == SearchMode::Deep) dialog->fsKindChoice()->setCurrentText("FAT32");
            if (mode == SearchMode::Photo)
                dialog->destinationField()->setText(QString::fromStdString(out.path().string()));
            opener->arm();
            int asked = 0;
            QTimer poll;
            poll.setInterval(10);
            connect(&poll, &QTimer::timeout, [&] {
                auto* removed = qobject_cast<CMediaRemoved*>(QApplication::activeModalWidget());
                // The "seen" property counts each notice once and clicks Cancel only once, even if
                // the timer fires again before it closes.
                if (!removed || removed->property("seen").toBool()) return;
                removed->setProperty("seen", true);
                ++asked;
                removed->cancelButton()->click();
            });
            poll.start();
            MessageCatcher catcher;
            dialog->startButton()->click();
            QVERIFY(dialog->scanRunning());
            QTRY_VERIFY_WITH_TIMEOUT(!dialog->scanRunning(), 120000);
            poll.stop();
            const QString mode_ = QString::number(int(mode));
            // A single notice is expected however many reads fail after the pull.
            QVERIFY2(asked == 1, qPrintable(mode_));
            QVERIFY2(opener->pulledAt() > 0, qPrintable(mode_));
            const quint64 at = opener->pulledAt() / 512;
            // The session keeps the sector of the read that found the card gone.
            QCOMPARE(quint64(dialog->session().medium.goneAt), at);
            const QString summary = dialog->summaryLabel()->text();
            QVERIFY2(summary.contains(QString("The search was cut short at sector %1: the medium "
                                              "stopped answering")
                                          .arg(at)),
                     qPrintable(summary));
            QVERIFY2(summary.contains("What was found up to there is shown."), qPrintable(summary));
            QVERIFY2(!summary.contains("is completed"), qPrintable(summary));
            QCOMPARE(dialog->statusLabel()->text(),
                     QString("Cut short: the medium stopped answering."));
            QCOMPARE(dialog->currentSectorLabel()->text().toULongLong(), at);
            const SectorRange range = dialog->session().selection.range;
            // The bar stops where the scan was cut short, on the 0 to 1000 scale over the selected
            // range.
            QCOMPARE(dialog->scanBar()->value(),
                     int((at - range.start) * 1000 / (range.end - range.start)));
            // The log question after the search is answered No.
            catcher.setAnswer(QMessageBox::No);  // no log for what was found
        }
    }

    void aCardPulledDuringSearchMorePartitionsSaysWhereAndKeepsWhatWasFound() {
        const std::string image = pellorin::test::imagePath("partition_layouts", {"zeroed"});
        // Gone after the first partition's boot sector (sector 2048) was probed.
        auto opener = std::make_shared<PulledCardOpener>(std::uint64_t{2112} * 512);
        auto dialog = openOnCard(SearchMode::Basic, image, opener);
        opener->arm();
        int asked = 0;
        QTimer poll;
        poll.setInterval(10);
        connect(&poll, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            // One poll answers both dialogs: the mode chooser with Standard Mode, and the
            // removed-medium notice with Cancel, once.
            if (auto* smp = qobject_cast<CSmpSel*>(modal)) {
                smp->continueButton()->click();  // Standard Mode
            } else if (auto* removed = qobject_cast<CMediaRemoved*>(modal)) {
                if (removed->property("seen").toBool()) return;
                removed->setProperty("seen", true);
                ++asked;
                removed->cancelButton()->click();
            }
        });
        poll.start();
        MessageCatcher catcher;
        dialog->searchPartitionsButton()->click();
        // Two messages are expected: the cut-short notice and the search's closing message.
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->partitionSearchRunning() && catcher.texts.size() == 2,
                                 60000);
        poll.stop();
        QCOMPARE(asked, 1);
        const quint64 at = opener->pulledAt() / 512;
        // The first read to reach past sector 2112 began at sector 4096.
        QCOMPARE(at, quint64(4096));
        // The notice and the search's closing message, in whichever order the boxes come up.
        QVERIFY2(catcher.texts.contains(QString::fromStdString(searchCutShortText(at))),
                 qPrintable(catcher.texts.join('\n')));
        QVERIFY2(catcher.texts.contains(
                     QString("Found 1 more partition in selected Image ( Image - image.img )")),
                 qPrintable(catcher.texts.join('\n')));
        // The partition found before the pull is kept in the drive tree.
        QVERIFY(dialog->selectItemByLabel("Partition - 1 ( FAT32 )"));
    }

    void stopEndsACarvingScanEarly() {
        const std::string image = pellorin::test::imagePath("sample_card");
        pellorin::test::TempDir out;
        // Raw carving over slowed reads, so Stop lands before the scan ends.
        auto dialog = openOnCard(SearchMode::Raw, image, std::make_shared<SlowOpener>());
        dialog->destinationField()->setText(QString::fromStdString(out.path().string()));
        MessageCatcher catcher(QMessageBox::Yes);
        dialog->startButton()->click();
        QVERIFY(dialog->scanRunning());
        dialog->stopButton()->click();
        QCOMPARE(catcher.texts.last(), QString("Do you want to stop searching?"));
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->scanRunning(), 30000);
        QVERIFY2(dialog->statusLabel()->text() == "Stopped.",
                 qPrintable(dialog->summaryLabel()->text()));
        // The bar stays short of 1000, so the scan did not cover the whole range.
        QVERIFY(dialog->scanBar()->value() < 1000);
    }
};

// Creates the application the dialogs need and runs each private slot as a test.
QTEST_MAIN(EnginesTest)
#include "engines_test.moc"
