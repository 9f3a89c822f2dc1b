// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Keeping a window inside the screen: a dialog laid out for a large screen is shrunk into the
// work area (50 pixels of margin where the screen allows) and centred, so that its buttons stay
// reachable on a 1024x600 netbook screen.

#include <QSize>

class QWidget;

namespace pellorin::gui {

// The size `wanted` cut to the work area of `window`'s screen.
QSize sizeWithinScreen(const QWidget* window, QSize wanted);
// Resizes `window` to sizeWithinScreen(wanted) and centres it on its screen.
void fitWindowToScreen(QWidget* window, QSize wanted);

}  // namespace pellorin::gui
