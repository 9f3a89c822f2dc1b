// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Deep Search: scans a drive for the remains of file systems of the chosen type ("FAT16",
// "FAT32" or "NTFS"), infers where they lay and rebuilds their trees into the session's result
// tree, with the same stores, list and save engine as the Basic Search. The drive path and the
// sector range come from session.selection.

#include <cstdint>
#include <optional>
#include <string>

#include "support/fs_kind.h"
#include "support/job.h"
#include "support/result.h"

namespace pellorin {

class Session;

inline constexpr const char* kSelectFsTypePrompt =
    "Select file system type for recovery of selected drive.";

struct DeepSearchOutcome {
    std::uint64_t bootSectors = 0;  // FAT boot sectors found by the scan
    std::uint64_t directories = 0;  // FAT directory clusters or NTFS directory records
    std::uint64_t fileRecords = 0;  // NTFS file records
    std::uint64_t indexBlocks = 0;  // NTFS index blocks
    std::size_t fileSystems = 0;    // rows of the "File System" store (FAT path)
    bool stopped = false;
    bool empty = true;                    // the tree holds no directory
    std::uint64_t unreadableSectors = 0;  // sectors written as zeros (session.medium lists them)
    bool mediumGone = false;  // the medium stopped answering; what was found is arranged
};

// True for FAT12, FAT16, FAT32, exFAT and NTFS, the types a Deep Search can look for.
bool isDeepFsType(std::optional<FsKind> fsType);

// Runs the Deep Search for `fsType` over session.selection. An error when the type is not one
// of the three (InvalidArgument, with kSelectFsTypePrompt) or the source cannot be opened;
// finding nothing is an outcome. A stopped search keeps and arranges what it found.
Result<DeepSearchOutcome> runDeepSearch(Session& session, JobContext& job,
                                        std::optional<FsKind> fsType);

}  // namespace pellorin
