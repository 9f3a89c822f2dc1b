// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The type list of Video and Raw Search: one check box per type of the kind's definition files
// ("Extension", "Description"), all checked at first, with "Check All" and "Uncheck All". The
// rows it hands back are the ones the command line's --types sets.

#include <QPushButton>
#include <QTreeWidget>
#include <QWidget>

#include <vector>

#include "carve/signature_file.h"

namespace pellorin::gui {

class CTypeChoice : public QWidget {
    Q_OBJECT
  public:
    explicit CTypeChoice(QWidget* parent = nullptr);

    // Shows `rows` with their check marks (the type list is built once per dialog).
    void setRows(const std::vector<TypeListRow>& rows);
    bool hasRows() const { return !rows_.empty(); }
    // The rows with the check marks the user set.
    std::vector<TypeListRow> rows() const;
    void setAll(bool checked);
    // Checks the one type `extension` (no dot, any case); false when it is not listed.
    bool setChecked(const QString& extension, bool checked);

    QTreeWidget* list() const { return list_; }
    QPushButton* checkAllButton() const { return all_; }
    QPushButton* uncheckAllButton() const { return none_; }

  private:
    std::vector<TypeListRow> rows_;
    QTreeWidget* list_;
    QPushButton* all_;
    QPushButton* none_;
};

}  // namespace pellorin::gui
