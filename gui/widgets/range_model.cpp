// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/range_model.h"

#include <algorithm>
#include <cmath>

namespace pellorin::gui {

double RangeModel::clamp(double v) const {
    return std::clamp(v, min_, max_);
}

void RangeModel::order() {
    // Only the right edge is moved, up to the left one, so the left edge's value wins.
    if (left_ > right_) right_ = left_;
}

void RangeModel::setRange(double a, double b) {
    min_ = std::min(a, b);
    max_ = std::max(a, b);
    // Existing edges are pulled into the new range; both may land on the same bound.
    left_ = clamp(left_);
    right_ = clamp(right_);
    order();
}

void RangeModel::setEdges(double left, double right) {
    left_ = clamp(left);
    right_ = clamp(right);
    order();
}

void RangeModel::moveLeft(double value) {
    left_ = clamp(value);
    if (left_ > right_) right_ = left_;
}

void RangeModel::moveRight(double value) {
    right_ = clamp(value);
    if (right_ < left_) left_ = right_;
}

bool RangeModel::keyStep(int direction, bool rightOnly) {
    // Also keeps step above zero before it is used as a divisor.
    if (max_ <= min_ || direction == 0) return false;
    // Example: min 0, max 100, steps 10 give step 10. Edges at 23 and 57 round to steps 2 and 6.
    // Direction +1 moves them to 30 and 70. With rightOnly and -1, a right step equal to the left
    // step is refused.
    const double step = (max_ - min_) / steps_;
    long leftStep = std::lround((left_ - min_) / step);
    long rightStep = std::lround((right_ - min_) / step);
    const int d = direction > 0 ? 1 : -1;
    if (rightOnly) {
        if (rightStep + d > steps_ || rightStep + d < leftStep) return false;
        rightStep += d;
    } else {
        if (leftStep + d < 0 || rightStep + d > steps_) return false;
        leftStep += d;
        rightStep += d;
    }
    left_ = clamp(min_ + leftStep * step);
    right_ = clamp(min_ + rightStep * step);
    order();
    return true;
}

}  // namespace pellorin::gui
