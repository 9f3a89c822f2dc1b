// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The arithmetic of the sector-range selector, apart from its painting: an outer range
// [min, max] and two edges that always stay inside it with left <= right.

namespace pellorin::gui {

enum class RangeEdge { Left = 0, Right = 1 };

class RangeModel {
  public:
    // Orders the two numbers (the smaller becomes min) and pulls the edges inside.
    void setRange(double a, double b);
    // Stores both edges and pulls them inside [min, max]; a left edge past the right one is
    // taken as the new right edge too, so start never exceeds end.
    void setEdges(double left, double right);
    // Dragging one edge past the other pushes the other along.
    void moveLeft(double value);
    void moveRight(double value);

    // Arrow keys: each edge is first rounded to the nearest step, then both move one step
    // (`direction` +1 or -1); with `rightOnly` (Shift) only the right edge moves. A move that
    // would take the left edge below step 0, the right edge past the last step, or the right
    // edge below the left one is refused. Returns whether anything moved.
    bool keyStep(int direction, bool rightOnly);

    void setSteps(int steps) { steps_ = steps > 0 ? steps : 1; }
    int steps() const { return steps_; }

    double min() const { return min_; }
    double max() const { return max_; }
    double left() const { return left_; }
    double right() const { return right_; }

  private:
    double clamp(double v) const;
    void order();

    double min_ = 0, max_ = 0, left_ = 0, right_ = 0;
    int steps_ = 10;
};

}  // namespace pellorin::gui
