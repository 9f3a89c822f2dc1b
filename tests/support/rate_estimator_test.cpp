// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/rate_estimator.h"

#include <gtest/gtest.h>

namespace pellorin {
namespace {

using namespace std::chrono_literals;

struct FakeClock {
    RateEstimator::Clock::time_point t{};
    RateEstimator::Now now() {
        return [this] { return t; };
    }
};

TEST(RateEstimator, RateComesFromTheWindowNotFromTheStart) {
    FakeClock clock;
    RateEstimator eta(10s, clock.now());
    EXPECT_EQ(eta.rate(), 0);
    EXPECT_FALSE(eta.secondsLeft(1000).has_value());
    // 100 units/s for a minute, then the medium slows to 10 units/s.
    std::uint64_t done = 0;
    for (int i = 0; i < 60; ++i, clock.t += 1s) eta.sample(done += 100);
    EXPECT_NEAR(eta.rate(), 100, 1);
    for (int i = 0; i < 30; ++i, clock.t += 1s) eta.sample(done += 10);
    // From the start the mean would still be above 70/s.
    EXPECT_NEAR(eta.rate(), 10, 0.5);
    ASSERT_TRUE(eta.secondsLeft(done + 500).has_value());
    EXPECT_NEAR(*eta.secondsLeft(done + 500), 50, 3);
    EXPECT_EQ(*eta.secondsLeft(done), 0);
}

TEST(RateEstimator, FrequentSamplesStayBoundedAndAGoingBackRestarts) {
    FakeClock clock;
    RateEstimator eta(10s, clock.now());
    for (std::uint64_t i = 1; i <= 200000; ++i) {
        clock.t += 1ms;
        eta.sample(i * 5);  // 5000 units/s
    }
    EXPECT_NEAR(eta.rate(), 5000, 100);
    eta.sample(10);  // a new phase counting from its own start
    EXPECT_EQ(eta.rate(), 0);
    clock.t += 2s;
    eta.sample(210);
    EXPECT_NEAR(eta.rate(), 100, 0.1);
}

TEST(RateEstimator, Texts) {
    EXPECT_EQ(formatDuration(3725), "1:02:05");
    EXPECT_EQ(formatDuration(65), "1:05");
    EXPECT_EQ(formatDuration(-1), "?");
    EXPECT_EQ(formatThroughput(20000, 512), "10.2 MB/s");
}

}  // namespace
}  // namespace pellorin
