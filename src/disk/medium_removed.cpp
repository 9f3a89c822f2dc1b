#include "disk/medium_removed.h"

#include <algorithm>
#include <thread>

namespace pellorin {

MediumRemovedPolicy::Outcome MediumRemovedPolicy::readChunk(
    JobContext& job, SourceOpener& opener, SectorReader& reader, std::uint64_t sector,
    std::uint64_t rangeEnd, MutableByteSpan buffer, std::size_t& bytesRead) {
    bytesRead = 0;
    const std::string path = reader.path();
    for (;;) {
        if (job.stopRequested()) return Outcome::Cancelled;
        auto got = reader.read(sector, buffer);
        // A read that returns nothing although the range says there is data counts as failed:
        // that is how a pulled card or a shrunken image shows itself.
        if (got.ok() && *got > 0) {
            bytesRead = *got;
            return Outcome::Read;
        }
        std::fill(buffer.begin(), buffer.end(), 0);

        std::uint64_t left = rangeEnd > sector ? rangeEnd - sector : 0;
        if (left <= kChunkSectors) return Outcome::SkippedNearEnd;

        if (retryWithoutAsking_) {
            // Sleep in small steps so Stop is honoured promptly.
            auto until = std::chrono::steady_clock::now() + retryPause_;
            while (std::chrono::steady_clock::now() < until) {
                if (job.stopRequested()) return Outcome::Cancelled;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        } else {
            MediumRemovedAnswer answer = job.decisions().mediumRemoved(path);
            if (answer.action == MediumRemovedAction::CancelSearching) {
                job.requestStop();
                return Outcome::Cancelled;
            }
            if (answer.applyUntilDone) retryWithoutAsking_ = true;
        }
        auto reopened = opener.open(path);
        if (reopened) reader.replaceSource(std::move(reopened.value()));
    }
}

}  // namespace pellorin
