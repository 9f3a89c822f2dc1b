#include <QApplication>

#include "app/CVantorApp.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::vector<std::string> args(argv + 1, argv + argc);
    pellorin::gui::CVantorApp program(app, pellorin::gui::parseStartOptions(args));
    return program.run();
}
