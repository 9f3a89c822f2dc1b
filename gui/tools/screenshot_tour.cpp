// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/screenshot_tour.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <functional>
#include <iostream>
#include <thread>

#include "app/CVantorDlg.h"
#include "disk/sector_access.h"
#include "log/log_texts.h"
#include "platform/file_source.h"
#include "save/save_selection.h"
#include "search/CImagingDlg.h"
#include "search/CLogical_Drive_Select_Dlg.h"
#include "search/CNoDevice.h"
#include "search/CSmpSel.h"
#include "search/mode_dialogs.h"
#include "tools/results_tour.h"
#include "widgets/CErrorReportDlg.h"
#include "widgets/CMediaRemoved.h"
#include "widgets/CPleaseWait.h"
#include "widgets/save_dialogs.h"

namespace pellorin::gui {

namespace {

// Loops until `done` holds, running events in 20 ms slices with 10 ms sleeps, and gives up with
// false once more than `ms` milliseconds have passed.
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

// A pause that keeps handling events, because its condition never holds.
void settle(int ms = 150) {
    waitFor([] { return false; }, ms);
}

// Saves what of `w` the screen shows: a window reaching past the work area is cut in its
// picture as it is for the user, and the tour says so.
bool save(QWidget* w, const QString& folder, const QString& name) {
    // Lets pending layout and paint events run first, so the grab shows the widget as it will
    // look.
    settle();
    QPixmap picture = w->grab();
    bool whole = true;
    // A window is only compared with its screen's work area when it is a top-level window on a
    // screen; child widgets and windows with no screen are saved whole.
    if (const QScreen* screen = w->screen(); screen && w->isWindow()) {
        const QRect area = screen->availableGeometry();
        const QRect frame = w->frameGeometry();
        if (!area.contains(frame)) {
            whole = false;
            // The part of the frame inside the work area is shifted into the coordinates of
            // grab(), whose origin is the client area's top-left. For example, a 1280x860 window
            // at 0,0 on a 1024x600 work area keeps the top-left 1024x600 of its picture.
            const QRect seen = frame.intersected(area).translated(-w->geometry().topLeft());
            picture = picture.copy(seen);
            std::cout << "CUT " << name.toStdString() << ": " << frame.width() << "x"
                      << frame.height() << " at " << frame.x() << "," << frame.y() << " on a "
                      << area.width() << "x" << area.height() << " work area\n";
        }
    }
    const bool ok = picture.save(QDir(folder).filePath(name + ".png"));
    std::cout << (ok ? "saved " : "FAILED ") << name.toStdString() << ".png\n";
    // A cut picture is still written to disk, but the tour counts it as a failure.
    return ok && whole;
}

// Reads the selected range chunk by chunk: the shape of every scan, used for the picture of a
// running scan when the mode's own engine is not in this build.
ScanSummary readThrough(Session& session, JobContext& job, const ScanOptions&) {
    // When the selection cannot be opened, the error's message becomes the summary.
    auto reader = session.openSelected();
    if (!reader) return {reader.error().message, false};
    std::vector<std::uint8_t> chunk(kChunkBytes);
    const auto range = session.selection.range;
    // Steps through the range kChunkSectors at a time and stops early once a stop is requested.
    // The data read is discarded, because only the progress counts here.
    for (std::uint64_t sector = range.start; sector < range.end && !job.stopRequested();
         sector += kChunkSectors) {
        (void)reader.value().read(sector, chunk);
        job.progress(sector, range.end);
        // A 20 ms pause per chunk keeps the scan running long enough to be pictured.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {"Read-through finished.", false};
}

// Selects the first disk image whose tree label contains `text` ("96.00 MB": the formatted
// camera card with its videos).
bool selectImageLabelled(CSearchDialog& dialog, const QString& text) {
    QTreeWidget* tree = dialog.driveTree();
    // Held in a std::function so the lambda can call itself. It searches depth-first, so the first
    // match in tree order wins.
    std::function<QTreeWidgetItem*(QTreeWidgetItem*)> find = [&](QTreeWidgetItem* item) {
        if (item->text(0).contains(text)) return item;
        for (int i = 0; i < item->childCount(); ++i)
            if (QTreeWidgetItem* hit = find(item->child(i))) return hit;
        // The cast gives both return statements the same type.
        return static_cast<QTreeWidgetItem*>(nullptr);
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (QTreeWidgetItem* hit = find(tree->topLevelItem(i))) {
            tree->setCurrentItem(hit);
            return true;
        }
    return false;
}

// Shoots `dialog` at the small screen's 1024 x 600 and at a roomier 1280 x 860, each where the
// screen has room for it.
void shootSizes(QWidget* dialog, const std::function<void(QWidget*, const QString&)>& shot,
                const QString& name) {
    // Size and position are restored at the end, so the dialog is left as it was found.
    const QSize before = dialog->size();
    const QPoint at = dialog->pos();
    // With no screen the rectangle is invalid, and then both sizes are shot.
    const QRect area = dialog->screen() ? dialog->screen()->availableGeometry() : QRect();
    for (const QSize size : {QSize(1024, 600), QSize(1280, 860)}) {
        // A size larger than the work area is skipped; on a 1024x768 work area, 1280x860 is left
        // out.
        if (area.isValid() && (size.width() > area.width() || size.height() > area.height()))
            continue;
        dialog->resize(size);
        // Placed at the work area's corner so that save() does not have to cut it.
        dialog->move(area.topLeft());
        // The names take the form "07-photo-search-running-1024x600".
        shot(dialog, QString("%1-%2x%3").arg(name).arg(size.width()).arg(size.height()));
    }
    dialog->resize(before);
    dialog->move(at);
}

}  // namespace

int runScreenshotTour(CVantorDlg& main, const std::string& folderPath) {
    const QString folder = QString::fromStdString(folderPath);
    QDir().mkpath(folder);
    int failures = 0;
    QTemporaryDir carved;  // where the running Photo Search writes; removed afterwards
    // Every picture that fails to save or comes out cut adds one failure.
    auto shot = [&](QWidget* w, const QString& name) { failures += save(w, folder, name) ? 0 : 1; };

    // A running scan: the real engine when present, else a read-through of the range. The
    // Deep Search is shown running, not finished: a read-through stands in for it.
    if (!main.environment().engines.photo) main.environment().engines.photo = readThrough;
    // The real Deep engine is kept here and put back before the results tour.
    const ScanEngine deep = main.environment().engines.deep;
    main.environment().engines.deep = readThrough;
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
        if (m.mode == SearchMode::Deep && dialog->fsKindChoice()) {
            // Its progress, where a small screen shows it.
            dialog->fsKindChoice()->setCurrentText("FAT32");
            // validateStart() returns a refusal or nothing; Start is clicked only when there is no
            // refusal.
            if (!dialog->validateStart()) dialog->startButton()->click();
            // Waits up to 5 s until the scan has ended or names a current sector, then pauses 400
            // ms so the progress is painted.
            waitFor(
                [&] {
                    return !dialog->scanRunning() ||
                           !dialog->currentSectorLabel()->text().isEmpty();
                },
                5000);
            settle(400);
            shot(dialog, "03-deep-search-running");
        }
        if (m.mode == SearchMode::Photo) {
            // The choices folded under "More options", opened.
            if (auto* photo = qobject_cast<CCarveSearch*>(dialog)) {
                // The first click opens the folded choices and the second folds them again before
                // the search starts.
                photo->carveOptions()->moreOptionsButton()->click();
                shot(dialog, "04-photo-search-more-options");
                photo->carveOptions()->moreOptionsButton()->click();
            }
            if (dialog->destinationField()) dialog->destinationField()->setText(carved.path());
            if (!dialog->validateStart()) dialog->startButton()->click();
            // Running, with the first thumbnails in the grid.
            auto* photo = qobject_cast<CCarveSearch*>(dialog);
            // Waits up to 20 s until the grid holds at least 8 thumbnails with none left to
            // decode, or until the scan has ended.
            waitFor(
                [&] {
                    return !dialog->scanRunning() ||
                           (photo && photo->carvePanel()->thumbnails()->count() >= 8 &&
                            photo->carvePanel()->thumbnails()->loader().pending() == 0);
                },
                20000);
            shot(dialog, "07-photo-search-running");
            shootSizes(dialog, shot, "07-photo-search-running");
            // The scan must finish before the dialog is closed below.
            waitFor([&] { return !dialog->scanRunning(); }, 60000);
        }
        // Runs only when the labelled image is listed. `videos` and the carved files in it are
        // removed at the end of this block.
        if (m.mode == SearchMode::Video && selectImageLabelled(*dialog, "96.00 MB")) {
            QTemporaryDir videos;
            dialog->destinationField()->setText(videos.path());
            if (!dialog->validateStart()) dialog->startButton()->click();
            waitFor([&] { return !dialog->scanRunning(); }, 60000);
            shootSizes(dialog, shot, "07-video-search-finished");
        }
        // Each dialog is closed and the main window awaited, so the next chooseMode starts from
        // the main window.
        dialog->done(CSearchDialog::kBackToMain);
        waitFor([&] { return main.searchDialog() == nullptr && main.isVisible(); }, 5000);
    }

    main.environment().engines.deep = deep;
    // The results tour's failures, 0 or 1, are added to this tour's count.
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
    // A report built from a fixed step, mode and message, so its text is the same in every run.
    CErrorReportDlg report(
        makeErrorReport(steps::kAddChildDirectories, SearchMode::Basic,
                        "directory cluster 1234 lies past the end of the medium"),
        &main);
    report.show();
    shot(&report, "12-error-report");
    report.hide();

    // The questions and messages around a save, the closing message with a long list of
    // entries that could not be saved among them.
    CSaveMsg advice(&main);
    advice.show();
    shot(&advice, "16-save-advice");
    advice.hide();
    CReplace replace("/media/backup/Pellorin/DCIM/100CAMRA/IMG_0001.JPG",
                     "/media/backup/Pellorin/DCIM/100CAMRA/IMG_0001_dd_0.JPG", &main);
    replace.show();
    shot(&replace, "17-replace-file");
    replace.hide();
    CDest_Path_Too_Long longPath(
        "/media/backup/" + QString("Holiday photos of a long summer/").repeated(8) + "IMG_0001.JPG",
        &main);
    longPath.show();
    shot(&longPath, "18-long-path");
    longPath.hide();
    SaveSummary incomplete;
    SaveCounters& c = incomplete.counters;
    // Of the 60 selected files, 12 were saved and 48 failed.
    c.selectedFiles = 60;
    c.selectedFolders = 3;
    c.filesSaved = 12;
    c.foldersMade = 3;
    c.invalid = c.failed = 48;
    // Stops at 48 entries or at kMaxReasons, whichever comes first; the names run IMG_0001 to
    // IMG_0048 because of the 4-digit zero padding.
    for (int i = 1; i <= 48 && c.failures.size() < SaveCounters::kMaxReasons; ++i)
        c.failures.push_back(QString("/media/backup/DCIM/100CAMRA/IMG_%1.JPG: Input/output error")
                                 .arg(i, 4, 10, QChar('0'))
                                 .toStdString());
    // The outcome line, then an empty string that becomes a blank line once the list is joined
    // with '\n', then the summary lines.
    QStringList closing{QString::fromStdString(saveOutcomeLine(incomplete, true)), QString()};
    for (const std::string& line : saveSummaryLines(incomplete))
        closing << QString::fromStdString(line);
    Open_Export_Folder saved(closing.join('\n'), &main);
    saved.show();
    shot(&saved, "19-save-incomplete");
    saved.hide();
    // "Create Disk Image" for the first disk image of the tour, before and after its run.
    if (!main.environment().images.empty()) {
        FileSourceOpener files;
        // Uses the environment's opener when one is set; otherwise a plain file opener that lives
        // for this block.
        SourceOpener& opener = main.environment().opener ? *main.environment().opener : files;
        QTemporaryDir imaged;
        CImagingDlg imaging(main.environment().images.front(), opener, &main);
        imaging.show();
        shot(&imaging, "21-create-disk-image");
        imaging.destinationEdit()->setText(imaged.filePath("card.img"));
        imaging.startButton()->click();
        // Whatever state the run has reached after 60 s is what the second shot shows.
        waitFor([&] { return !imaging.running(); }, 60000);
        settle();
        shot(&imaging, "22-create-disk-image-finished");
        imaging.hide();
    }
    CPleaseWait wait(
        QString::fromUtf8(logtext::kSaveWait.data(), qsizetype(logtext::kSaveWait.size())), &main);
    wait.start(&main);
    shot(&wait, "20-wait-box");
    wait.stop();
    // Returns 0 only when every picture was saved whole.
    return failures == 0 ? 0 : 1;
}

}  // namespace pellorin::gui
