// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/write_behind.h"

#include <pthread.h>
#include <signal.h>

namespace pellorin {

WriteBehind::WriteBehind(ImageOutput& output) : output_(output) {
    // The writer takes no signals: a program that turns Ctrl-C into Stop does so on a thread
    // of its own, and a writer started before that must not be where the signal lands. A new
    // thread starts with the mask of the one that made it.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

WriteBehind::~WriteBehind() {
    (void)finish();
    thread_.request_stop();
}

void WriteBehind::start(std::uint64_t offset, ByteSpan bytes) {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return !pending_; });
    pending_.emplace(offset, bytes);
    done_.reset();
    wake_.notify_all();
}

std::optional<WriteBehind::Written> WriteBehind::finish() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return !pending_; });
    return std::exchange(done_, std::nullopt);
}

void WriteBehind::run(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (wake_.wait(lock, stop, [this] { return pending_.has_value(); })) {
        const auto [offset, bytes] = *pending_;
        lock.unlock();
        Status status = output_.writeAt(offset, bytes);
        lock.lock();
        done_ = Written{offset, bytes.size(), std::move(status)};
        pending_.reset();
        wake_.notify_all();
    }
}

}  // namespace pellorin
