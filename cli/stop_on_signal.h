// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Ctrl+C (SIGINT) and SIGTERM as Stop for a long command. No handler and no global flag: the
// signals are blocked while the job runs and a watcher thread takes them with sigwait and
// requests the job's stop, which the engine polls; the job then ends cleanly.

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <functional>
#include <ostream>
#include <stop_token>
#include <string>
#include <thread>

#include "support/job.h"

namespace pellorin::cli {

// Ctrl-C and SIGTERM become the job's Stop while a search or a save runs, so the open file is
// closed (a half-written one removed) and the summary printed. The signals are taken by a thread of
// their own through sigwait.
class StopOnSignal {
  public:
    StopOnSignal(std::stop_source stop, std::ostream& err, std::string message)
        : StopOnSignal(std::move(stop), [&err, message = std::move(message)] {
              err << "\n" << message << "\n";
          }) {}
    // The message goes through `reporter`, which draws the progress line: written from the
    // watcher straight to the stream, it would race the line being drawn.
    StopOnSignal(std::stop_source stop, JobReporter& reporter, std::string message)
        : StopOnSignal(std::move(stop),
                       [&reporter, message = std::move(message)] { reporter.notice(message); }) {}
    StopOnSignal(std::stop_source stop, std::function<void()> say) {
        sigemptyset(&set_);
        sigaddset(&set_, SIGINT);
        sigaddset(&set_, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &set_, &old_);
        watcher_ = std::thread([this, stop, say = std::move(say)]() mutable {
            int sig = 0;
            while (sigwait(&set_, &sig) == 0) {
                if (done_) break;
                int none = 0;
                signal_.compare_exchange_strong(none, sig);
                if (!stop.stop_requested()) say();
                stop.request_stop();
            }
        });
    }
    ~StopOnSignal() {
        done_ = true;
        pthread_kill(watcher_.native_handle(), SIGINT);
        watcher_.join();
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    // The first signal taken (SIGINT, SIGTERM), 0 when none came. A command stopped by one
    // exits with 128 + its number, as a shell reports a program the signal ended.
    int signal() const { return signal_.load(); }
    StopOnSignal(const StopOnSignal&) = delete;
    StopOnSignal& operator=(const StopOnSignal&) = delete;

  private:
    sigset_t set_{};
    sigset_t old_{};
    std::atomic<bool> done_{false};
    std::atomic<int> signal_{0};
    std::thread watcher_;
};

}  // namespace pellorin::cli
