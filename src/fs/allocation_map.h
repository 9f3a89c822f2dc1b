// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which sectors of a source the live file systems on it use: per volume, the clusters its
// allocation records mark (FAT: a FAT entry other than 0; exFAT: the allocation bitmap; NTFS:
// $Bitmap), and the sectors before its cluster heap (boot sectors, FATs, a fixed root). The
// carving pass asks it whether a sector is free space, and how large the clusters around a
// sector are.

#include <cstdint>
#include <optional>
#include <vector>

#include "disk/sector_access.h"
#include "results/ntfs_params.h"
#include "results/records.h"
#include "support/bytes.h"

namespace pellorin {

struct AllocatedVolume {
    std::uint64_t start = 0;      // first sector of the volume
    std::uint64_t end = 0;        // first sector after it
    std::uint64_t heapStart = 0;  // sector of the cluster of bit 0; before it: metadata
    std::uint32_t clusterSectors = 0;
    std::vector<std::uint8_t> bits;  // bit k (LSB first) set: cluster k of the heap is in use
    std::uint64_t clusters = 0;      // clusters the bits describe
};

class AllocationMap {
  public:
    void add(AllocatedVolume volume);
    bool empty() const { return volumes_.empty(); }
    const std::vector<AllocatedVolume>& volumes() const { return volumes_; }
    // True when `sector` (absolute) belongs to a volume and is in use there: its metadata or a
    // cluster marked allocated. Sectors of no volume, and heap slack after the last cluster,
    // are free.
    bool inUse(std::uint64_t sector) const;
    // The cluster size in bytes of the volume holding `sector`, 0 when it is in none.
    std::uint64_t clusterBytesAt(std::uint64_t sector) const;

  private:
    const AllocatedVolume* volumeOf(std::uint64_t sector) const;
    std::vector<AllocatedVolume> volumes_;
};

// From the bytes of a FAT (the first copy, as many sectors as were read) of the FAT12/16/32
// file system `params`; clusters whose entries lie past `fat` are not described.
AllocatedVolume fatAllocation(ByteSpan fat, const FsParams& params);
// From the exFAT allocation bitmap (bit k: cluster k + 2).
AllocatedVolume exfatAllocation(ByteSpan bitmap, const FsParams& params);
// From the bytes of NTFS's $Bitmap (bit k: cluster k of the partition).
AllocatedVolume ntfsAllocation(ByteSpan bitmap, const NtfsParams& params);

// The exFAT allocation bitmap entry (type 0x81) of root-directory bytes: first cluster and
// length; nothing when there is none.
struct ExfatBitmapEntry {
    std::uint32_t firstCluster = 0;
    std::uint64_t length = 0;
};
std::optional<ExfatBitmapEntry> findExfatBitmapEntry(ByteSpan rootDirectory);

// Reads the allocation of every FAT, exFAT and NTFS volume of the source that its boot sector
// and allocation records let be read; a volume that cannot be read is left out. Without
// `withClusters` only the volumes' extents and cluster sizes are read (inUse() then knows
// only their metadata areas).
AllocationMap readAllocationMap(SectorReader& reader, bool withClusters = true);

}  // namespace pellorin
