// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/CSmpSel.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "widgets/dialog_buttons.h"

namespace pellorin::gui {

// Asks which of two search modes should look for lost partitions, with Standard preselected, and
// keeps the answer in mode_ for chosenMode to read after the dialog closes. Continue stores
// kAdvanced (10) when the Advanced button is checked and kStandard (5) otherwise, then accepts.
// Cancel stores 0 and ends the dialog as rejected. Because reject() is overridden to do nothing,
// only Cancel's own call to done(Rejected) ends the dialog that way.
CSmpSel::CSmpSel(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Pellorin");
    setObjectName("CSmpSel");
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel("Please select the Search Mode to find lost partitions.");
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);
    auto* explain = new QLabel(QString::fromUtf8(
        "\u2018Standard Mode\u2019 is quick and searches the lost or deleted partitions in the "
        "drive on the basis of fundamental partition parameters.\n\n\u2018Advanced Mode\u2019 "
        "thoroughly scans even the omitted locations of Drive storage in order to find missing "
        "or deleted partitions. \u2018Advanced Mode\u2019 search may be slower than \u2018Standard "
        "Mode\u2019 search but recover missing partitions even in exception cases of data "
        "loss."));
    explain->setWordWrap(true);
    layout->addWidget(explain);
    standard_ = new QRadioButton("Standard Mode");
    advanced_ = new QRadioButton("Advanced Mode");
    // With Standard checked from the start, pressing Continue without touching the buttons yields
    // 5.
    standard_->setChecked(true);
    layout->addWidget(standard_);
    layout->addWidget(advanced_);
    const auto buttons = addDialogButtonRow(layout, {"Continue", "Cancel"});
    continue_ = buttons[0];
    cancel_ = buttons[1];
    setMinimumWidth(460);

    connect(continue_, &QPushButton::clicked, this, [this] {
        mode_ = advanced_->isChecked() ? kAdvanced : kStandard;
        accept();
    });
    connect(cancel_, &QPushButton::clicked, this, [this] {
        mode_ = 0;
        // Calls done directly because reject() is overridden empty, and calling it would leave the
        // dialog open.
        done(QDialog::Rejected);
    });
}

void CSmpSel::keyPressEvent(QKeyEvent* event) {
    // Keys that isAnsweringKey picks out never reach QDialog::keyPressEvent, which would otherwise
    // act on them. ignore() lets such an event go on to the parent widget.
    if (isAnsweringKey(event)) {
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace pellorin::gui
