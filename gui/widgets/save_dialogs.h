// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The questions and messages around a save: the save advice (CSaveMsg), the name-collision
// question (CReplace), the too-long-path question (CDest_Path_Too_Long) and the closing message
// (Open_Export_Folder). The save's decisions show the two questions on the GUI thread.

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <functional>

#include "support/decisions.h"

namespace pellorin::gui {

class CSaveMsg : public QDialog {
    Q_OBJECT
  public:
    explicit CSaveMsg(QWidget* parent = nullptr);
    QPushButton* continueButton() const { return continue_; }

  private:
    QPushButton* continue_;
};

class CReplace : public QDialog {
    Q_OBJECT
  public:
    CReplace(const QString& existing, const QString& proposed, QWidget* parent = nullptr);
    CollisionAnswer answer() const { return answer_; }

    QPushButton* button(CollisionChoice choice) const;
    QCheckBox* applyToAll() const { return all_; }

  protected:
    void reject() override;  // the close box is "Cancel"

  private:
    void choose(CollisionChoice choice);
    CollisionAnswer answer_{CollisionChoice::Cancel, false};
    QPushButton* overwrite_;
    QPushButton* rename_;
    QPushButton* skip_;
    QPushButton* cancel_;
    QCheckBox* all_;
};

class CDest_Path_Too_Long : public QDialog {
    Q_OBJECT
  public:
    explicit CDest_Path_Too_Long(const QString& path, QWidget* parent = nullptr);
    // Browse asks for the folder through this picker (tests hand in their own).
    std::function<QString()> pickFolder;
    LongPathAnswer answer() const { return answer_; }

    QPushButton* ignoreButton() const { return ignore_; }
    QPushButton* moveButton() const { return move_; }
    QPushButton* browseButton() const { return browse_; }
    QCheckBox* forAllNext() const { return all_; }

  private:
    LongPathAnswer answer_;
    QPushButton* ignore_;
    QPushButton* move_;
    QPushButton* browse_;
    QCheckBox* all_;
};

// The closing message: `text` with "Open Containing Folder", OK and Cancel; what follows the
// first blank line of `text` is shown in a scrolling box. openFolder() is true when the folder
// is to be opened.
class Open_Export_Folder : public QDialog {
    Q_OBJECT
  public:
    Open_Export_Folder(const QString& text, QWidget* parent = nullptr);
    bool openFolder() const { return result() == QDialog::Accepted && open_->isChecked(); }
    QCheckBox* openBox() const { return open_; }
    QPushButton* okButton() const { return ok_; }
    // The lines after the outcome, scrolling; null when there are none.
    QPlainTextEdit* entriesBox() const { return entries_; }

  private:
    QPlainTextEdit* entries_ = nullptr;
    QCheckBox* open_;
    QPushButton* ok_;
};

}  // namespace pellorin::gui
