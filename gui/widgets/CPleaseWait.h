// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The small modeless wait box: a text and a progress bar that a timer moves one step every
// 80 ms, wrapping at 100, while a dialog is being prepared.

#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

namespace pellorin::gui {

class CPleaseWait : public QDialog {
    Q_OBJECT
  public:
    explicit CPleaseWait(const QString& text, QWidget* parent = nullptr);
    // Shows the box centred on `over` and starts the 80 ms ticks.
    void start(QWidget* over);
    void stop();
    bool ticking() const { return timer_.isActive(); }
    int position() const { return bar_->value(); }

  private:
    QProgressBar* bar_;
    QTimer timer_;
};

}  // namespace pellorin::gui
