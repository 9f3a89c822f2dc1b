// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The file-system kinds the result tree and the save engine know: each kind (support/fs_kind.h)
// brings its own Basic Search, its folder listing and the step that finds where a file's bytes
// lie. Everything above the readers dispatches through this table; a new kind plugs in here.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "results/result_list.h"
#include "support/fs_kind.h"
#include "support/job.h"
#include "support/result.h"

namespace pellorin {

class SearchState;
class SectorReader;

// Sectors on the drive path: `sectors` of them from `sector`.
struct StoredRun {
    std::uint64_t sector = 0;
    std::uint64_t sectors = 0;
};

// Where a file's bytes lie: extents of whole sectors read in order, trimmed to `size`; or,
// for data held inside a record, the bytes themselves.
struct FileExtent {
    std::uint64_t sector = 0;  // first sector (absolute on the drive path)
    std::uint64_t bytes = 0;   // bytes to take from there
    bool sparse = false;       // no sectors: `bytes` zero bytes
    // An NTFS compression unit stored compressed: its clusters, read in this order, hold LZNT1
    // chunks that decompress to `unitBytes`; the first `bytes` of those are the file's.
    std::vector<StoredRun> compressed;
    std::uint64_t unitBytes = 0;
    bool isCompressed() const { return !compressed.empty(); }
};

// Reads and decompresses the unit of a compressed extent into `unit` (resized to unitBytes).
// Io when its sectors cannot be read, Corrupt when the stored chunks are malformed or larger
// than the unit.
Status readCompressedUnit(SectorReader& reader, const FileExtent& extent,
                          std::vector<std::uint8_t>& unit);
struct FileLayout {
    std::uint64_t size = 0;  // bytes the extents (or the resident data) give
    // The size the entry claims, when it is more than what its clusters or runs can give (a
    // chain cut short, a size larger than the clusters the entry owns): the file cannot be
    // saved whole. 0 when the layout holds the whole claim.
    std::uint64_t claimedSize = 0;
    std::vector<FileExtent> extents;
    bool resident = false;
    std::vector<std::uint8_t> residentBytes;
    // Times read with the layout where the listing row does not carry them (NTFS keeps them
    // in the file record's $STANDARD_INFORMATION); empty: the row's.
    EntryTimes times;
};

// Outcome of a Basic Search job.
struct BasicSearchOutcome {
    bool paramsFound = false;  // false: "Unable to calculate partition parameters..."
    bool stopped = false;      // Stop ended the scan; the tree holds what was gathered
    bool empty = true;         // the tree is empty (nothing found)
    std::uint64_t directoriesFound = 0;
    std::uint64_t unreadableSectors = 0;  // sectors of the medium written as zeros so far
    bool mediumGone = false;              // the medium stopped answering; found rows are kept
};

// Status texts of the kinds' Basic Search steps.
inline constexpr const char* kSearchingLostDirectories =
    "Searching Lost Directories. Please wait...";
inline constexpr const char* kStoringDirectoryInformation =
    "Storing Directory Information. Please wait...";
inline constexpr const char* kItMayTakeAWhile = "It may take a while, Please wait...";
inline constexpr const char* kUnableToCalculateParameters =
    "Unable to calculate partition parameters.\n\nPlease select the partition from the list of "
    "Logical Drive or click on \xE2\x80\x98Search more Partitions\xE2\x80\x99 in case of deleted "
    "or missing Drives.";

struct FileSystemKind {
    FsKind kind;
    // Runs the Basic Search on session.selection (drive path, range) into the session's
    // stores, node list and tree.
    BasicSearchOutcome (*basicSearch)(SearchState& session, JobContext& job, SectorReader& reader);
    // Appends the file rows of a directory item (no folder rows).
    void (*listFiles)(ListContext& ctx, const RecoveredNode* folder, TreeItemId folderItem,
                      std::vector<ListRow>& out);
    // Where the bytes of a listed file lie.
    Result<FileLayout> (*fileLayout)(ListContext& ctx, const ListRow& file);
};

// The readers of a kind, or nullptr when there is no kind.
const FileSystemKind* findFileSystemKind(std::optional<FsKind> kind);

}  // namespace pellorin
