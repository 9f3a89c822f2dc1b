// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The NTFS path of the Deep Search: every "FILE" record and "INDX" block of the range, then the
// index entries, the record numbers and the tree. Files become "NTFS Deep" rows keyed
// "parent|sector|"; directories become tree nodes whose selfCluster is their record number, so
// each hangs under its parent record (record 5 is "Root") or, parent lost, under
// PXT_Miscellaneous.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fs/ntfs_record.h"
#include "results/ntfs_params.h"
#include "results/working_store.h"
#include "support/bytes.h"
#include "support/job.h"

namespace pellorin {

class SearchState;
class SectorReader;

inline constexpr const char* kDeepAssigningMftStatus = "Assigning MFT numbers...";
inline constexpr const char* kDeepAddIndexStatus = "Add index...";
inline constexpr const char* kDeepAddMftStatus = "Add mft...";

// What one 1024-byte file record found by the scan says.
struct DeepFileRecord {
    std::uint64_t sector = 0;
    std::uint8_t flags = 0;                     // 0 deleted file, 1 file, 2 deleted dir, 3 dir
    std::uint16_t sequence = 0;                 // the record's sequence number
    std::optional<std::uint32_t> recordNumber;  // from the header (NTFS 3.1 records)
    bool extension = false;                     // an extension record of another record
    std::optional<FileNameInfo> name;           // by namespace preference Win32, both, DOS, POSIX
    std::uint64_t size = 0;                     // the unnamed $DATA's size
    std::optional<std::uint64_t> firstLcn;      // the unnamed $DATA's first cluster, if on disk
    bool hasAttributeList = false;              // attributes continue in extension records
    bool encrypted = false;                     // EFS

    bool isDirectory() const { return (flags & 0x02) != 0; }
    bool isDeleted() const { return (flags & 0x01) == 0; }
    std::uint32_t parentRecord() const {
        return name ? static_cast<std::uint32_t>(name->parentRecord) : 0;
    }
};

// Applies the fix-up to `record` (1024 bytes read at `sector`) and reads it; nothing for a torn
// or malformed record.
std::optional<DeepFileRecord> parseDeepFileRecord(MutableByteSpan record, std::uint64_t sector);

// The "NTFS Deep" row key: parent record number and the record's (or index block's) sector.
// Rows made from file records also carry "size", "date" (creation time), "type" (the parent),
// "padding" (the record flags: "0" deleted, "1" in use) and "VCN" (the record number).
std::string ntfsDeepKey(std::uint32_t parentRecord, std::uint64_t sector);

// Where the lost NTFS volume lay (cluster size and cluster 0), from the "File System" row the
// NTFS path writes; nothing when no boot sector or MFT copy told it.
std::optional<NtfsParams> deepNtfsParams(const SearchState& session);

struct NtfsDeepCounts {
    std::uint64_t fileRecords = 0;
    std::uint64_t directoryRecords = 0;
    std::uint64_t indexBlocks = 0;
};

// The whole NTFS path over session.selection.range.
NtfsDeepCounts runNtfsDeepSearch(SearchState& session, JobContext& job, SectorReader& reader);

}  // namespace pellorin
