// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The screenshot tour's pictures of a result: the result view after a Basic Search of the
// first disk image, the saving dialog, and the same result loaded again from its log.

#include <QString>
#include <QWidget>

#include <functional>

namespace pellorin::gui {

class CVantorDlg;

// `shot` grabs a widget under a name; returns the number of steps that failed.
int runResultsTour(CVantorDlg& main, const std::function<void(QWidget*, const QString&)>& shot);

}  // namespace pellorin::gui
