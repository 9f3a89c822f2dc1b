// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The application object: start-up in order (look, signature files, error log, log path),
// then the main screen until the user leaves.

#include <QApplication>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace pellorin::gui {

class CVantorDlg;

struct StartOptions {
    std::string logPath;              // a recovery log to open at once
    std::vector<std::string> images;  // disk images listed as sources (--image, repeatable)
    std::string signatureDir;         // where the signature files lie (--signature-dir)
    std::string error;                // a usage error, for the terminal
};

// Parses the program's arguments (without argv[0]). Arguments that are not options form the
// command line of the log path, joined by blanks.
StartOptions parseStartOptions(const std::vector<std::string>& args);

// What is answered before any window is made: --help and --version print and end (0), and
// with no display to show windows on the program says so and ends (1). Nothing when the
// program is to start. `getenv` reads the environment (a test passes its own).
std::optional<int> answerBeforeStart(const std::vector<std::string>& args, std::ostream& out,
                                     std::ostream& err,
                                     const std::function<const char*(const char*)>& getenv);

class CVantorApp {
  public:
    CVantorApp(QApplication& app, StartOptions options);
    // Runs start-up and the main screen; the process exit code. `drive`, when given, takes
    // over once the main screen is shown (a tool walking the screens, with no device watch)
    // and its result is the exit code.
    int run(const std::function<int(CVantorDlg&)>& drive = {});

    // The dialog background and the shared fonts.
    static void applyLook(QApplication& app);

  private:
    QApplication& app_;
    StartOptions options_;
};

}  // namespace pellorin::gui
