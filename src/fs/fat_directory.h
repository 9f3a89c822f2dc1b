// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading FAT directories: the sectors of a directory in order, the file rows of a folder, the
// renaming of tree items from their parents' entries, and where a file's bytes lie.

#include <cstdint>
#include <stop_token>
#include <vector>

#include "fs/fat_reader.h"
#include "fs/fs_kinds.h"
#include "results/result_tree.h"

namespace pellorin {

// Directories larger than this are cut (a FAT directory holds at most 65536 entries, 2 MiB).
inline constexpr std::uint64_t kMaxDirectoryBytes = 4ull << 20;

// The sectors of the directory whose first cluster is `cluster`, in order: cluster 0 (or the
// FAT32 root cluster) is the root directory. A deleted directory yields its first cluster.
std::vector<std::uint64_t> directorySectors(SectorReader& reader, const FsParams& params,
                                            std::uint32_t cluster, std::stop_token stop = {});

// Decodes one directory sector and renames the child items of `item` whose selfCluster (and
// fsKey) an entry names, marking them deleted when the entry is. `previous` reads the sector
// before one of this directory (for long names).
void ReadDirectorySector(ByteSpan sector, std::uint64_t sectorNumber, const FsParams& params,
                         std::uint32_t fsKey, ResultTree& tree, TreeItemId item,
                         const PreviousSectorFn& previous);

// Reads the directory of `item` and names its child folders from its entries.
void nameChildDirectories(SectorReader& reader, const FsParams& params, ResultTree& tree,
                          TreeItemId item, std::stop_token stop = {});

// The file rows of a FAT folder (`folder` null: the root directory).
void fatListFiles(ListContext& ctx, const RecoveredNode* folder, TreeItemId folderItem,
                  std::vector<ListRow>& out);

// Where a FAT file's bytes lie: along its chain when the chain has exactly the clusters its size
// needs; for a live file whose chain ends at its end mark sooner, along that chain only (the
// size claims more than the file owns); for a deleted file the free clusters from the first on,
// passing over those live files hold (deletedFileClusters); for a live file whose chain a
// damaged FAT broke, consecutive clusters from the first. Cut at the end of the file system. A
// layout that gives less than the size keeps the size in claimedSize.
Result<FileLayout> fatFileLayout(ListContext& ctx, const ListRow& file);
// The same from the parameters alone (what fatFileLayout does after choosing them).
Result<FileLayout> fatFileLayoutFor(SectorReader& reader, const FsParams& params,
                                    std::uint32_t firstCluster, std::uint64_t size,
                                    std::stop_token stop = {}, bool live = false);

// The Basic Search over one FAT16/FAT32 partition (session.selection).
BasicSearchOutcome fatBasicSearch(SearchState& session, JobContext& job, SectorReader& reader);

}  // namespace pellorin
