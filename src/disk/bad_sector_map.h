// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The sectors of a medium that could not be read. Every engine that zero-fills an unreadable
// sector records it here, so the progress line can count them, the summary can list them and
// the error log can keep them. Safe to share between a reading thread and a scanning thread.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace pellorin {

class ErrorLog;

// A run of sectors [first, first + count).
struct SectorSpan {
    std::uint64_t first = 0;
    std::uint64_t count = 0;
    std::uint64_t end() const { return first + count; }
    bool operator==(const SectorSpan&) const = default;
};

class BadSectorMap {
  public:
    // Adds [first, first + count), merging with neighbouring and overlapping runs.
    void add(std::uint64_t first, std::uint64_t count);
    // Takes [first, first + count) out again (a skipped area that read fine later).
    void remove(std::uint64_t first, std::uint64_t count);
    void clear();

    // The runs in ascending order, merged.
    std::vector<SectorSpan> ranges() const;
    std::uint64_t sectorCount() const;
    std::size_t rangeCount() const;
    bool empty() const { return sectorCount() == 0; }
    // Sectors of [first, first + count) that are in the map.
    std::uint64_t countIn(std::uint64_t first, std::uint64_t count) const;
    // The parts of the map inside [first, first + count).
    std::vector<SectorSpan> rangesIn(std::uint64_t first, std::uint64_t count) const;
    // The run that holds `sector`, or the first run after it (count 0 when there is none).
    SectorSpan runAtOrAfter(std::uint64_t sector) const;

  private:
    mutable std::mutex mutex_;
    std::map<std::uint64_t, std::uint64_t> runs_;  // first -> end
    std::uint64_t sectors_ = 0;
};

// How hard a job tries before a sector counts as unreadable, and how it spares a failing medium.
struct ReadPolicySettings {
    // Tries of one single sector before it is taken as unreadable.
    std::uint32_t triesPerSector = 2;
    // Consecutive unreadable sectors after which the reader skips ahead, as ddrescue does.
    std::uint64_t skipAfterFailures = 64;
    // The first skip in sectors; each further skip doubles, up to maxSkip.
    std::uint64_t firstSkip = 128;
    std::uint64_t maxSkip = std::uint64_t{1} << 17;
    // "Retry and Continue..." with "Apply this action until the searching completes": reopens
    // and tries an area this often while the medium does not answer, then gives the area up.
    std::uint32_t unattendedRetries = 5;
    std::uint32_t retryPauseMs = 1000;
};

// What the jobs of one search learn about their medium.
struct MediumState {
    ReadPolicySettings settings;
    BadSectorMap unreadable;        // every sector written as zeros because it could not be read
    BadSectorMap knownUnreadable;   // from a ddrescue mapfile: never read, taken as unreadable
    std::atomic<bool> gone{false};  // the medium stopped answering and a job ended for it
    // While gone: the first sector the medium did not give, the one the search got up to.
    std::atomic<std::uint64_t> goneAt{0};

    // The medium stopped answering when `sector` was read; a later failure keeps the first.
    void markGone(std::uint64_t sector) {
        if (gone) return;
        goneAt = sector;
        gone = true;
    }

    // A new search starts: what the last one could not read, or that the medium went, is
    // forgotten; the settings and the mapfile's areas stay.
    void startSearch() {
        unreadable.clear();
        gone = false;
        goneAt = 0;
    }
};

// For a search whose medium stopped answering at sector `goneAt` (MediumState::goneAt): that it
// was cut short there and that what it found up to there is shown.
std::string searchCutShortText(std::uint64_t goneAt);

// "first-last" lines of the map, at most `maxLines`, then "... and N more ranges".
std::vector<std::string> describeRanges(const BadSectorMap& map, std::size_t maxLines);

// What a finished scan or save says about the medium: the count of sectors that could not be
// read (written as zeros) with their first `maxRanges` ranges, then the saved files that hold
// such sectors (the first `maxFiles`, then "... and N more"). Nothing when every sector was
// read.
std::vector<std::string> mediumSummaryLines(const MediumState& medium,
                                            const std::vector<std::string>& damagedFiles,
                                            std::size_t maxRanges = 20,
                                            std::size_t maxFiles = SIZE_MAX);

// Appends an entry naming `source` and every unreadable range to the error log. Failures of
// the log are swallowed, as for every log entry.
void logUnreadableSectors(const ErrorLog* log, const std::string& source,
                          const BadSectorMap& map) noexcept;

}  // namespace pellorin
