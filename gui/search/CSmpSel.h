// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The mode choice of "Search More Partitions": Standard (5) or Advanced (10).

#include <QDialog>
#include <QRadioButton>

namespace pellorin::gui {

class CSmpSel : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kStandard = 5;
    static constexpr int kAdvanced = 10;

    explicit CSmpSel(QWidget* parent = nullptr);
    // 5 or 10 after Continue; 0 after Cancel.
    int chosenMode() const { return mode_; }

    QRadioButton* standardChoice() const { return standard_; }
    QRadioButton* advancedChoice() const { return advanced_; }
    QPushButton* continueButton() const { return continue_; }
    QPushButton* cancelButton() const { return cancel_; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override {}

  private:
    int mode_ = 0;
    QRadioButton* standard_;
    QRadioButton* advanced_;
    QPushButton* continue_;
    QPushButton* cancel_;
};

}  // namespace pellorin::gui
