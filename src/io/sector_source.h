// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A read-only source of sectors: a block device or a disk image. Engines open the drive path
// through a SourceOpener, so tests can substitute sources that fail or vanish.

#include <cstdint>
#include <memory>
#include <string>

#include "support/bytes.h"
#include "support/result.h"

namespace pellorin {

// Every read is in 512-byte sectors, whatever sector size the device reports.
inline constexpr std::uint32_t kSectorSize = 512;
inline constexpr std::uint32_t kSectorShift = 9;
// The carving and scanning loops read 256 KiB (512 sectors) at a time.
inline constexpr std::uint32_t kChunkSectors = 512;
inline constexpr std::size_t kChunkBytes = std::size_t{kChunkSectors} * kSectorSize;

class SectorSource {
  public:
    virtual ~SectorSource() = default;
    // The drive path this source was opened from.
    virtual const std::string& path() const = 0;
    // Size of the medium in bytes.
    virtual std::uint64_t sizeBytes() const = 0;
    // Reads up to out.size() bytes starting at byte `offset`. Returns how many bytes were read:
    // fewer at the end of the medium, 0 at or past it. Never leaves `out` partly stale: the
    // caller decides what to do with the bytes past the count.
    virtual Result<std::size_t> readAt(std::uint64_t offset, MutableByteSpan out) = 0;

    // Asks the medium for its size now, not at open: a detached device answers 0 or an error,
    // a truncated image its new length. Tells a bad sector from a medium that went away.
    virtual Result<std::uint64_t> currentSizeBytes() { return sizeBytes(); }

    // The medium's logical sector size when it tells one (a block device: 512 or 4096), the unit
    // its partition table counts in; 0 when unknown (an image file).
    virtual std::uint32_t logicalSectorSize() const { return 0; }

    std::uint64_t totalSectors() const { return sizeBytes() >> kSectorShift; }
};

class SourceOpener {
  public:
    virtual ~SourceOpener() = default;
    // Opens `drivePath` for reading only.
    virtual Result<std::unique_ptr<SectorSource>> open(const std::string& drivePath) = 0;
};

}  // namespace pellorin
