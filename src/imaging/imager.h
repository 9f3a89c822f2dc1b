// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Copies a failing medium into an image once, the way GNU ddrescue does, keeping the rescue
// state in a ddrescue mapfile:
//   copying   large reads over the untried areas (small ones near a failure); a small read
//             that fails marks its block non-trimmed and the pass skips ahead (the skip doubles
//             while reads keep failing); a second pass reads what was skipped, without skipping;
//   trimming  each non-trimmed block is read sector by sector from its leading edge, then
//             from its trailing edge, up to the first bad sector on each side; what lies
//             between is left non-scraped;
//   scraping  the non-scraped areas are read sector by sector;
//   retrying  a bounded number of passes over the bad sectors.
// Every phase works from the map alone, so a run stopped anywhere (Stop, a removed card, a
// full destination, a crash) continues from its map. The map is saved, after the image is
// flushed, every few seconds and when the run ends. Unreadable sectors stay zeros.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "imaging/rescue_map.h"
#include "imaging/write_behind.h"
#include "io/image_output.h"
#include "io/sector_source.h"
#include "support/job.h"
#include "support/rate_estimator.h"

namespace pellorin {

struct ImagingSettings {
    std::size_t copyBytes = 1u << 20;        // one read of the copying pass
    std::size_t smallCopyBytes = 64u << 10;  // one read near a failed area
    std::uint64_t firstSkip = 64u << 10;
    std::uint64_t maxSkip = 0;  // 0: a hundredth of the medium, at least firstSkip, at most 1 GiB
    bool scrape = true;         // false: copy and trim only, as "ddrescue -n"
    std::uint32_t retryPasses = 0;
    std::chrono::milliseconds saveEvery{5000};
    std::chrono::milliseconds progressEvery{200};
    std::size_t stripBuckets = 200;
};

enum class ImagingPhase { Copying, Trimming, Scraping, Retrying, Finished };
const char* imagingPhaseName(ImagingPhase phase);
// The status character of the mapfile's status line for a phase.
char imagingPhaseStatus(ImagingPhase phase);

struct ImagingProgress {
    std::uint64_t sizeBytes = 0;
    std::uint64_t rescued = 0;     // '+'
    std::uint64_t unreadable = 0;  // '-'
    std::uint64_t pending = 0;     // '?', '*' and '/': still to try
    std::uint64_t position = 0;
    ImagingPhase phase = ImagingPhase::Copying;
    std::uint32_t pass = 1;
    double bytesPerSecond = 0;
    std::optional<double> secondsLeft;
    std::string strip;  // RescueMap::strip

    double percentOf(std::uint64_t bytes) const {
        return sizeBytes ? 100.0 * static_cast<double>(bytes) / static_cast<double>(sizeBytes)
                         : 100.0;
    }
};

// "rescued 1.2 GB (99.9%), unreadable 4.0 KB (0.0%), to try 0 B (0.0%), at 0x1234 copying,
// 12.3 MB/s, 2:03 left": the one progress line of both front ends.
std::string imagingProgressLine(const ImagingProgress& p);

enum class ImagingEnd {
    Complete,     // every sector read
    Unreadable,   // every phase ran; some sectors stayed unreadable
    Stopped,      // the user stopped
    MediumGone,   // the source stopped answering
    NoSpace,      // the destination is full
    WriteFailed,  // the image or the map could not be written
};

struct ImagingOutcome {
    ImagingEnd end = ImagingEnd::Complete;
    ImagingProgress last;
    std::vector<DdrescueBlock> badAreas;  // the areas not rescued, merged
    std::string message;                  // what happened and where, for the user
    bool ok() const { return end == ImagingEnd::Complete; }
};

class Imager {
  public:
    // `comments`: the identity lines kept at the top of the map (see imaging_session.h).
    Imager(SectorSource& source, ImageOutput& output, RescueMap map,
           std::vector<std::string> comments, ImagingSettings settings = {});

    // Runs every phase that has work left; reports through `job` and polls its stop token.
    ImagingOutcome run(JobContext& job);

    // The latest progress; safe from any thread while run() goes on.
    ImagingProgress snapshot() const;
    // The map as it stands (after run(): the final one).
    const RescueMap& map() const { return map_; }

  private:
    enum class Step { Go, Stop };
    Step copyPass(JobContext& job, bool skipping);
    Step trimPass(JobContext& job);
    Step sectorPass(JobContext& job, char from, ImagingPhase phase);
    // Reads [pos, pos + len) and writes what was read; the bytes read, or an error. Behind:
    // the write goes on while the caller reads on, and the map learns of it at settle().
    Result<std::size_t> readInto(std::uint64_t pos, std::size_t len, bool behind = false);
    // Waits for the write in flight and marks its bytes rescued (or ends the run when it
    // failed). Whatever reads or saves the map's rescued areas settles first.
    Status settle();
    // After a failed read: whether the medium still answers.
    bool mediumAnswers();
    Step tick(JobContext& job, bool force = false);
    Status saveMap();
    void publish();
    Step fail(ImagingEnd end, std::string message);
    // A write of the image or the map failed: the destination is full, or unwritable.
    Step failWrite(const Status& s);

    SectorSource& source_;
    ImageOutput& output_;
    RescueMap map_;
    std::vector<std::string> comments_;
    ImagingSettings settings_;
    std::vector<std::uint8_t> buffer_;
    std::vector<std::uint8_t> spare_;  // read into while buffer_'s bytes are being written
    WriteBehind writer_;
    std::uint64_t pos_ = 0;
    ImagingPhase phase_ = ImagingPhase::Copying;
    std::uint32_t pass_ = 1;
    std::optional<ImagingEnd> end_;
    std::string endMessage_;
    std::chrono::steady_clock::time_point lastSave_{};
    std::chrono::steady_clock::time_point lastPublish_{};
    RateEstimator rate_;  // of the bytes tried, over the last seconds
    mutable std::mutex mutex_;
    ImagingProgress progress_;
};

}  // namespace pellorin
