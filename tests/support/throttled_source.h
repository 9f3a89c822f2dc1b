// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A source read no faster than a card reader would: every read waits until the bytes read so
// far fit the rate since the first read. Wraps the sources another opener makes; for benches
// and tests only (header-only, so the GUI bench tool uses it without the test libraries).

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "io/sector_source.h"

namespace pellorin::test {

class ThrottledSource : public SectorSource {
  public:
    // `bytesPerSecond` 0: unthrottled.
    ThrottledSource(std::unique_ptr<SectorSource> inner, double bytesPerSecond)
        : inner_(std::move(inner)), rate_(bytesPerSecond) {}

    const std::string& path() const override { return inner_->path(); }
    std::uint64_t sizeBytes() const override { return inner_->sizeBytes(); }
    Result<std::uint64_t> currentSizeBytes() override { return inner_->currentSizeBytes(); }

    Result<std::size_t> readAt(std::uint64_t offset, MutableByteSpan out) override {
        using Clock = std::chrono::steady_clock;
        if (!started_) {
            start_ = Clock::now();
            started_ = true;
        }
        auto got = inner_->readAt(offset, out);
        if (got && rate_ > 0) {
            bytes_ += static_cast<double>(*got);
            const auto due = start_ + std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::duration<double>(bytes_ / rate_));
            std::this_thread::sleep_until(due);
        }
        return got;
    }

  private:
    std::unique_ptr<SectorSource> inner_;
    double rate_;
    double bytes_ = 0;
    bool started_ = false;
    std::chrono::steady_clock::time_point start_;
};

class ThrottledOpener : public SourceOpener {
  public:
    ThrottledOpener(std::shared_ptr<SourceOpener> inner, double bytesPerSecond)
        : inner_(std::move(inner)), rate_(bytesPerSecond) {}

    Result<std::unique_ptr<SectorSource>> open(const std::string& drivePath) override {
        auto source = inner_->open(drivePath);
        if (!source) return source;
        return std::unique_ptr<SectorSource>(
            std::make_unique<ThrottledSource>(std::move(*source), rate_));
    }

  private:
    std::shared_ptr<SourceOpener> inner_;
    double rate_;
};

}  // namespace pellorin::test
