// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Runs a function on the GUI thread for a worker and waits for its answer. The wait gives up
// when the job's stop is requested (the user left the program, or the dialog is closing), so a
// worker never hangs on a question nobody will answer, and the GUI thread may join it safely.

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <stop_token>

namespace pellorin::gui {

class GuiBridge {
  public:
    GuiBridge(QObject* guiObject, std::stop_token stop)
        : target_(guiObject), stop_(std::move(stop)) {}

    template <class T>
    T ask(std::function<T()> onGui, T fallback) const {
        if (QThread::currentThread() == target_->thread()) return onGui();
        struct Shared {
            std::promise<T> answer;
            std::atomic<bool> abandoned{false};
        };
        auto shared = std::make_shared<Shared>();
        std::future<T> future = shared->answer.get_future();
        QMetaObject::invokeMethod(
            target_,
            [shared, onGui, fallback] {
                if (shared->abandoned) return;
                try {
                    shared->answer.set_value(onGui());
                } catch (...) {
                    shared->answer.set_value(fallback);
                }
            },
            Qt::QueuedConnection);
        while (future.wait_for(std::chrono::milliseconds(40)) != std::future_status::ready) {
            if (stop_.stop_requested()) {
                shared->abandoned = true;
                return fallback;
            }
        }
        return future.get();
    }

  private:
    QObject* target_;
    std::stop_token stop_;
};

}  // namespace pellorin::gui
