// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Throughput and time left of a long walk (a sector scan, a save), measured over a moving
// window of recent progress rather than from the start: a medium that slows down at a damaged
// area, or a scan that paused for a question, shows its present speed within the window.
// The CLI's progress line and the GUI's dialogs both use it, so they agree.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

namespace pellorin {

class RateEstimator {
  public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    // `window`: how far back the rate looks; `now`: the clock (tests pass a fake one).
    explicit RateEstimator(
        std::chrono::milliseconds window = std::chrono::seconds(20),
        Now now = [] { return Clock::now(); });

    // Forgets every sample (a new phase, counting in other units, begins).
    void reset();
    // Progress so far: `done` units. A value below the last one starts the window afresh.
    void sample(std::uint64_t done);

    // Units per second over the window; 0 until two samples lie at least 1 ms apart.
    double rate() const;
    // Seconds until `total` is reached at the window's rate; none while no rate is known.
    std::optional<double> secondsLeft(std::uint64_t total) const;

  private:
    struct Sample {
        Clock::time_point at;
        std::uint64_t done;
    };
    std::chrono::milliseconds window_;
    Now now_;
    std::deque<Sample> samples_;
};

// "1:02:03" or "2:03"; "?" for a value that is not a finite, non-negative number.
std::string formatDuration(double seconds);

// "12.3 MB/s" for `unitsPerSecond` units of `unitBytes` bytes each.
std::string formatThroughput(double unitsPerSecond, std::uint64_t unitBytes);

}  // namespace pellorin
