// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The sector-range selector: a horizontal bar with two draggable edges over [Min, Max]. It
// tells its owner which edge moved (0 left, 1 right) and the owner copies the edges into the
// "Start Sector" and "End Sector" fields.

#include <QWidget>

#include "widgets/range_model.h"

namespace pellorin::gui {

class CRangeSlider : public QWidget {
    Q_OBJECT
  public:
    explicit CRangeSlider(QWidget* parent = nullptr);

    void setRange(double min, double max);
    void setEdges(double left, double right);
    const RangeModel& model() const { return model_; }

    QSize sizeHint() const override { return {360, 28}; }

  signals:
    // The registered message of the original control, as a signal: `edge` 0 left, 1 right.
    void rangeChanged(int edge);

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    double valueAt(int x) const;
    int xOf(double value) const;

    RangeModel model_;
    int dragging_ = -1;  // -1 none, 0 left, 1 right
};

}  // namespace pellorin::gui
