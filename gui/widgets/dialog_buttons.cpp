// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/dialog_buttons.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QPushButton>

namespace pellorin::gui {

std::vector<QPushButton*> addDialogButtonRow(QBoxLayout* layout,
                                             std::initializer_list<QString> texts) {
    auto* row = new QHBoxLayout;
    // The stretch placed before the buttons pushes them to the right edge.
    row->addStretch();
    std::vector<QPushButton*> buttons;
    for (const QString& text : texts) {
        auto* button = new QPushButton(text);
        // An auto-default button becomes the dialog's default when focused, and Return would press
        // it.
        button->setAutoDefault(false);
        row->addWidget(button);
        buttons.push_back(button);
    }
    layout->addLayout(row);
    return buttons;
}

bool isAnsweringKey(const QKeyEvent* event) {
    // Key_Enter is the keypad key and Key_Return the main one.
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
           event->key() == Qt::Key_Escape;
}

}  // namespace pellorin::gui
