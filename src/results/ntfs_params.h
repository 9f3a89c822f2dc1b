// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The NTFS parameter set of the partition being read, kept beside FsParams: where the clusters,
// the MFT and its mirror lie, the record sizes, and where the MFT's fragments are on the disk.

#include <cstdint>
#include <vector>

namespace pellorin {

// One extent of the MFT on the disk, in MFT order.
struct MftFragment {
    std::uint64_t startSector = 0;
    std::uint64_t sectors = 0;
};

struct NtfsParams {
    std::uint32_t spc = 0;             // sectors per cluster
    std::uint64_t cluster0Start = 0;   // the partition's first sector: cluster 0 starts there
    std::uint64_t partitionEnd = 0;    // first sector after the partition
    std::uint64_t mftStart = 0;        // sector of MFT record 0
    std::uint64_t mftMirrorStart = 0;  // 0 when the mirror holds no file record
    std::uint32_t recordSectors = 2;   // file-record size in sectors
    std::uint32_t indexRecordSectors = 8;
    std::vector<MftFragment> fragments;

    std::uint64_t clusterCount() const {
        return spc == 0 || partitionEnd <= cluster0Start ? 0 : (partitionEnd - cluster0Start) / spc;
    }
    std::uint64_t clusterSector(std::uint64_t lcn) const { return cluster0Start + lcn * spc; }
    std::uint32_t recordBytes() const { return recordSectors * 512; }
    std::uint64_t mftSectors() const {
        std::uint64_t n = 0;
        for (const auto& f : fragments) n += f.sectors;
        return n;
    }
};

}  // namespace pellorin
