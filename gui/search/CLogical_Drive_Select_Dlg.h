// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Explains the choice each time the user ticks "Show Logical Drives".

#include <QDialog>

namespace pellorin::gui {

class CLogical_Drive_Select_Dlg : public QDialog {
    Q_OBJECT
  public:
    explicit CLogical_Drive_Select_Dlg(QWidget* parent = nullptr);
};

}  // namespace pellorin::gui
