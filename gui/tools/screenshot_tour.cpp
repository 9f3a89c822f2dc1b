// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/screenshot_tour.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <functional>
#include <iostream>
#include <thread>

#include "app/CVantorDlg.h"
#include "disk/sector_access.h"
#include "search/CLogical_Drive_Select_Dlg.h"
#include "search/CNoDevice.h"
#include "search/CSmpSel.h"
#include "search/mode_dialogs.h"
#include "tools/results_tour.h"
#include "widgets/CErrorReportDlg.h"
#include "widgets/CMediaRemoved.h"

namespace pellorin::gui {

namespace {

bool waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}

void settle(int ms = 150) {
    waitFor([] { return false; }, ms);
}

bool save(QWidget* w, const QString& folder, const QString& name) {
    settle();
    const bool ok = w->grab().save(QDir(folder).filePath(name + ".png"));
    std::cout << (ok ? "saved " : "FAILED ") << name.toStdString() << ".png\n";
    return ok;
}

// Reads the selected range chunk by chunk: the shape of every scan, used for the picture of a
// running scan when the mode's own engine is not in this build.
ScanSummary readThrough(Session& session, JobContext& job, const ScanOptions&) {
    auto reader = session.openSelected();
    if (!reader) return {reader.error().message, false};
    std::vector<std::uint8_t> chunk(kChunkBytes);
    const auto range = session.selection.range;
    for (std::uint64_t sector = range.start; sector < range.end && !job.stopRequested();
         sector += kChunkSectors) {
        (void)reader.value().read(sector, chunk);
        job.progress(sector, range.end);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {"Read-through finished.", false};
}

// Selects the first disk image whose tree label contains `text` ("96.00 MB": the formatted
// camera card with its videos).
bool selectImageLabelled(CSearchDialog& dialog, const QString& text) {
    QTreeWidget* tree = dialog.driveTree();
    std::function<QTreeWidgetItem*(QTreeWidgetItem*)> find = [&](QTreeWidgetItem* item) {
        if (item->text(0).contains(text)) return item;
        for (int i = 0; i < item->childCount(); ++i)
            if (QTreeWidgetItem* hit = find(item->child(i))) return hit;
        return static_cast<QTreeWidgetItem*>(nullptr);
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (QTreeWidgetItem* hit = find(tree->topLevelItem(i))) {
            tree->setCurrentItem(hit);
            return true;
        }
    return false;
}

// Shoots `dialog` at the small screen's 1024 x 600 and at a roomier 1280 x 860.
void shootSizes(QWidget* dialog, const std::function<void(QWidget*, const QString&)>& shot,
                const QString& name) {
    const QSize before = dialog->size();
    dialog->resize(1024, 600);
    shot(dialog, name + "-1024x600");
    dialog->resize(1280, 860);
    shot(dialog, name + "-1280x860");
    dialog->resize(before);
}

}  // namespace

int runScreenshotTour(CVantorDlg& main, const std::string& folderPath) {
    const QString folder = QString::fromStdString(folderPath);
    QDir().mkpath(folder);
    int failures = 0;
    QTemporaryDir carved;  // where the running Photo Search writes; removed afterwards
    auto shot = [&](QWidget* w, const QString& name) { failures += save(w, folder, name) ? 0 : 1; };

    // A running scan: the real engine when present, else a read-through of the range.
    if (!main.environment().engines.photo) main.environment().engines.photo = readThrough;
    shot(&main, "01-main");
    const struct {
        SearchMode mode;
        const char* name;
    } modes[] = {{SearchMode::Basic, "02-basic-search"},
                 {SearchMode::Deep, "03-deep-search"},
                 {SearchMode::Photo, "04-photo-search"},
                 {SearchMode::Video, "05-video-search"},
                 {SearchMode::Raw, "06-raw-search"}};
    for (const auto& m : modes) {
        main.chooseMode(m.mode);
        if (!waitFor([&] { return main.searchDialog() && main.searchDialog()->isVisible(); },
                     10000)) {
            std::cout << "FAILED " << m.name << ": dialog did not open\n";
            ++failures;
            continue;
        }
        CSearchDialog* dialog = main.searchDialog();
        if (m.mode == SearchMode::Deep) dialog->showLogicalBox()->setChecked(false);
        shot(dialog, m.name);
        if (m.mode == SearchMode::Photo) {
            // The choices folded under "More options", opened.
            if (auto* photo = qobject_cast<CCarveSearch*>(dialog)) {
                photo->carveOptions()->moreOptionsButton()->click();
                shot(dialog, "04-photo-search-more-options");
                photo->carveOptions()->moreOptionsButton()->click();
            }
            if (dialog->destinationField()) dialog->destinationField()->setText(carved.path());
            if (!dialog->validateStart()) dialog->startButton()->click();
            // Running, with the first thumbnails in the grid.
            auto* photo = qobject_cast<CCarveSearch*>(dialog);
            waitFor(
                [&] {
                    return !dialog->scanRunning() ||
                           (photo && photo->carvePanel()->thumbnails()->count() >= 8 &&
                            photo->carvePanel()->thumbnails()->loader().pending() == 0);
                },
                20000);
            shot(dialog, "07-photo-search-running");
            shootSizes(dialog, shot, "07-photo-search-running");
            waitFor([&] { return !dialog->scanRunning(); }, 60000);
        }
        if (m.mode == SearchMode::Video && selectImageLabelled(*dialog, "96.00 MB")) {
            QTemporaryDir videos;
            dialog->destinationField()->setText(videos.path());
            if (!dialog->validateStart()) dialog->startButton()->click();
            waitFor([&] { return !dialog->scanRunning(); }, 60000);
            shootSizes(dialog, shot, "07-video-search-finished");
        }
        dialog->done(CSearchDialog::kBackToMain);
        waitFor([&] { return main.searchDialog() == nullptr && main.isVisible(); }, 5000);
    }

    failures += runResultsTour(main, shot);

    CSmpSel smp(&main);
    smp.show();
    shot(&smp, "08-search-more-partitions-mode");
    smp.hide();
    CNoDevice noDevice(&main);
    noDevice.show();
    shot(&noDevice, "09-no-device");
    noDevice.hide();
    CMediaRemoved removed(&main);
    removed.show();
    shot(&removed, "10-medium-removed");
    removed.hide();
    CLogical_Drive_Select_Dlg logical(&main);
    logical.show();
    shot(&logical, "11-logical-drives-info");
    logical.hide();
    CErrorReportDlg report(
        makeErrorReport(steps::kAddChildDirectories, SearchMode::Basic,
                        "directory cluster 1234 lies past the end of the medium"),
        &main);
    report.show();
    shot(&report, "12-error-report");
    report.hide();
    return failures == 0 ? 0 : 1;
}

}  // namespace pellorin::gui
