// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The FAT and NTFS volumes of a source: the partitions of its table (MBR with extended chain,
// or GPT), or the source itself when its sector 0 is a boot sector (a volume without a table).
// What the `basic` command needs to pick a partition of a disk or disk image.

#include <cstdint>
#include <optional>
#include <vector>

#include "disk/sector_access.h"
#include "support/bytes.h"
#include "support/fs_kind.h"

namespace pellorin {

struct LocatedVolume {
    int number = 0;           // partition number, 0 for a volume without a table
    std::uint64_t start = 0;  // first sector
    std::uint64_t sectors = 0;
    std::uint8_t typeByte = 0;   // MBR partition type (0 without a table)
    std::optional<FsKind> kind;  // none when not recognised
};

// The file system a boot sector announces (FAT12, FAT16, FAT32, exFAT, NTFS), none otherwise.
std::optional<FsKind> bootSectorKind(ByteSpan sector);

// The volumes of the source: the recognised partitions of its table numbered as the drive
// listing numbers them (or, when none is recognised, the MBR primaries as they stand), or one
// volume at sector 0.
std::vector<LocatedVolume> locateVolumes(SectorReader& reader);

// The volume whose boot sector is at `start` (a partition found by a search, or one a lost
// table no longer names): the kind its boot sector announces (none when not recognised), to the
// end of the source. Nothing when `start` lies past the end or cannot be read.
std::optional<LocatedVolume> volumeAt(SectorReader& reader, std::uint64_t start);

}  // namespace pellorin
