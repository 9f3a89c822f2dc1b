// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/CRangeSlider.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace pellorin::gui {

namespace {
constexpr int kHandle = 8;  // half-width of an edge handle in pixels
}

CRangeSlider::CRangeSlider(QWidget* parent) : QWidget(parent) {
    setObjectName("MFCRangeSlider");
    setFocusPolicy(Qt::StrongFocus);
    setMinimumHeight(28);
}

void CRangeSlider::setRange(double min, double max) {
    model_.setRange(min, max);
    update();
}

void CRangeSlider::setEdges(double left, double right) {
    model_.setEdges(left, right);
    update();
}

// Values map linearly onto the track between the two handle margins. With width 216 the span is
// 200; for a range of 0–1000, the value 250 lands at 8 + 50 = 58. An empty range or a widget too
// narrow for the track puts everything at the left margin.
int CRangeSlider::xOf(double value) const {
    const int span = width() - 2 * kHandle;
    if (model_.max() <= model_.min() || span <= 0) return kHandle;
    return kHandle + static_cast<int>(std::lround((value - model_.min()) /
                                                  (model_.max() - model_.min()) * span));
}

// This is the inverse of xOf, clamped to the track and rounded down to a whole value: x = 58 with
// the numbers above gives 250.
double CRangeSlider::valueAt(int x) const {
    const int span = width() - 2 * kHandle;
    if (span <= 0) return model_.min();
    const double t = std::clamp(double(x - kHandle) / span, 0.0, 1.0);
    return std::floor(model_.min() + t * (model_.max() - model_.min()));
}

void CRangeSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int mid = height() / 2;
    const QRect track(kHandle, mid - 3, width() - 2 * kHandle, 6);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 200, 200));
    p.drawRoundedRect(track, 3, 3);
    const int lx = xOf(model_.left());
    const int rx = xOf(model_.right());
    p.setBrush(isEnabled() ? QColor(48, 120, 200) : QColor(150, 150, 150));
    p.drawRect(QRect(QPoint(lx, mid - 3), QPoint(rx, mid + 3)));
    p.setPen(QPen(QColor(60, 60, 60), 1));
    p.setBrush(QColor(250, 250, 250));
    for (int x : {lx, rx}) p.drawRect(QRect(x - kHandle / 2, mid - 10, kHandle, 20));
    if (hasFocus()) {
        p.setPen(QPen(palette().highlight().color(), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void CRangeSlider::mousePressEvent(QMouseEvent* event) {
    const int x = static_cast<int>(event->position().x());
    const int lx = xOf(model_.left());
    const int rx = xOf(model_.right());
    // The press grabs the nearer handle, and a tie goes to the left one. When both handles share
    // one pixel, the side of the click decides instead, so either edge can still be pulled out.
    dragging_ = std::abs(x - lx) <= std::abs(x - rx) ? 0 : 1;
    if (lx == rx) dragging_ = x < lx ? 0 : 1;
    // Forwarding the press to mouseMoveEvent moves the chosen handle to the click point at once.
    mouseMoveEvent(event);
}

void CRangeSlider::mouseMoveEvent(QMouseEvent* event) {
    // Moves with no handle grabbed, after release or before any press, are ignored.
    if (dragging_ < 0) return;
    const double v = valueAt(static_cast<int>(event->position().x()));
    if (dragging_ == 0)
        model_.moveLeft(v);
    else
        model_.moveRight(v);
    update();
    // The signal carries which edge moved: 0 for the left, 1 for the right.
    emit rangeChanged(dragging_);
}

void CRangeSlider::mouseReleaseEvent(QMouseEvent*) {
    dragging_ = -1;
}

void CRangeSlider::keyPressEvent(QKeyEvent* event) {
    // Control+key combinations are passed on to QWidget unhandled, so shortcuts still reach the
    // parent widgets.
    if (event->modifiers() & Qt::ControlModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    int direction = 0;
    if (event->key() == Qt::Key_Right || event->key() == Qt::Key_Up) direction = 1;
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Down) direction = -1;
    if (direction == 0) {
        QWidget::keyPressEvent(event);
        return;
    }
    // With Shift held, only the right edge is stepped and only rangeChanged(1) is emitted. Without
    // Shift, both signals are emitted, and only when keyStep reports a change.
    const bool rightOnly = event->modifiers() & Qt::ShiftModifier;
    if (model_.keyStep(direction, rightOnly)) {
        update();
        if (!rightOnly) emit rangeChanged(0);
        emit rangeChanged(1);
    }
}

}  // namespace pellorin::gui
