// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Keeping a window inside the screen: a dialog laid out for a large screen is shrunk into the
// work area and centred, so that its buttons stay reachable on a 1024x600 netbook screen. A
// small screen is used to its edges: every line of a 600-pixel screen is needed.

#include <QRect>
#include <QScrollArea>
#include <QSize>

class QWidget;

namespace pellorin::gui {

// The work area of `window`'s screen (the primary screen's when it has none yet); invalid
// without any screen.
QRect workAreaOf(const QWidget* window);

// What the window manager adds around a window: measured once the window is shown, else the
// usual title bar and borders.
QSize frameExtraOf(const QWidget* window);

// The size `wanted` cut to `area`, leaving room for `frameExtra` (title bar and borders).
QSize sizeWithin(QSize wanted, const QRect& area, QSize frameExtra);
// The size `wanted` cut to the work area of `window`'s screen.
QSize sizeWithinScreen(const QWidget* window, QSize wanted);

// Resizes `window` to sizeWithin(wanted, area) (never below what its layout needs, which the
// dialogs keep within 1024x600) and centres its frame in `area`.
void fitWindowInto(QWidget* window, QSize wanted, const QRect& area);
// fitWindowInto the work area of the window's screen.
void fitWindowToScreen(QWidget* window, QSize wanted);

// True when all of `widget` is in sight inside `window`: no scroll area, pane or window edge
// cuts it off.
bool wholeInSight(const QWidget* widget, const QWidget* window);

// True when `window`, laid out at its current size, shows every visible button of it inside
// its own rectangle and the rectangle fits in `area` with its frame (what a small screen needs
// of a dialog: nothing that must be clicked lies past an edge).
bool buttonsReachable(const QWidget* window, const QRect& area);

// A scroll area for a column of panels that scrolls only when the panels at their smallest do
// not fit: until then its content is as tall as the view, and the panels give up their spare
// height first. (A plain resizable scroll area scrolls as soon as the panels' preferred heights
// do not fit, when wrapped text is among them.)
class FittingScrollArea : public QScrollArea {
    Q_OBJECT
  public:
    explicit FittingScrollArea(QWidget* parent = nullptr);
    // Gives the content the view's width and the larger of the view's height and the least the
    // content needs at that width.
    void fitContent();

  protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace pellorin::gui
