// SPDX-License-Identifier: GPL-3.0-or-later
// pellorin-gui-carve-bench [--throttle-mbps N] IMAGE OUTDIR [SIGNATURE_DIR]: runs Photo Search
// over the whole disk image in the Photo Search dialog, with the thumbnail grid shown and
// filling as it would for a user, and prints how long the search took (from Start to its end),
// how many of the found photos showed their picture when it ended, and the CPU time the GUI
// thread took meanwhile (the dialog's own cost, free of the machine's noise). --throttle-mbps
// reads the image no faster than N MB/s, as a card reader would.
// scripts/bench-gui-carving.sh compares it with the command line on the bench card.

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTreeWidgetItemIterator>

#include <cstdio>
#include <filesystem>

#include <sys/resource.h>
#include <iostream>

#include "platform/file_source.h"
#include "search/mode_dialogs.h"
#include "throttled_source.h"

using namespace pellorin;
using namespace pellorin::gui;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    double mbps = 0;
    if (args.size() >= 2 && args[0] == "--throttle-mbps") {
        mbps = args[1].toDouble();
        args = args.mid(2);
    }
    if (args.size() < 2 || mbps < 0) {
        std::cerr << "usage: pellorin-gui-carve-bench [--throttle-mbps N] IMAGE OUTDIR "
                     "[SIGNATURE_DIR]\n";
        return 2;
    }
    const std::string image = std::filesystem::absolute(args[0].toStdString()).string();
    SearchEnvironment env;
    env.lister = makeDefaultDriveLister();
    env.engines =
        args.size() > 2 ? defaultEngineHooks({args[2].toStdString()}) : defaultEngineHooks();
    env.images = {image};
    // The search reads through the throttle; the drive listing does not.
    if (mbps > 0)
        env.opener = std::make_shared<test::ThrottledOpener>(std::make_shared<FileSourceOpener>(),
                                                             mbps * 1e6);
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
    dialog.destinationField()->setText(args[1]);
    if (auto refusal = dialog.validateStart()) {
        std::cerr << refusal->toStdString() << "\n";
        return 1;
    }
    const auto range = dialog.session().selection.range;
    QElapsedTimer timer;
    rusage before{};
    ::getrusage(RUSAGE_THREAD, &before);
    timer.start();
    // The program's own event loop runs meanwhile, as it does for a user: it sleeps until the
    // search has news.
    QEventLoop loop;
    QObject::connect(&dialog, &CSearchDialog::scanFinished, &loop, &QEventLoop::quit);
    dialog.startButton()->click();
    if (dialog.scanRunning()) loop.exec();
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    rusage after{};
    ::getrusage(RUSAGE_THREAD, &after);
    auto cpu = [](const rusage& r) {
        return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
               static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
    };
    CThumbsListCtrl* grid = dialog.carvePanel()->thumbnails();
    int shown = 0;
    for (int i = 0; i < grid->count(); ++i)
        if (grid->item(i)->data(CThumbsListCtrl::kStateRole).toInt() ==
            static_cast<int>(CThumbsListCtrl::State::Thumbnail))
            ++shown;
    std::printf(
        "%.3f s for sectors %llu-%llu, %d/%llu pictures shown at end / found (%.1f%%), %d not "
        "yet decoded, %llu dropped from view, %d workers, GUI thread busy %.3f s%s\n",
        seconds, static_cast<unsigned long long>(range.start),
        static_cast<unsigned long long>(range.end), shown,
        static_cast<unsigned long long>(grid->added()),
        grid->added() ? 100.0 * shown / static_cast<double>(grid->added()) : 0.0,
        grid->loader().pending(), static_cast<unsigned long long>(grid->loader().dropped()),
        grid->loader().workers(), cpu(after) - cpu(before),
        mbps > 0 ? qPrintable(QString(", read at %1 MB/s").arg(mbps)) : "");
    return 0;
}
