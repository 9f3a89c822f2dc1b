// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading exFAT directories: where a directory's clusters lie (a FAT chain, or a contiguous run
// when its stream extension says NoFatChain), its bytes, and the way to the directory of a
// result-tree item from the root, since a node keeps only its first cluster.

#include <cstdint>
#include <optional>
#include <stop_token>
#include <unordered_map>
#include <vector>

#include "disk/sector_access.h"
#include "fs/exfat_entry_set.h"
#include "results/records.h"
#include "results/result_list.h"
#include "results/result_tree.h"

namespace pellorin {

// exFAT allows a directory 256 MiB of entries; 32 MiB (a million entries) is read and the rest
// cut, which no camera or phone folder comes near.
inline constexpr std::uint64_t kExfatMaxDirectoryBytes = 32ull << 20;

// Where the clusters of a file or directory lie, as its stream extension tells.
struct ExfatAllocation {
    std::uint32_t firstCluster = 0;
    std::uint64_t dataLength = 0;  // 0: unknown (follow the FAT, or read until the end entry)
    bool noFatChain = false;
};

// The clusters of an allocation, in order. NoFatChain: the run the length covers. Otherwise the
// FAT chain; when the chain is shorter than the length needs (a deleted file whose chain was
// cleared), the clusters are taken as consecutive from the first. Bounded by the heap's end.
std::vector<std::uint32_t> exfatClusters(SectorReader& reader, const FsParams& params,
                                         const ExfatAllocation& alloc, std::stop_token stop = {});

// The clusters of a deleted file: along its FAT chain when that still holds the length; else
// (NoFatChain, or a cleared chain) the clusters from the first on that the bitmap leaves free,
// those a live file holds being passed over (deletedFileClusters).
std::vector<std::uint32_t> exfatDeletedFileClusters(SectorReader& reader, const FsParams& params,
                                                    const ExfatAllocation& alloc,
                                                    std::stop_token stop = {});

// Reads bits of the allocation bitmap (the first one; the root directory names it) sector by
// sector as they are asked for. inUse() is nothing when the bitmap or its sector cannot be read.
class ExfatBitmapReader {
  public:
    ExfatBitmapReader(SectorReader& reader, const FsParams& params, std::stop_token stop = {});
    std::optional<bool> inUse(std::uint32_t cluster);

  private:
    SectorReader& reader_;
    const FsParams& params_;
    std::vector<std::uint32_t> clusters_;  // the bitmap's own clusters
    std::uint64_t length_ = 0;             // its bytes
    std::vector<std::uint8_t> sector_;
    std::uint64_t sectorIndex_ = UINT64_MAX;  // which of its sectors sector_ holds
};

// The bytes of a directory with its cluster numbers. With an unknown length the FAT chain is
// followed; a chain of one cluster is continued over the clusters that follow while no end
// entry was met and the next cluster begins with an entry set (a directory written without a
// FAT chain whose length was lost).
struct ExfatDirectoryBytes {
    std::vector<std::uint32_t> clusters;
    std::vector<std::uint8_t> bytes;
    // Absolute sector of a byte offset of `bytes`.
    std::uint64_t sectorOf(const FsParams& params, std::size_t offset) const;
};
// A directory with a FAT chain shorter than its length (a format zeroed the FAT) goes on in the
// clusters whose entries continue it, looked for by what they hold; never past the length,
// never by guess. The search past the folder's data reads at most *searchBudget bytes, taken
// from it (several reads share one budget), or kExfatLostClusterSearchBytes when null.
inline constexpr std::uint64_t kExfatLostClusterSearchBytes = 64ull << 20;
ExfatDirectoryBytes readExfatDirectory(SectorReader& reader, const FsParams& params,
                                       const ExfatAllocation& alloc, std::stop_token stop = {},
                                       std::uint64_t* searchBudget = nullptr);

// The allocation of the directory shown by `item`: the root's from the boot sector; any other
// from its entry set in its parent, found by walking down from the root; a directory whose
// parents do not name it (an orphan, a Deep Search find) gets its first cluster alone.
// `known` keeps what earlier calls found (one read per parent folder over a whole walk); null
// for a single question.
ExfatAllocation exfatDirectoryAllocation(
    SectorReader& reader, const FsParams& params, const ResultTree& tree, TreeItemId item,
    std::stop_token stop = {},
    std::unordered_map<TreeItemId, ListContext::FolderExtent>* known = nullptr);

}  // namespace pellorin
