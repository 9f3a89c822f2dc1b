// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading sectors from a drive path: the one-shot `ReadSectors` used by discovery and the
// readers, and SectorReader, the handle a scanning job keeps open for its whole run.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "io/sector_source.h"
#include "support/search_mode.h"

namespace pellorin {

// Start and end sector of the area to work on (end exclusive).
struct SectorRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint64_t sectorCount() const { return end > start ? end - start : 0; }
};

// The bound check on reads and what it depends on. The Basic and Deep Search raise their scan
// counter when a scan finishes; from then on reads past the range limit are refused.
struct SectorAccessState {
    // 'N' is the native path, the only one on this platform; any other value fails every read.
    char readerMode = 'N';
    SearchMode activeMode = SearchMode::None;
    std::uint32_t basicScanCount = 0;
    std::uint32_t deepScanCount = 0;
    std::uint64_t rangeLimitBytes = 0;  // end sector * 512

    bool boundApplies() const {
        return (activeMode == SearchMode::Basic && basicScanCount > 0) ||
               (activeMode == SearchMode::Deep && deepScanCount > 0);
    }
    // A read starting exactly at the limit is allowed; one sector further is refused.
    bool refuses(std::uint64_t byteOffset) const {
        return boundApplies() && byteOffset > rangeLimitBytes;
    }
    void resetScanCounters() { basicScanCount = deepScanCount = 0; }
};

// Byte offset of a sector, or nothing when it does not fit in 64 bits.
std::optional<std::uint64_t> sectorToByteOffset(std::uint64_t sector);

// Reads `count` sectors from `first` of `drivePath` into `buffer` (at least count * 512 bytes),
// opening and closing the path for this one read. Returns the bytes actually read; the rest of
// the buffer is zeroed, so a short read at the end of a medium never leaves stale bytes.
Result<std::size_t> readSectors(SourceOpener& opener, const SectorAccessState& access,
                                const std::string& drivePath, std::uint64_t first,
                                std::uint32_t count, MutableByteSpan buffer);

// The same, for callers that need only success: true when at least one byte was read.
bool ReadSectors(SourceOpener& opener, const SectorAccessState& access, std::uint32_t count,
                 const std::string& drivePath, std::uint64_t first, MutableByteSpan buffer);

// One open source for the length of a job, with the same bound check and zero fill.
class SectorReader {
  public:
    SectorReader(std::unique_ptr<SectorSource> source, const SectorAccessState* access = nullptr)
        : source_(std::move(source)), access_(access) {}

    static Result<SectorReader> open(SourceOpener& opener, const std::string& drivePath,
                                     const SectorAccessState* access = nullptr);

    // Reads buffer.size() bytes (a whole number of sectors is expected) from `sector`.
    Result<std::size_t> read(std::uint64_t sector, MutableByteSpan buffer);
    // Reads exactly the buffer; false on error or when the medium ends before the buffer.
    bool readFull(std::uint64_t sector, MutableByteSpan buffer);

    const std::string& path() const { return source_->path(); }
    std::uint64_t totalSectors() const { return source_->totalSectors(); }
    std::uint64_t sizeBytes() const { return source_->sizeBytes(); }
    // The unit the medium's tables count in: what the user said for an image, else what the
    // device reports; 0 when neither is known.
    std::uint32_t logicalSectorSize() const {
        return sectorSizeOverride_ != 0 ? sectorSizeOverride_ : source_->logicalSectorSize();
    }
    void setLogicalSectorSize(std::uint32_t bytes) { sectorSizeOverride_ = bytes; }
    SectorSource& source() { return *source_; }
    // Swaps in a freshly opened source (after the medium came back).
    void replaceSource(std::unique_ptr<SectorSource> source) { source_ = std::move(source); }

  private:
    std::unique_ptr<SectorSource> source_;
    const SectorAccessState* access_;
    std::uint32_t sectorSizeOverride_ = 0;
};

}  // namespace pellorin
