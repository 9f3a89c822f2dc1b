// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Check marks and choices that assistive tools can read and set. Qt's own interfaces for item
// views show neither an item's check mark nor a way to set it (their "Toggle" selects the
// cell), and a combo box is read by its current entry in place of its name, with entries a
// screen reader can select in the hidden pop-up but not choose. These replace the interface of
// one widget each; the widget keeps working as before for mouse and keyboard.

#include <QAbstractItemView>
#include <QComboBox>

namespace pellorin::gui {

// Every shown cell of `view` (row by row; a tree's expanded rows in the order shown) with its
// text, selection and, where the model gives one, its check mark as checkable, checked or
// partly checked. "Toggle" sets the mark as a click on it does; "SetFocus" makes the cell the
// current one, as the arrow keys do. Call once the view has its model.
void exposeCheckMarks(QAbstractItemView* view);

// The combo box read by its accessible name with its current entry as the description; each
// entry is a child with a "Press" action that makes it the current entry.
void exposeChoices(QComboBox* combo);

}  // namespace pellorin::gui
