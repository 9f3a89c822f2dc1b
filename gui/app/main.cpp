// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>

#include <cstdlib>
#include <iostream>

#include "app/CVantorApp.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // When the arguments and environment alone settle the run, that answer becomes the exit code
    // and no QApplication is ever built; the program name is left out of args.
    if (auto answered = pellorin::gui::answerBeforeStart(
            args, std::cout, std::cerr, [](const char* n) { return std::getenv(n); }))
        return *answered;
    QApplication app(argc, argv);
    pellorin::gui::CVantorApp program(app, pellorin::gui::parseStartOptions(args));
    return program.run();
}
