// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The FAT path of the Deep Search after the sector scan: the analysis that turns Boot Sec and
// DIR rows into "File System" rows, and the FAT positions of file systems found without a
// boot sector.

#include <cstdint>
#include <string>

#include "disk/sector_access.h"
#include "results/working_store.h"
#include "support/fs_kind.h"
#include "support/job.h"

namespace pellorin {

inline constexpr const char* kDeepPhase1Status =
    "Analyzing The Data For File Systems Phase 1 \\ 2   ...";
inline constexpr const char* kDeepPhase2Status =
    "Analyzing The Data For File Systems Phase 2 \\ 2   ...";
inline constexpr const char* kDeepFatSearchStatus = "Searching for lost fat directories...";

// Phases 1 and 2 over the Boot Sec and DIR stores, then the FAT positions of every file system
// that has none; fills the "File System" store (and the DIR rows' "File System" and
// "Cluster0Start"). `fsType` is the chosen type (FAT16 or FAT32), `mediumEnd` the sector
// past the end of what may be read. Returns the number of file systems found.
std::size_t analyseFatFindings(JobContext& job, SectorReader& reader, WorkingStores& stores,
                               FsKind fsType, std::uint64_t mediumEnd);

}  // namespace pellorin
