// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The exFAT boot region: the main boot sector at the volume's sector 0 and the backup region
// at sector 12, each twelve sectors whose last one repeats a checksum of the eleven before.
// Accepting it fills FsParams (kind "EXFAT") so the FAT chain walk, the cluster arithmetic and
// the save engine work as for FAT32.

#include <cstdint>
#include <string>

#include "disk/sector_access.h"
#include "results/records.h"
#include "support/bytes.h"
#include "support/fs_kind.h"
#include "support/result.h"

namespace pellorin {

inline constexpr FsKind kExfatKind = FsKind::Exfat;
// Main boot region: sectors 0-11; backup: 12-23. Sector 11 of each is the checksum sector.
inline constexpr std::uint64_t kExfatBootRegionSectors = 12;
inline constexpr std::uint64_t kExfatBackupBootRegion = 12;
inline constexpr std::uint64_t kExfatChecksumSector = 11;

struct ExfatBootSector {
    std::uint64_t volumeLength = 0;  // in 512-byte sectors
    std::uint64_t fatOffset = 0;     // in 512-byte sectors from the volume start
    std::uint64_t fatLength = 0;
    std::uint64_t heapOffset = 0;
    std::uint32_t clusterCount = 0;
    std::uint32_t rootCluster = 0;
    std::uint32_t serial = 0;
    std::uint32_t sectorsPerCluster = 0;  // in 512-byte sectors
    std::uint8_t fatCount = 0;
};

// True when the sector announces exFAT ("EXFAT   " at 3 with the boot signature).
bool isExfatBootSector(ByteSpan sector);

// Reads the fields of an exFAT boot sector, checking each against the others and the rules of
// the format (sector size 512-4096, cluster at most 32 MiB, FAT and heap inside the volume).
Result<ExfatBootSector> parseExfatBootSector(ByteSpan sector);

// The checksum of a boot region's first eleven sectors (5632 bytes or more for larger sectors),
// skipping the volume flags (106-107) and percent-in-use (112) bytes of the boot sector.
std::uint32_t exfatBootChecksum(ByteSpan elevenSectors);

// Fills FsParams from a parsed boot sector of a volume starting at `start`.
FsParams exfatParams(const ExfatBootSector& boot, std::uint64_t start);

struct ExfatVolumeInfo {
    FsParams params;
    ExfatBootSector boot;
    bool usedBackup = false;  // the main boot region was unusable
    bool checksumOk = false;  // the chosen region's checksum sector matches
};

// Accepts the main boot region of the volume at `start` (length `sectors`, 0 when unknown), or
// its backup at +12 when the main one fails its checks or its checksum.
Result<ExfatVolumeInfo> ValidateExfat(SectorReader& reader, std::uint64_t start,
                                      std::uint64_t sectors);

}  // namespace pellorin
