// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/rate_estimator.h"

#include <cmath>

#include "support/text.h"

namespace pellorin {

RateEstimator::RateEstimator(std::chrono::milliseconds window, Now now)
    : window_(window), now_(std::move(now)) {}

void RateEstimator::reset() {
    samples_.clear();
}

void RateEstimator::sample(std::uint64_t done) {
    const Clock::time_point at = now_();
    if (!samples_.empty() && done < samples_.back().done) samples_.clear();
    // A caller that reports far more often than the window needs moves the newest sample
    // instead of adding one: about 64 samples span a window.
    if (samples_.size() >= 2 && at - samples_[samples_.size() - 2].at < window_ / 64)
        samples_.back() = {at, done};
    else
        samples_.push_back({at, done});
    // Keep one sample at or before the window's start, so the window is always spanned.
    while (samples_.size() > 2 && at - samples_[1].at >= window_) samples_.pop_front();
}

double RateEstimator::rate() const {
    if (samples_.size() < 2) return 0;
    const Sample& first = samples_.front();
    const Sample& last = samples_.back();
    const double seconds = std::chrono::duration<double>(last.at - first.at).count();
    if (seconds < 0.001) return 0;
    return static_cast<double>(last.done - first.done) / seconds;
}

std::optional<double> RateEstimator::secondsLeft(std::uint64_t total) const {
    if (samples_.empty()) return std::nullopt;
    const std::uint64_t done = samples_.back().done;
    if (done >= total) return 0.0;
    const double r = rate();
    if (r <= 0) return std::nullopt;
    return static_cast<double>(total - done) / r;
}

std::string formatDuration(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) return "?";
    auto s = static_cast<unsigned long long>(seconds + 0.5);
    if (s >= 3600) return format("%llu:%02llu:%02llu", s / 3600, (s / 60) % 60, s % 60);
    return format("%llu:%02llu", s / 60, s % 60);
}

std::string formatThroughput(double unitsPerSecond, std::uint64_t unitBytes) {
    return format("%.1f MB/s", unitsPerSecond * static_cast<double>(unitBytes) / 1e6);
}

}  // namespace pellorin
