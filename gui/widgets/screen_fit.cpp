// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/screen_fit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace pellorin::gui {

namespace {
constexpr int kMargin = 50;

int fit(int want, int have) {
    if (want <= have) return want;
    return have > 2 * kMargin + 200 ? have - 2 * kMargin : have;
}
}  // namespace

QSize sizeWithinScreen(const QWidget* window, QSize wanted) {
    const QScreen* screen = window ? window->screen() : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return wanted;
    const QRect area = screen->availableGeometry();
    return {fit(wanted.width(), area.width()), fit(wanted.height(), area.height())};
}

void fitWindowToScreen(QWidget* window, QSize wanted) {
    if (!window) return;
    const QSize size = sizeWithinScreen(window, wanted);
    window->resize(size);
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        window->move(area.center() - QPoint(size.width() / 2, size.height() / 2));
    }
}

}  // namespace pellorin::gui
