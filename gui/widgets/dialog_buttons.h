// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The button row of the small question dialogs (medium removed, partition search mode): the
// buttons right-aligned, none of them a default button, and Return, Enter and Escape left
// unanswered, so only a click on a button answers the question.

#include <QString>

#include <initializer_list>
#include <vector>

class QBoxLayout;
class QKeyEvent;
class QPushButton;

namespace pellorin::gui {

// Adds a right-aligned row of buttons with these texts below what `layout` holds; returns the
// buttons in the order given.
std::vector<QPushButton*> addDialogButtonRow(QBoxLayout* layout,
                                             std::initializer_list<QString> texts);

// True for a key that would otherwise answer the dialog for the user (Return, Enter, Escape):
// the dialog ignores it.
bool isAnsweringKey(const QKeyEvent* event);

}  // namespace pellorin::gui
