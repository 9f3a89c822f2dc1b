// SPDX-License-Identifier: GPL-3.0-or-later
// pellorin-gui-screenshots --screenshot-dir DIR [the options of pellorin-gui]: starts the
// desktop program as it starts for a user, then takes the screenshot tour into DIR and quits.

#include <QApplication>

#include <iostream>
#include <string>
#include <vector>

#include "app/CVantorApp.h"
#include "screenshot_tour.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::vector<std::string> args;
    std::string folder;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--screenshot-dir" && i + 1 < argc)
            folder = argv[++i];
        else
            args.push_back(a);
    }
    if (folder.empty()) {
        std::cerr << "usage: pellorin-gui-screenshots --screenshot-dir DIR [--image FILE]... "
                     "[--signature-dir DIR]\n";
        return 2;
    }
    pellorin::gui::CVantorApp program(app, pellorin::gui::parseStartOptions(args));
    return program.run([&](pellorin::gui::CVantorDlg& main) {
        return pellorin::gui::runScreenshotTour(main, folder);
    });
}
