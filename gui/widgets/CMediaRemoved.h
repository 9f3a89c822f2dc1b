// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Shown when the medium stops answering during a carving search. Only its two buttons close it.

#include <QCheckBox>
#include <QDialog>

#include "support/decisions.h"

namespace pellorin::gui {

class CMediaRemoved : public QDialog {
    Q_OBJECT
  public:
    explicit CMediaRemoved(QWidget* parent = nullptr);
    MediumRemovedAnswer answer() const { return answer_; }

    QPushButton* retryButton() const { return retry_; }
    QPushButton* cancelButton() const { return cancel_; }
    QCheckBox* applyBox() const { return apply_; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override {}  // Escape and the close box do not answer the question

  private:
    MediumRemovedAnswer answer_;
    QPushButton* retry_;
    QPushButton* cancel_;
    QCheckBox* apply_;
};

}  // namespace pellorin::gui
