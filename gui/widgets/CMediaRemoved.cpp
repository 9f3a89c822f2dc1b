// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/CMediaRemoved.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "widgets/dialog_buttons.h"

namespace pellorin::gui {

CMediaRemoved::CMediaRemoved(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Pellorin");
    setObjectName("CMediaRemoved");
    // With the close button removed and reject() overridden to do nothing, only Retry or Cancel
    // can end the dialog.
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    auto* layout = new QVBoxLayout(this);
    auto* headline = new QLabel("The selected storage device is no longer available.");
    QFont bold = headline->font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 2);
    headline->setFont(bold);
    layout->addWidget(headline);
    auto* detail = new QLabel(
        "The drive(from which you are trying recover data) either has been removed or no "
        "longer available.");
    detail->setWordWrap(true);
    layout->addWidget(detail);
    auto* advice = new QLabel(
        "Make sure that the storage media is connected properly. If you are connecting the "
        "storage media through a USB hub or extension cable connect the media to system USB "
        "ports directly.");
    advice->setWordWrap(true);
    layout->addWidget(advice);
    apply_ = new QCheckBox("Apply this action until the searching completes");
    layout->addWidget(apply_);
    const auto buttons = addDialogButtonRow(layout, {"Retry and Continue...", "Cancel Searching"});
    retry_ = buttons[0];
    cancel_ = buttons[1];
    setMinimumWidth(480);

    connect(retry_, &QPushButton::clicked, this, [this] {
        // The answer is stored before the dialog closes, so answer() is ready when exec() returns.
        // The check box tells the caller whether to reuse this choice until the search ends.
        answer_ = {MediumRemovedAction::RetryAndContinue, apply_->isChecked()};
        accept();
    });
    connect(cancel_, &QPushButton::clicked, this, [this] {
        answer_ = {MediumRemovedAction::CancelSearching, apply_->isChecked()};
        // done(Rejected) is called directly because reject() is overridden to do nothing; calling
        // it here would leave the dialog open.
        done(QDialog::Rejected);
    });
}

void CMediaRemoved::keyPressEvent(QKeyEvent* event) {
    // Keys that isAnsweringKey flags are ignored so they never reach QDialog's own handling, where
    // Enter could press the default button. Every other key goes on to QDialog as usual.
    if (isAnsweringKey(event)) {
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace pellorin::gui
