// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/CLogical_Drive_Select_Dlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace pellorin::gui {

// The two paragraphs are only marked for translation under this class's context, so a translation
// tool can collect them; tr(text) then looks each one up at run time in that same context. Each
// paragraph becomes its own word-wrapped label, stacked in the order written.
CLogical_Drive_Select_Dlg::CLogical_Drive_Select_Dlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("Pellorin"));
    setObjectName("CLogical_Drive_Select_Dlg");
    auto* layout = new QVBoxLayout(this);
    for (const char* text :
         {QT_TRANSLATE_NOOP(
              "pellorin::gui::CLogical_Drive_Select_Dlg",
              "You have selected the option to show \u2018Logical Drives\u2019. Pellorin has "
              "capabilities to recover data from \u2018Logical Drives\u2019 as well as from "
              "\u2018Physical Drives\u2019 of all type of USB storage media."),
          QT_TRANSLATE_NOOP(
              "pellorin::gui::CLogical_Drive_Select_Dlg",
              "Choosing to perform Recovery from \u2018Physical Drives\u2019 is helpful even if "
              "your "
              "storage has logical errors. For better performance and accuracy of recovery "
              "results, "
              "it is recommended that you should select your USB Drive Partition from the list of "
              "\u2018Physical Drives\u2019 to recover data from it.")}) {
        auto* label = new QLabel(tr(text));
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = new QPushButton(tr("OK"));
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    setMinimumWidth(480);
    // OK is the only button and it accepts, so the dialog only informs: whoever runs it goes on
    // whichever way it closes.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace pellorin::gui
