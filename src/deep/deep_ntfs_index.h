// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The entries of NTFS index blocks ("INDX") as the Deep Search uses them: every file and folder
// a surviving directory index still names, with its record number and its parent's.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "results/working_store.h"
#include "support/bytes.h"

namespace pellorin {

// Index blocks larger than this are skipped rather than read.
inline constexpr std::size_t kMaxIndexBlockBytes = 65536;

struct IndexEntryInfo {
    std::string name;                // UTF-8
    bool isFolder = false;           // file-name flags bit 0x10000000
    std::uint32_t recordNumber = 0;  // low 32 bits of the entry's file reference
    std::uint32_t parentRecord = 0;  // low 32 bits of the parent reference in the key
    std::uint64_t creationTime = 0;
    std::uint64_t dataSize = 0;
    std::uint64_t padding = 0;  // the 8 bytes after the name
    std::uint64_t vcn = 0;      // the 8 bytes after those
};

// Size of the index block that starts with `header` (its first sector): the 32-bit allocated
// size at 0x20 plus the 24-byte block header, rounded down to whole sectors. Nothing when that
// is zero or above kMaxIndexBlockBytes.
std::optional<std::size_t> indexBlockBytes(ByteSpan header);

// The entries of a fixed-up index block, walked from 0x18 + the 32-bit offset at 0x18. An entry
// is read only while it lies wholly inside the block; a name length of 0, the last-entry flag or
// an entry length that cannot advance ends the walk.
std::vector<IndexEntryInfo> parseIndexEntries(ByteSpan block);

// A name an index entry may give a kept file: no character below 32 or at or above 128, none of
// " \ / ? * < > | :, not "." and not empty.
bool isValidIndexName(const std::u16string& name);

// Appends the row of a kept file entry to the "NTFS Deep" store, keyed "%lu|%lu|" by the parent
// record and the block's sector, with "time" "1". A long name replaces the short DOS alias
// ("~") of the same key added just before it. Returns false when the entry is not kept: a
// folder, an invalid name, a name with "~", or a size not below `partitionBytes`.
bool addIndexFileRow(WorkingStore& ntfsDeep, const IndexEntryInfo& entry, std::uint64_t blockSector,
                     std::uint64_t partitionBytes);

}  // namespace pellorin
