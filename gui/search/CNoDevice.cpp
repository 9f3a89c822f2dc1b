// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/CNoDevice.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace pellorin::gui {

CNoDevice::CNoDevice(QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("Pellorin"));
    setObjectName("CNoDevice");
    auto* layout = new QVBoxLayout(this);
    auto* headline = new QLabel(tr("No camera or USB mass storage device found."));
    QFont bold = headline->font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 2);
    headline->setFont(bold);
    layout->addWidget(headline);
    auto* advice = new QLabel(
        tr("If your camera uses memory card as storage, connect Memory card of your Camera to your "
           "PC using USB Memory Card Reader. Or if you want to recover data from internal inbuilt "
           "storage of your camera, please enable \u2018Mass Storage\u2019 File Transfer mode "));
    advice->setWordWrap(true);
    layout->addWidget(advice);
    auto* note = new QLabel(tr(
        "When you connect your camera to PC in mass storage connection mode, your digital camera "
        "storage is detected as a removable drive in your file manager."));
    note->setWordWrap(true);
    layout->addWidget(note);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    retry_ = new QPushButton(tr("Retry"));
    exit_ = new QPushButton(tr("Exit"));
    buttons->addWidget(retry_);
    buttons->addWidget(exit_);
    layout->addLayout(buttons);
    setMinimumWidth(500);

    // Single-shot, so one press gives exactly one relisting after the delay rather than a repeated
    // poll.
    timer_.setSingleShot(true);
    // When the wait runs out the button becomes usable again and retryNow asks the owner to list
    // the drives again; if the drive is still missing the dialog simply stays up for another try.
    connect(&timer_, &QTimer::timeout, this, [this] {
        retry_->setEnabled(true);
        emit retryNow();
    });
    connect(retry_, &QPushButton::clicked, this, &CNoDevice::startRetry);
    // Exit is passed on as a signal and the dialog does not close itself; with reject overridden
    // empty, Escape does not close it either.
    connect(exit_, &QPushButton::clicked, this, &CNoDevice::exitRequested);
}

void CNoDevice::startRetry() {
    // A press or an arrival during the wait neither restarts nor lengthens it: with the 3000 ms
    // default, a second arrival at 1 s still retries at 3 s.
    if (timer_.isActive()) return;
    retry_->setEnabled(false);
    timer_.start(retryDelayMs_);
}

void CNoDevice::deviceArrived() {
    // Arrivals while the dialog is hidden are ignored, so a hot-plug during normal use does not
    // start a relisting from here.
    if (isVisible()) startRetry();
}

}  // namespace pellorin::gui
