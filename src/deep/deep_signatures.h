// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The per-sector tests of the Deep Search sector scan. Each takes one 512-byte sector and
// compares bytes at fixed offsets only, so the scan keeps up with the medium.

#include <cstdint>
#include <optional>

#include "deep/deep_records.h"
#include "support/bytes.h"

namespace pellorin {

// A FAT boot sector: 55 AA at 510, and "32" at 0x55 (the "FAT32" label at 0x52) or, failing
// that, "16" at 0x39 (the "FAT16" label at 0x36). `absoluteSector` is where the sector lies
// on the drive; every sector column is derived from it. Nothing for a sector that is not a
// boot sector, or whose sectors per cluster is not a power of two up to 128 or whose layout
// would put cluster 0 before sector 0 (its other fields cannot then be trusted).
std::optional<DeepFileSystem> parseDeepBootSector(ByteSpan sector, std::uint64_t absoluteSector);

// The first sector of a directory cluster: a "." entry followed by a ".." entry.
struct DirectoryClusterStart {
    std::uint32_t selfCluster = 0;    // "." entry, high word at 0x14, low word at 0x1A
    std::uint32_t parentCluster = 0;  // ".." entry, the same words at 0x34 and 0x3A
    std::uint16_t date = 0;           // "." entry's date word (0x18)
    std::uint16_t time = 0;           // "." entry's time word (0x16)
};
std::optional<DirectoryClusterStart> parseDirectoryClusterStart(ByteSpan sector);

// "FILE" with a 16-bit allocated size of 1024 at 0x1C: the start of an NTFS file record the
// Deep Search reads.
bool isDeepFileRecordStart(ByteSpan sector);
// "INDX": the start of an NTFS index block.
bool isIndexBlockStart(ByteSpan sector);

}  // namespace pellorin
