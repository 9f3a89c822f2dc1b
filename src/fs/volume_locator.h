#pragma once
// A small finder for the FAT and NTFS volumes of a source: the primary partitions of an MBR,
// or the source itself when its sector 0 is a boot sector (a volume without a table). What the
// `basic` command needs to pick a partition of a disk image.

#include <cstdint>
#include <string>
#include <vector>

#include "disk/sector_access.h"
#include "support/bytes.h"

namespace pellorin {

struct LocatedVolume {
    int number = 0;           // 1-4 for MBR primaries, 0 for a volume without a table
    std::uint64_t start = 0;  // first sector
    std::uint64_t sectors = 0;
    std::uint8_t typeByte = 0;  // MBR partition type (0 without a table)
    std::string kind;           // "FAT16", "FAT32", "NTFS", or empty when not recognised
};

// The file-system text a boot sector announces ("FAT16", "FAT32", "NTFS"), empty otherwise.
std::string bootSectorKind(ByteSpan sector);

// The volumes of the source: the MBR primaries in table order (recognised or not), or one
// volume at sector 0.
std::vector<LocatedVolume> locateVolumes(SectorReader& reader);

}  // namespace pellorin
