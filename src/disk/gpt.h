// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The GUID partition table, read as its header says: the entries from the header's entry
// location, count and size, the header and the entry array checked against their CRC-32s, and
// the backup header at the disk's last block used when the primary is damaged. Blocks are the
// disk's logical sectors (512 or 4096 bytes; on a disk image, as the table itself shows).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "disk/partition_table.h"
#include "disk/sector_access.h"

namespace pellorin {

struct GptTable {
    std::uint32_t blockBytes = 512;  // the logical sector size the table is written in
    bool fromBackup = false;         // the primary header or its entries were damaged
    // The used entries, with their first and last sectors in 512-byte sectors.
    std::vector<GptEntry> entries;
    std::vector<std::string> warnings;
};

// The table of the disk behind `reader` (`totalSectors` 512-byte sectors), in blocks of
// `blockBytes`; 0 finds the block size from where the header is (512 first, then 4096).
// Nothing when neither header holds.
std::optional<GptTable> readGptTable(SectorReader& reader, std::uint64_t totalSectors,
                                     std::uint32_t blockBytes = 0);

}  // namespace pellorin
