// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Walks through the screens of the program and saves each as a PNG, so they can be looked at
// without clicking through by hand (scripts/screenshots.sh runs it under Xvfb).

#include <string>

namespace pellorin::gui {

class CVantorDlg;

// Saves main.png, one PNG per search dialog, a running scan, the support dialogs and the
// error report into `folder`; returns the process exit code.
int runScreenshotTour(CVantorDlg& main, const std::string& folder);

}  // namespace pellorin::gui
