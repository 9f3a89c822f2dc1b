// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/screen_fit.h"

#include <QAbstractButton>
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QScrollBar>
#include <QWidget>

#include <algorithm>

namespace pellorin::gui {

namespace {
// A title bar and thin borders, as the common desktops draw them, for a window not yet shown.
constexpr QSize kUsualFrame(8, 36);
}  // namespace

QRect workAreaOf(const QWidget* window) {
    const QScreen* screen = window ? window->screen() : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QSize frameExtraOf(const QWidget* window) {
    if (window && window->isVisible()) {
        const QSize extra = window->frameGeometry().size() - window->geometry().size();
        // Without a window manager (Xvfb, offscreen) a shown window has no frame at all.
        if (extra.width() >= 0 && extra.height() >= 0) return extra;
    }
    return kUsualFrame;
}

QSize sizeWithin(QSize wanted, const QRect& area, QSize frameExtra) {
    if (!area.isValid()) return wanted;
    const int width = std::max(1, area.width() - frameExtra.width());
    const int height = std::max(1, area.height() - frameExtra.height());
    return {std::min(wanted.width(), width), std::min(wanted.height(), height)};
}

QSize sizeWithinScreen(const QWidget* window, QSize wanted) {
    return sizeWithin(wanted, workAreaOf(window), frameExtraOf(window));
}

void fitWindowInto(QWidget* window, QSize wanted, const QRect& area) {
    if (!window) return;
    const QSize extra = frameExtraOf(window);
    window->resize(sizeWithin(wanted, area, extra));
    if (!area.isValid()) return;
    // move() places the frame; the frame is the client size plus the extra.
    const QSize frame = window->size() + extra;
    const int x = area.x() + std::max(0, (area.width() - frame.width()) / 2);
    const int y = area.y() + std::max(0, (area.height() - frame.height()) / 2);
    window->move(x, y);
}

void fitWindowToScreen(QWidget* window, QSize wanted) {
    fitWindowInto(window, wanted, workAreaOf(window));
}

bool wholeInSight(const QWidget* widget, const QWidget* window) {
    if (!widget || !window) return false;
    // What of the widget its parents leave in sight: a scroll area's viewport, a splitter
    // pane or the window itself clips it.
    const QRect whole(widget->mapTo(window, QPoint(0, 0)), widget->size());
    QRect seen = whole;
    for (const QWidget* w = widget->parentWidget(); w && seen.isValid(); w = w->parentWidget()) {
        seen &= QRect(w->mapTo(window, QPoint(0, 0)), w->size());
        if (w == window) break;
    }
    return seen == whole;
}

bool buttonsReachable(const QWidget* window, const QRect& area) {
    if (!window) return false;
    const QSize frame = window->size() + frameExtraOf(window);
    if (frame.width() > area.width() || frame.height() > area.height()) return false;
    for (const QAbstractButton* b : window->findChildren<QAbstractButton*>())
        if (b->isVisibleTo(window) && !wholeInSight(b, window)) return false;
    return true;
}

FittingScrollArea::FittingScrollArea(QWidget* parent) : QScrollArea(parent) {
    setWidgetResizable(false);
}

void FittingScrollArea::fitContent() {
    QWidget* content = widget();
    if (!content) return;
    auto leastAt = [content](int width) {
        const QLayout* layout = content->layout();
        if (layout && layout->hasHeightForWidth()) return layout->totalMinimumHeightForWidth(width);
        return content->minimumSizeHint().height();
    };
    int width = viewport()->width();
    int height = leastAt(width);
    if (height > viewport()->height()) {
        // It scrolls: the scroll bar takes its width from the content.
        const int bar =
            verticalScrollBar()->isVisible() ? 0 : verticalScrollBar()->sizeHint().width();
        width = std::max(1, width - bar);
        height = leastAt(width);
    }
    content->resize(std::max(width, content->minimumSizeHint().width()),
                    std::max(height, viewport()->height()));
}

void FittingScrollArea::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    fitContent();
}

bool FittingScrollArea::eventFilter(QObject* watched, QEvent* event) {
    // A panel shown or hidden inside changes what the content needs.
    if (watched == widget() && event->type() == QEvent::LayoutRequest) fitContent();
    return QScrollArea::eventFilter(watched, event);
}

}  // namespace pellorin::gui
