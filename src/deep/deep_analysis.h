// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Inferring lost FAT file systems from what the sector scan found: boot sectors confirmed by
// directory clusters on their cluster grid (phase 1), and file systems whose boot sector is
// gone, inferred from pairs of directory clusters (phase 2).
//
// Both phases look for directories whose sector S and cluster C satisfy S = C0 + C * K for one
// cluster size K. Instead of testing every pair, the directories are grouped once by S - C * K
// for each legal K; a file system is then one group, and each phase costs about one hash
// look-up per directory.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "deep/deep_records.h"

namespace pellorin {

// Called with (done, total); returns false when the user stopped the job.
using AnalysisProgress = std::function<bool(std::uint64_t, std::uint64_t)>;

// Phase 1. For each boot sector in order, every unassigned directory with
// C0 <= S <= TotalSectors and S = C0 + X * SPC joins it; the first such directory makes the
// boot sector a file system, appended to `fileSystems` (its number is its index + 1).
void confirmBootSectors(const std::vector<DeepFileSystem>& boots, std::vector<DeepDirectory>& dirs,
                        std::vector<DeepFileSystem>& fileSystems,
                        const AnalysisProgress& progress = {});

// Phase 2. Repeatedly takes the first unassigned directory i and the first later unassigned j
// with Cj > Ci, Sj > Si and (Sj - Si) = K * (Cj - Ci) for K in 1, 2, 4, ..., 128 and
// Si > Ci * K: they found a file system with SPC K and cluster 0 at Si - Ci * K, of type
// `fsType`, which every unassigned directory on that grid joins.
void inferFileSystems(std::vector<DeepDirectory>& dirs, std::vector<DeepFileSystem>& fileSystems,
                      FsKind fsType, const AnalysisProgress& progress = {});

// The FAT search window of a file system without FAT positions: sectors [first, Cluster0Start).
struct FatSearchWindow {
    std::uint64_t first = 0;
    std::uint64_t end = 0;
};
FatSearchWindow fatSearchWindow(const DeepFileSystem& fs);

// Fills the FAT positions of an inferred file system from the first two sectors of its window
// that begin F8 FF FF (`fatStarts`, ascending): "firstFAT", "secondFAT", "SPF", "Root Start"
// and, for FAT16, "Root Sectors" (the sectors left between the root start and cluster 2).
// Returns false when fewer than two were found.
bool applyFatStarts(DeepFileSystem& fs, const std::vector<std::uint64_t>& fatStarts);

// The sector just past the last cluster the FAT can describe, bounded by `mediumEnd`; used as
// "End Sector" of file systems that have no boot sector.
std::uint64_t inferredEndSector(const DeepFileSystem& fs, std::uint64_t mediumEnd);

}  // namespace pellorin
