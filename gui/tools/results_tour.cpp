// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/results_tour.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <iostream>

#include "app/CVantorDlg.h"
#include "results/CSavingDlg.h"

namespace pellorin::gui {

namespace {

// Polls `done` while running the event loop in slices of up to 20 ms with 10 ms sleeps between
// them, so that queued signals and repaints arrive during the wait. It returns false once more
// than `ms` milliseconds have passed with `done` still false.
bool waitUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}

// Asks the main window for the Basic Search and waits up to 10 s for its dialog to exist and be
// visible; returns null if it never does.
CSearchDialog* openBasic(CVantorDlg& main) {
    main.chooseMode(SearchMode::Basic);
    if (!waitUntil([&] { return main.searchDialog() && main.searchDialog()->isVisible(); }, 10000))
        return nullptr;
    return main.searchDialog();
}

// Ends the open dialog with kBackToMain and waits up to 5 s for it to be gone and the main window
// shown again; without an open dialog it does nothing.
void close(CVantorDlg& main) {
    if (!main.searchDialog()) return;
    main.searchDialog()->done(CSearchDialog::kBackToMain);
    waitUntil([&] { return main.searchDialog() == nullptr && main.isVisible(); }, 5000);
}

}  // namespace

// Each failing step returns 1 at once, after closing the dialog where one is open, so the result
// is 0 or 1.
int runResultsTour(CVantorDlg& main, const std::function<void(QWidget*, const QString&)>& shot) {
    // With no disk image there is nothing to search, and that counts as no failure.
    if (main.environment().images.empty()) return 0;
    // Removed with its contents on return, both the saved files and the log.
    QTemporaryDir work;
    CSearchDialog* dialog = openBasic(main);
    if (!dialog) return 1;
    dialog->startButton()->click();
    // A scan still running after 60 s, or one that ended without a result view, fails the step.
    if (!waitUntil([&] { return !dialog->scanRunning(); }, 60000) || !dialog->resultsShown()) {
        std::cout << "FAILED 13-result-view: the Basic Search found nothing to show\n";
        close(main);
        return 1;
    }
    CResultView* view = dialog->resultPanel()->view();
    // The folder is checked and selected only when the found tree has it; otherwise the view is
    // shot as the scan left it.
    const TreeItemId camera = dialog->session().tree.findByPath("Root/DCIM/100CAMRA");
    if (camera != kNoTreeItem) {
        view->treeModel()->setChecked(camera, true);
        view->selectPath("Root/DCIM/100CAMRA");
    }
    shot(dialog, "13-result-view");

    // The saving dialog as it ends a save of the checked folder.
    SaveRequest request;
    request.destination = work.filePath("saved").toStdString();
    request.folders = view->selection().folders;
    CSavingDlg saving(dialog->session(), request, dialog);
    saving.show();
    waitUntil([&] { return !saving.running() && saving.outcome().has_value(); }, 30000);
    saving.show();
    shot(&saving, "14-saving-dialog");
    saving.hide();

    // The same result from its log, loaded into a fresh Basic Search.
    const QString log = work.filePath("card.RMX");
    // The file picker returns a fixed path inside `work` and the information box is silenced, so
    // saving the log needs no answer from a user.
    dialog->hooks().pickLogToSave = [log](QWidget*) { return log; };
    dialog->hooks().inform = [](QWidget*, const QString&) {};
    const bool saved = dialog->resultPanel()->saveLog();
    // Closed before `saved` is checked, so the main window is back in either case.
    close(main);
    if (!saved) return 1;
    dialog = openBasic(main);
    if (!dialog) return 1;
    // The fresh dialog has hooks of its own, so its information box is silenced again.
    dialog->hooks().inform = [](QWidget*, const QString&) {};
    dialog->loadLog(log);
    if (!waitUntil([&] { return dialog->resultsShown(); }, 20000)) {
        std::cout << "FAILED 15-loaded-log: the log did not load\n";
        close(main);
        return 1;
    }
    // A condition that never holds turns the wait into a 300 ms pause that keeps handling events,
    // which lets the loaded view paint before the shot.
    waitUntil([] { return false; }, 300);
    shot(dialog, "15-loaded-log");
    close(main);
    return 0;
}

}  // namespace pellorin::gui
