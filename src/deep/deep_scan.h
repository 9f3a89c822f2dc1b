// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The sector scans of the Deep Search: the range is read 1024 sectors at a time and every
// 512-byte sector is examined by itself. The FAT scan records boot sectors ("Boot Sec") and
// directory clusters ("DIR"); the NTFS scan hands file records and index blocks to the NTFS
// path.

#include <cstdint>
#include <functional>
#include <string>

#include "disk/bad_sector_map.h"
#include "disk/sector_access.h"
#include "results/working_store.h"
#include "support/job.h"

namespace pellorin {

// One read of the Deep Search: 1024 sectors (512 KiB); the last read of a range is shorter.
inline constexpr std::uint32_t kDeepReadSectors = 1024;

inline constexpr const char* kDeepScanningStatus = "Searching for lost data...";
inline constexpr const char* kDeepNtfsScanningStatus = "Searching lost ntfs directories";
inline constexpr const char* kDeepScannedOfTotal = "sectors scanned of total %llu";

// Examines the sectors of one read for FAT structures and appends the rows they yield.
class FatSectorScanner {
  public:
    explicit FatSectorScanner(WorkingStores& stores);

    // `chunk` holds whole sectors read from `firstSector` on; a trailing partial sector is
    // ignored. Both tests run on every sector: one sector may give a Boot Sec and a DIR row.
    void examine(ByteSpan chunk, std::uint64_t firstSector);

    std::uint64_t bootSectorsFound() const { return boots_; }
    std::uint64_t directoriesFound() const { return dirs_; }

  private:
    WorkingStore& bootStore_;
    WorkingStore& dirStore_;
    WorkingStore& dirNames_;
    std::uint64_t boots_ = 0;
    std::uint64_t dirs_ = 0;
};

// Reads `range` from `reader` in units of kDeepReadSectors and hands each read to `examine`
// (buffer, first sector of the read). Reads follow the medium-removed rules: an unreadable
// sector costs itself, not its unit (it reads as zeros and is recorded in `medium`), and the
// areas skipped over after a run of failures are read and examined at the end. Progress is
// reported in sectors, with the "sectors scanned of total" status; returns false when stopped
// (Stop, or "Cancel Searching" for a medium that went away).
bool scanDeepRange(JobContext& job, SectorReader& reader, const SectorRange& range,
                   const std::function<void(ByteSpan, std::uint64_t)>& examine,
                   SourceOpener* opener = nullptr, MediumState* medium = nullptr);

// The FAT sector scan over `range`.
bool runFatSectorScan(JobContext& job, SectorReader& reader, const SectorRange& range,
                      WorkingStores& stores, SourceOpener* opener = nullptr,
                      MediumState* medium = nullptr);

}  // namespace pellorin
