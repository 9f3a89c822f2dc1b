// SPDX-License-Identifier: GPL-3.0-or-later
// pellorin-gui-image-bench SOURCE IMAGE: makes IMAGE from SOURCE (a device or an image file)
// in the "Create Disk Image" dialog, as a user would with Start, and prints how long it took
// from Start to the end ("SECONDS s: OUTCOME") and how it ended. scripts/bench-imaging.sh compares
// it with dd.

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <filesystem>
#include <iostream>

#include "platform/file_source.h"
#include "search/CImagingDlg.h"
#include "widgets/CValueLabel.h"

using namespace pellorin;
using namespace pellorin::gui;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 2) {
        std::cerr << "usage: pellorin-gui-image-bench SOURCE IMAGE\n";
        return 2;
    }
    FileSourceOpener opener;
    CImagingDlg dialog(std::filesystem::absolute(args[0].toStdString()).string(), opener);
    dialog.show();
    dialog.destinationEdit()->setText(args[1]);
    QElapsedTimer timer;
    timer.start();
    dialog.startButton()->click();
    if (!dialog.running()) {
        std::cerr << "not started: " << dialog.resultLabel()->text().toStdString() << "\n";
        return 1;
    }
    // An event loop as the program runs one, idle between its events.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!dialog.running()) loop.quit();
    });
    poll.start(10);
    loop.exec();
    QCoreApplication::processEvents();
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    std::cout << seconds << " s: " << dialog.resultLabel()->text().toStdString() << "\n";
    return dialog.lastEnd() == ImagingEnd::Complete ? 0 : 1;
}
