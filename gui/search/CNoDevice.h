// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Shown when the drive the user had selected is gone after a refresh. "Retry" waits a moment
// for the device to settle and asks the search dialog to list the drives again; a hot-plug
// arrival runs the same Retry by itself.

#include <QDialog>
#include <QPushButton>
#include <QTimer>

namespace pellorin::gui {

class CNoDevice : public QDialog {
    Q_OBJECT
  public:
    explicit CNoDevice(QWidget* parent = nullptr);

    // The pause before listing again; 3 s gives a freshly attached card time to appear.
    void setRetryDelay(int ms) { retryDelayMs_ = ms; }
    bool retryPending() const { return timer_.isActive(); }

    QPushButton* retryButton() const { return retry_; }
    QPushButton* exitButton() const { return exit_; }

  public slots:
    // A device arrived: when the dialog is showing, retry without waiting for the user.
    void deviceArrived();
    void startRetry();

  signals:
    // Time to enumerate the drives again; the owner closes the dialog when the drive is back.
    void retryNow();
    void exitRequested();

  protected:
    void reject() override {}

  private:
    QPushButton* retry_;
    QPushButton* exit_;
    QTimer timer_;
    int retryDelayMs_ = 3000;
};

}  // namespace pellorin::gui
