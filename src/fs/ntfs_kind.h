// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// NTFS as a file-system kind: the lost-directory search of the Basic Search, the listing of a
// folder's files from the NTFS store, and where a listed file's bytes lie.

#include <cstdint>
#include <string>
#include <vector>

#include "fs/fs_kinds.h"
#include "fs/ntfs_mft_scan.h"

namespace pellorin {

class SearchState;

// The root directory's record number.
inline constexpr std::uint32_t kNtfsRootRecord = 5;

// Columns of the NTFS store (1119) as the Basic Search fills them.
namespace ntfscol {
inline constexpr std::size_t kKey = 0;  // "parent|sector|"
inline constexpr std::size_t kName = 1;
inline constexpr std::size_t kSize = 2;   // filled when the folder is listed
inline constexpr std::size_t kDate = 3;   // creation time, raw FILETIME
inline constexpr std::size_t kFlags = 6;  // the record's flags byte: "0" deleted, "1" in use
}  // namespace ntfscol

// The flags cell of a file row: the record's in-use bit, plus 256 for an EFS-encrypted file
// ("256" deleted and encrypted, "257" in use and encrypted).
std::string ntfsFlagsCell(bool inUse, bool encrypted);
bool ntfsFlagsCellDeleted(const std::string& cell);
bool ntfsFlagsCellEncrypted(const std::string& cell);

// The key of a file row: the parent record number as "%lu|", the record's sector as "%llu|".
std::string ntfsFileKey(std::uint64_t parentRecord, std::uint64_t recordSector);
// Parent and sector from a key; false when it is not of that form.
bool parseNtfsFileKey(const std::string& key, std::uint64_t& parent, std::uint64_t& sector);

// The lost-directory search and its arrangement over session.ntfsParams; the records come from
// `scan` (the MFT walk, or a substitute in tests).
struct NtfsSearchResult {
    std::uint64_t directories = 0;
    std::uint64_t files = 0;
    MftScanStats stats;
};
NtfsSearchResult SearchLostNtfsDirectories(SearchState& s, JobContext& job, SectorReader& reader);

// Places the directories gathered in the Dir List under their parents, breadth-first from the
// placed nodes; the rest go under PXT_Miscellaneous.
void arrangeNtfsDirectories(SearchState& s, JobContext& job);

// FileSystemKind entries.
BasicSearchOutcome ntfsBasicSearch(SearchState& s, JobContext& job, SectorReader& reader);
void ntfsListFiles(ListContext& ctx, const RecoveredNode* folder, TreeItemId folderItem,
                   std::vector<ListRow>& out);
Result<FileLayout> ntfsFileLayout(ListContext& ctx, const ListRow& file);

// An NTFS time (100 ns units since 1601, UTC) as the list shows it, in local time:
// "31-Dec-2024" and "23:59:58"; empty for 0.
std::string formatNtfsDate(std::uint64_t fileTime);
std::string formatNtfsTime(std::uint64_t fileTime);

}  // namespace pellorin
