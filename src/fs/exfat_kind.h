// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// exFAT as a file-system kind: the Basic Search (the directory tree walked from the root with
// its deleted entry sets, then the heap scanned for directory clusters nothing names), the
// listing of a folder's files from its entry sets, and where a listed file's bytes lie.

#include <vector>

#include "fs/fs_kinds.h"

namespace pellorin {

BasicSearchOutcome exfatBasicSearch(SearchState& session, JobContext& job, SectorReader& reader);

void exfatListFiles(ListContext& ctx, const RecoveredNode* folder, TreeItemId folderItem,
                    std::vector<ListRow>& out);

Result<FileLayout> exfatFileLayout(ListContext& ctx, const ListRow& file);

// The layout of a file from its allocation: the clusters (contiguous or along the chain; for a
// deleted file, exfatDeletedFileClusters) cut to `dataLength`, with the bytes past
// `validDataLength` given as zeros.
Result<FileLayout> exfatFileLayoutFor(SectorReader& reader, const FsParams& params,
                                      std::uint32_t firstCluster, std::uint64_t dataLength,
                                      std::uint64_t validDataLength, bool noFatChain,
                                      bool deleted = false, std::stop_token stop = {});

// The time text of an exFAT timestamp: the DOS time with the 10 ms increment's whole seconds,
// and the UTC offset when the entry records one ("14:03:27 +01:00").
std::string formatExfatTime(std::uint32_t dos, std::uint8_t tenMs, std::uint8_t utcOffset);

}  // namespace pellorin
