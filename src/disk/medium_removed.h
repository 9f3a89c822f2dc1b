#pragma once
// What a carving scan does when a chunk cannot be read: skip quietly near the range end, else
// ask the user (Cancel Searching / Retry and Continue..., optionally for the rest of the search).

#include <chrono>
#include <cstdint>

#include "disk/sector_access.h"
#include "support/job.h"

namespace pellorin {

inline constexpr const char* kMediumRemovedCaption = "Pellorin";
inline constexpr const char* kMediumRemovedTitle = "The selected storage device is no longer available.";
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

class MediumRemovedPolicy {
public:
    enum class Outcome {
        Read,            // the chunk holds `bytesRead` bytes, the rest is zeros
        SkippedNearEnd,  // a failure within the last chunk of the range: buffer zeroed, go on
        Cancelled,       // the user cancelled (the job's stop has been requested) or Stop was pressed
    };

    // Pause between unattended retries, so a vanished medium does not spin the processor.
    explicit MediumRemovedPolicy(std::chrono::milliseconds retryPause = std::chrono::milliseconds(1000))
        : retryPause_(retryPause) {}

    // Reads buffer.size() bytes at `sector` through `reader`, applying the rules. `rangeEnd` is
    // the exclusive end sector of the scan. On "Retry and Continue..." the drive path is opened
    // anew through `opener` and the same chunk is read again.
    Outcome readChunk(JobContext& job, SourceOpener& opener, SectorReader& reader,
                      std::uint64_t sector, std::uint64_t rangeEnd, MutableByteSpan buffer,
                      std::size_t& bytesRead);

    bool retriesWithoutAsking() const { return retryWithoutAsking_; }

private:
    std::chrono::milliseconds retryPause_;
    bool retryWithoutAsking_ = false;
};

}  // namespace pellorin
