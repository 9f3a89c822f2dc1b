// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a file record says about its file: its best name, its size, and where its bytes lie,
// following the $ATTRIBUTE_LIST into extension records when the unnamed $DATA continues there.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "disk/sector_access.h"
#include "fs/fs_kinds.h"
#include "fs/ntfs_record.h"
#include "results/ntfs_params.h"

namespace pellorin {

// The name of a record in namespace `nameSpace`, read from the record at `recordSector`.
std::optional<FileNameInfo> GetNamingInfo(SectorReader& reader, const NtfsParams& params,
                                          std::uint64_t recordSector, std::uint8_t nameSpace);

// The first name found over `records` (a record and its extension records) in the namespace
// order Win32, Win32+DOS, DOS, POSIX.
std::optional<FileNameInfo> bestName(const std::vector<std::vector<std::uint8_t>>& records);

// A record with the extension records its $ATTRIBUTE_LIST names (those that can be read, are
// file records and belong to it). `base` is first.
std::vector<std::vector<std::uint8_t>> recordWithExtensions(SectorReader& reader,
                                                            const NtfsParams& params,
                                                            std::vector<std::uint8_t> base,
                                                            std::uint64_t recordNumber);

// One piece of a file's bytes in file order.
struct NtfsExtent {
    std::uint64_t sector = 0;  // first sector (absolute)
    std::uint64_t bytes = 0;
    bool zeros = false;  // a sparse run or the part past the initialized size
    // A compression unit stored compressed: its clusters in order and the unit's size; `bytes`
    // of the decompressed unit belong to the file.
    std::vector<StoredRun> compressed;
    std::uint64_t unitBytes = 0;
};

struct NtfsFileData {
    std::uint64_t size = 0;
    bool resident = false;
    // EFS: the clusters hold ciphertext that only the owner's key opens; no extents are given.
    bool encrypted = false;
    std::vector<std::uint8_t> residentBytes;
    std::vector<NtfsExtent> extents;  // non-resident: trimmed to `size`
    // The base record's $STANDARD_INFORMATION times (readNtfsFileData only).
    std::optional<StandardTimes> times;
};

// The reason an encrypted file is not saved, for reports that name the file.
inline constexpr const char* kEncryptedNotRecoverable =
    "encrypted (EFS): not recoverable without the owner's key";

// Finds the unnamed $DATA among `records` (the base record first) and says where its bytes lie;
// compressed data is given by compression unit. NotFound when the file has no unnamed $DATA;
// Corrupt when the runs do not cover the size or the compression unit is impossible.
Result<NtfsFileData> fileDataFromRecords(const std::vector<std::vector<std::uint8_t>>& records,
                                         const NtfsParams& params);

// The same for the record at `recordSector`.
Result<NtfsFileData> readNtfsFileData(SectorReader& reader, const NtfsParams& params,
                                      std::uint64_t recordSector);

// The extents of `runs` for a file of `size` bytes whose bytes past `initializedSize` read as
// zeros.
std::vector<NtfsExtent> extentsFromRuns(const DataRunList& runs, const NtfsParams& params,
                                        std::uint64_t size, std::uint64_t initializedSize);

// The same for compressed data, unit by unit of `unitClusters` clusters: a unit whose clusters
// are all stored is copied as it stands, one without stored clusters is zeros, and one whose
// stored clusters are followed by sparse ones holds LZNT1 chunks.
std::vector<NtfsExtent> compressedExtentsFromRuns(const DataRunList& runs, const NtfsParams& params,
                                                  std::uint64_t size, std::uint64_t initializedSize,
                                                  std::uint64_t unitClusters);

}  // namespace pellorin
