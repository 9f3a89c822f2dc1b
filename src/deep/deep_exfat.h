// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Deep Search for exFAT: entry sets found by their signature anywhere in the raw sectors
// (a file entry 0x85, or 0x05 once deleted, followed by its stream extension, checked by the
// set checksum), and exFAT boot regions. The geometry comes from a surviving boot region (the
// main one, or the backup 12 sectors on when the main one is damaged), else from the first
// clusters that directory entries name and the sectors where directories begin; the tree is
// rebuilt from which directory cluster holds the entry set that names which.

#include <cstdint>
#include <vector>

#include "disk/sector_access.h"
#include "fs/exfat_entry_set.h"
#include "fs/exfat_volume.h"
#include "support/job.h"

namespace pellorin {

class SearchState;
class WorkingStores;

// An entry set found by the scan, with the absolute sector of its file entry.
struct DeepExfatSet {
    std::uint64_t sector = 0;
    std::size_t offsetInSector = 0;
    ExfatEntrySet set;
};
struct DeepExfatBoot {
    std::uint64_t sector = 0;  // where the boot sector was found
    ExfatBootSector boot;
};

// Examines the reads of the scan: every 32-byte slot for an entry set whose checksum holds,
// every sector for an exFAT boot sector.
class ExfatSectorScanner {
  public:
    void examine(ByteSpan chunk, std::uint64_t firstSector);
    const std::vector<DeepExfatSet>& sets() const { return sets_; }
    std::vector<DeepExfatSet> takeSets() { return std::move(sets_); }
    const std::vector<DeepExfatBoot>& boots() const { return boots_; }

  private:
    std::vector<DeepExfatSet> sets_;
    std::vector<DeepExfatBoot> boots_;
};

// Where cluster 2 and the cluster size lie when no boot region survives: each directory entry
// set names a first cluster F, and directories begin with an entry set at the start of a
// sector S; the (sectors per cluster, cluster-0 sector) pair that most pairs agree on wins.
struct ExfatGeometry {
    std::uint32_t spc = 0;
    std::uint64_t cluster0Start = 0;
    std::uint32_t votes = 0;
};
std::optional<ExfatGeometry> inferExfatGeometry(const std::vector<DeepExfatSet>& sets);

struct ExfatDeepCounts {
    std::uint64_t bootSectors = 0;
    std::uint64_t entrySets = 0;
    std::uint64_t directories = 0;
    std::uint64_t fileSystems = 0;
};

// The exFAT path of the Deep Search over session.selection.range into the session's tree, its
// "File System" store (one row per volume, type "EXFAT") and fsParams.
ExfatDeepCounts runExfatDeepSearch(SearchState& session, JobContext& job, SectorReader& reader);

}  // namespace pellorin
