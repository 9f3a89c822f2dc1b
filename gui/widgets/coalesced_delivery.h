// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// News from a worker for the GUI thread, delivered in bulk. A search's engine reports after
// every chunk it reads and every file it closes: from the page cache that is thousands of
// times a second, and laying out and drawing the dialog for each would take the GUI thread's
// core from the search. Workers call post() after storing what is new under their own lock;
// `deliver` then runs on the GUI thread at most once per interval and takes everything stored
// since. Only the first post after a delivery sends an event.

#include <QElapsedTimer>
#include <QObject>

#include <atomic>
#include <chrono>
#include <functional>

namespace pellorin::gui {

// How often the dialogs redraw what a running search reports.
inline constexpr std::chrono::milliseconds kViewUpdateInterval{100};

class CoalescedDelivery {
  public:
    // `context`: lives on the GUI thread and outlives this (normally its owner).
    CoalescedDelivery(QObject* context, std::function<void()> deliver,
                      std::chrono::milliseconds interval = kViewUpdateInterval);

    // Any thread.
    void post();
    // GUI thread: what was posted is delivered now (the job has ended, nothing may wait).
    void flush();

  private:
    void arrive();

    QObject* context_;
    std::function<void()> deliver_;
    std::chrono::milliseconds interval_;
    std::atomic<bool> posted_{false};
    QElapsedTimer sinceDelivery_;  // GUI thread only
};

}  // namespace pellorin::gui
