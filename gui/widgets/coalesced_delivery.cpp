// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/coalesced_delivery.h"

#include <QTimer>

namespace pellorin::gui {

CoalescedDelivery::CoalescedDelivery(QObject* context, std::function<void()> deliver,
                                     std::chrono::milliseconds interval)
    : context_(context), deliver_(std::move(deliver)), interval_(interval) {}

void CoalescedDelivery::post() {
    if (posted_.exchange(true, std::memory_order_acq_rel)) return;
    QMetaObject::invokeMethod(
        context_, [this] { arrive(); }, Qt::QueuedConnection);
}

void CoalescedDelivery::arrive() {
    const qint64 since = sinceDelivery_.isValid() ? sinceDelivery_.elapsed() : -1;
    const qint64 interval = interval_.count();
    if (since >= 0 && since < interval)
        QTimer::singleShot(static_cast<int>(interval - since), context_, [this] { flush(); });
    else
        flush();
}

void CoalescedDelivery::flush() {
    // Cleared before the news is read: a post that comes after the read sends a new event.
    if (!posted_.exchange(false, std::memory_order_acq_rel)) return;
    sinceDelivery_.restart();
    deliver_();
}

}  // namespace pellorin::gui
