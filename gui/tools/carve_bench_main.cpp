// SPDX-License-Identifier: GPL-3.0-or-later
// pellorin-gui-carve-bench IMAGE OUTDIR [SIGNATURE_DIR]: runs Photo Search over the whole disk
// image in the Photo Search dialog, with the thumbnail grid shown and filling as it would for a
// user, and prints how long the search took (from Start to its end) and how many thumbnails
// it showed. scripts/bench-gui-carving.sh compares it with the command line on the bench card.

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>
#include <QTreeWidgetItemIterator>

#include <cstdio>
#include <filesystem>
#include <iostream>

#include "search/mode_dialogs.h"

using namespace pellorin;
using namespace pellorin::gui;

namespace {

void pump(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 3) {
        std::cerr << "usage: pellorin-gui-carve-bench IMAGE OUTDIR [SIGNATURE_DIR]\n";
        return 2;
    }
    const std::string image = std::filesystem::absolute(argv[1]).string();
    SearchEnvironment env;
    env.lister = makeDefaultDriveLister();
    env.engines = argc > 3 ? defaultEngineHooks({argv[3]}) : defaultEngineHooks();
    env.images = {image};
    CRawSearch dialog(env);
    QSignalSpy ready(&dialog, &CSearchDialog::ready);
    dialog.begin();
    if (ready.isEmpty() && !ready.wait(60000)) {
        std::cerr << "the drive tree was not listed\n";
        return 1;
    }
    dialog.resize(1280, 860);
    dialog.show();
    // The image as a whole disk, as the command line reads it.
    const QString name = QString::fromStdString(std::filesystem::path(image).filename().string());
    QTreeWidget* tree = dialog.driveTree();
    bool selected = false;
    for (QTreeWidgetItemIterator it(tree); *it && !selected; ++it)
        if ((*it)->text(0).startsWith(name)) {
            tree->setCurrentItem(*it);
            selected = true;
        }
    if (!selected) {
        std::cerr << "the image is not in the drive tree\n";
        return 1;
    }
    dialog.destinationField()->setText(argv[2]);
    if (auto refusal = dialog.validateStart()) {
        std::cerr << refusal->toStdString() << "\n";
        return 1;
    }
    const auto range = dialog.session().selection.range;
    QElapsedTimer timer;
    timer.start();
    dialog.startButton()->click();
    while (dialog.scanRunning()) pump(5);
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    CThumbsListCtrl* grid = dialog.carvePanel()->thumbnails();
    std::printf("%.3f s for sectors %llu-%llu, %llu thumbnails added, %d not yet decoded\n",
                seconds, static_cast<unsigned long long>(range.start),
                static_cast<unsigned long long>(range.end),
                static_cast<unsigned long long>(grid->added()), grid->loader().pending());
    return 0;
}
