#pragma once
// What a file record says about its file: its best name, its size, and where its bytes lie,
// following the $ATTRIBUTE_LIST into extension records when the unnamed $DATA continues there.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "disk/sector_access.h"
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
};

struct NtfsFileData {
    std::uint64_t size = 0;
    bool resident = false;
    std::vector<std::uint8_t> residentBytes;
    std::vector<NtfsExtent> extents;  // non-resident: trimmed to `size`
};

// Finds the unnamed $DATA among `records` (the base record first) and says where its bytes lie.
// NotFound when the file has no unnamed $DATA; Unsupported for compressed or encrypted data,
// whose clusters cannot be copied as they are; Corrupt when the runs do not cover the size.
Result<NtfsFileData> fileDataFromRecords(const std::vector<std::vector<std::uint8_t>>& records,
                                         const NtfsParams& params);

// The same for the record at `recordSector`.
Result<NtfsFileData> readNtfsFileData(SectorReader& reader, const NtfsParams& params,
                                      std::uint64_t recordSector);

// The extents of `runs` for a file of `size` bytes whose bytes past `initializedSize` read as
// zeros.
std::vector<NtfsExtent> extentsFromRuns(const DataRunList& runs, const NtfsParams& params,
                                        std::uint64_t size, std::uint64_t initializedSize);

}  // namespace pellorin
