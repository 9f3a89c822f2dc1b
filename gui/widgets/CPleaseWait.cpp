// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/CPleaseWait.h"

#include <QVBoxLayout>

namespace pellorin::gui {

CPleaseWait::CPleaseWait(const QString& text, QWidget* parent) : QDialog(parent) {
    setObjectName("CPleaseWait");
    setWindowTitle(tr("Pellorin"));
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(text));
    bar_ = new QProgressBar;
    bar_->setAccessibleName("Loading progress");
    bar_->setRange(0, 100);
    bar_->setTextVisible(false);
    layout->addWidget(bar_);
    setFixedWidth(360);
    timer_.setInterval(80);
    // Each 80 ms tick adds one, and from 100 it jumps back to 0, so one sweep takes 101 ticks,
    // about 8 s.
    connect(&timer_, &QTimer::timeout, this,
            [this] { bar_->setValue(bar_->value() >= 100 ? 0 : bar_->value() + 1); });
}

void CPleaseWait::start(QWidget* over) {
    // The bar starts again from 0 on every start(); stop() leaves the value where it was.
    bar_->setValue(0);
    // adjustSize() runs before centring so that width() and height() are the box's final size.
    adjustSize();
    if (over) {
        const QPoint centre = over->geometry().center();
        move(centre.x() - width() / 2, centre.y() - height() / 2);
    }
    show();
    raise();
    timer_.start();
}

void CPleaseWait::stop() {
    timer_.stop();
    hide();
}

}  // namespace pellorin::gui
