// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How every engine reads its medium: a read error is not a removed medium. A failed block is
// read again in smaller pieces down to single sectors, every sector that reads is kept and only
// the unreadable ones are zeros (recorded in the bad-sector map); after a run of consecutive
// failures the reader skips ahead with growing steps and the job comes back to the skipped
// areas at the end. Only when the medium itself stops answering (its size query fails or
// shrinks, and no sector elsewhere reads) is the user asked: Cancel Searching, or Retry and
// Continue..., optionally for the rest of the search; unattended retries are bounded.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "disk/bad_sector_map.h"
#include "disk/sector_access.h"
#include "support/job.h"

namespace pellorin {

inline constexpr const char* kMediumRemovedCaption = "Pellorin";
inline constexpr const char* kMediumRemovedTitle =
    "The selected storage device is no longer available.";
inline constexpr const char* kMediumRemovedText =
    "The drive(from which you are trying recover data) either has been removed or no longer "
    "available.";
inline constexpr const char* kMediumRemovedAdvice =
    "Make sure that the storage media is connected properly. If you are connecting the storage "
    "media through a USB hub or extension cable connect the media to system USB ports directly.";
inline constexpr const char* kMediumRemovedCancel = "Cancel Searching";
inline constexpr const char* kMediumRemovedRetry = "Retry and Continue...";
inline constexpr const char* kMediumRemovedApplyAll =
    "Apply this action until the searching completes";

// One policy object per job (per reading thread).
class MediumReadPolicy {
  public:
    struct Outcome {
        std::size_t bytes = 0;         // bytes of the buffer inside the medium (the rest: zeros)
        std::uint64_t unreadable = 0;  // sectors written as zeros: unreadable
        std::uint64_t skipped = 0;     // sectors written as zeros: passed over, to come back to
        bool cancelled = false;        // Stop, or "Cancel Searching" for a medium gone away
        bool damaged() const { return unreadable + skipped > 0; }
    };

    // `opener` reopens the drive path on "Retry and Continue..." (none: the source is kept).
    // `medium` receives the unreadable ranges and knows the ddrescue areas (none: a private
    // state with default settings).
    MediumReadPolicy(JobContext& job, SourceOpener* opener, MediumState* medium);
    ~MediumReadPolicy();
    MediumReadPolicy(const MediumReadPolicy&) = delete;
    MediumReadPolicy& operator=(const MediumReadPolicy&) = delete;

    // Reads buffer.size() bytes (whole sectors) from `sector`. `rangeEnd` is the exclusive end
    // of the job's range: a medium that stops answering within the last chunk before it is not
    // asked about, the area is given up quietly.
    Outcome read(SectorReader& reader, std::uint64_t sector, MutableByteSpan buffer,
                 std::uint64_t rangeEnd = UINT64_MAX);

    // Opens `drivePath` for the job, which starts reading at `firstSector`. A failed open is a
    // medium that does not answer: the user is asked as for a failed read, unattended retries
    // are bounded. Nothing on cancel.
    std::optional<SectorReader> open(const std::string& drivePath,
                                     const SectorAccessState* access = nullptr,
                                     std::uint64_t firstSector = 0);

    // For a loop that reads on its own and passes over what fails (the partition searches):
    // after `error` reading `sector`, whether the medium still answers. When it does not, the
    // medium-removed rules apply as for read(): Retry reads again, Cancel ends the job (the
    // medium is gone), Skip carries on as before.
    enum class AfterFailure { Skip, Retry, Cancel };
    AfterFailure afterFailedRead(SectorReader& reader, const Error& error, std::uint64_t sector,
                                 std::uint64_t rangeEnd = UINT64_MAX);

    // The areas passed over by skipping ahead, in order; the list is emptied.
    std::vector<SectorSpan> takeSkipped();
    // Reads the skipped areas again, with no skipping, in pieces of up to `pieceSectors`;
    // `visit` gets each piece (first sector, bytes). False when the job was stopped.
    bool revisitSkipped(SectorReader& reader, std::size_t pieceSectors,
                        const std::function<void(std::uint64_t, ByteSpan)>& visit);

    // Every sector this policy wrote as zeros and has not read since (unreadable or skipped).
    const BadSectorMap& zeroFilled() const { return zeroFilled_; }
    MediumState& medium() { return *medium_; }
    bool retriesWithoutAsking() const { return retryAlways_; }
    // The unattended tries are spent on a medium that does not answer: read() reads nothing
    // more, and a loop of its own should not either.
    bool givenUp() const { return givenUp_; }

  private:
    enum class Gone { Retry, GiveUp, Cancel };

    Outcome readArea(SectorReader& reader, std::uint64_t sector, MutableByteSpan buffer,
                     std::uint64_t rangeEnd);
    bool mediumAnswers(SectorReader& reader, const Error& error, std::uint64_t failed);
    Gone mediumGone(SectorReader& reader, std::uint64_t sector, std::uint64_t rangeEnd);
    void markUnreadable(std::uint64_t first, std::uint64_t count, Outcome& out, bool failedHere);
    void markGood(std::uint64_t first, std::uint64_t count);
    void pause();

    JobContext& job_;
    SourceOpener* opener_;
    MediumState own_;
    MediumState* medium_;
    const ReadPolicySettings settings_;
    BadSectorMap zeroFilled_;
    std::vector<SectorSpan> skipped_;
    std::uint64_t consecutive_ = 0;  // unreadable sectors since the last good read
    std::uint64_t skipSize_;
    std::uint64_t skipUntil_ = 0;  // sectors below this are passed over
    bool revisiting_ = false;
    bool retryAlways_ = false;
    bool givenUp_ = false;  // the unattended tries are spent: nothing more is read
    std::uint32_t unattendedLeft_ = 0;
    bool haveGood_ = false;
    std::uint64_t lastGood_ = 0;  // a sector that read, to ask the medium whether it answers
};

}  // namespace pellorin
