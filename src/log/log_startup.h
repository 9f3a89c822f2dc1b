// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The check of a recovery log given as the program's argument: which search it opens, before
// that search's loader reads the whole file.

#include <string>
#include <string_view>

#include "support/search_mode.h"

namespace pellorin {

// The argument with one leading double quote removed when it starts with one, and one trailing
// double quote removed when it ends with one (the shell association passes "%1" quoted).
std::string stripLogArgumentQuotes(std::string_view argument);

enum class StartupLogOutcome {
    None,        // no argument: start normally
    Unreadable,  // the file cannot be opened: the program ends
    Invalid,     // wrong marker, a mode other than 1 or 2, or a header cut off: say so
    Open,        // open the search of `mode` and hand it `path` to load
};

struct StartupLogCheck {
    StartupLogOutcome outcome = StartupLogOutcome::None;
    std::string path;
    SearchMode mode = SearchMode::None;
    std::string message;  // for Unreadable and Invalid: what to show
    // For Open: the disk image the log names, when that file still exists, so that it is
    // listed as a source and the log loads against it without naming it again.
    std::string imagePath;
};

// Reads fields 1 to 4 of the log named by `argument` (quotes as above).
StartupLogCheck checkStartupLog(std::string_view argument);

}  // namespace pellorin
