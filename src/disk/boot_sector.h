// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Volume boot sectors: the 0x55AA signature, the field offsets of the FAT16, FAT32 and NTFS
// layouts, and the rules that turn their bytes into numbers (cluster sizes, record sizes, total
// sectors). Every reader of a boot sector (partition tables, Search More Partitions, the FAT
// and NTFS readers, Deep Search, the recovery log) takes its offsets and rules from here.
// A further layout adds its offsets namespace, its field struct and its reader below.

#include <cstdint>
#include <optional>
#include <string>

#include "support/bytes.h"
#include "support/fs_kind.h"

namespace pellorin {

inline constexpr std::size_t kBootSectorBytes = 512;

namespace bootoff {
// The signature closing every boot sector (and MBR): 0x55 at 510, 0xAA at 511.
inline constexpr std::size_t kSignature = 0x1FE;
inline constexpr std::size_t kOemId = 0x03;  // "NTFS    " on NTFS
// BIOS parameter block, shared by FAT and NTFS.
inline constexpr std::size_t kBytesPerSector = 0x0B, kSectorsPerCluster = 0x0D,
                             kReservedSectors = 0x0E, kFatCount = 0x10, kRootEntries = 0x11,
                             kTotalSectors16 = 0x13, kSectorsPerFat16 = 0x16,
                             kTotalSectors32 = 0x20;
// FAT16 extended block.
inline constexpr std::size_t kFat16Serial = 0x27, kFat16Label = 0x2B, kFat16TypeText = 0x36;
// FAT32 extended block.
inline constexpr std::size_t kSectorsPerFat32 = 0x24, kRootCluster = 0x2C,
                             kFat32BackupBootSector = 0x32, kFat32Serial = 0x43, kFat32Label = 0x47,
                             kFat32TypeText = 0x52;
// NTFS extended block (64-bit cluster numbers; the two size bytes may be negative powers).
inline constexpr std::size_t kNtfsTotalSectors = 0x28, kNtfsMftCluster = 0x30,
                             kNtfsMirrorCluster = 0x38, kNtfsRecordSize = 0x40,
                             kNtfsIndexSize = 0x44, kNtfsSerial = 0x48;
// exFAT boot sector (no BIOS parameter block: bytes 11-63 are zero).
inline constexpr std::size_t kExfatVolumeLength = 0x48, kExfatFatOffset = 0x50,
                             kExfatFatLength = 0x54, kExfatHeapOffset = 0x58,
                             kExfatClusterCount = 0x5C, kExfatRootCluster = 0x60,
                             kExfatSerial = 0x64, kExfatVolumeFlags = 0x6A,
                             kExfatBytesPerSectorShift = 0x6C, kExfatSectorsPerClusterShift = 0x6D,
                             kExfatFatCount = 0x6E, kExfatPercentInUse = 0x70;
}  // namespace bootoff

// True when the sector is at least 512 bytes and ends in 0x55 0xAA.
bool hasBootSignature(ByteSpan sector);

// The kind a boot sector's type text names: "FAT32" at 0x52, "FAT16" at 0x36, "NTFS" at 3,
// "EXFAT" at 3, "FAT12" at 0x36 (in that order); none otherwise. Only a label: the signature and
// the geometry are not looked at.
std::optional<FsKind> bootSectorFsKind(ByteSpan sector);

// FAT sectors per cluster: a power of two from 1 to 128.
constexpr bool isLegalFatSectorsPerCluster(std::uint64_t spc) {
    return spc != 0 && spc <= 128 && (spc & (spc - 1)) == 0;
}
// NTFS allows clusters up to 2 MiB: 4096 sectors of 512 bytes.
inline constexpr std::uint64_t kMaxNtfsSectorsPerCluster = 4096;
constexpr bool isLegalNtfsSectorsPerCluster(std::uint64_t spc) {
    return spc != 0 && spc <= kMaxNtfsSectorsPerCluster && (spc & (spc - 1)) == 0;
}

// NTFS sectors per cluster from byte 0x0D: 1 to 128 as they stand; a value above 0x80 is
// negative and gives 2^(256 - value) sectors (0xF8 = 256 sectors = 128 KiB up to
// 0xF4 = 4096 sectors = 2 MiB). Nothing for any other value.
std::optional<std::uint64_t> ntfsSectorsPerCluster(std::uint8_t field);

// NTFS file-record or index-record size in bytes from its byte (0x40 or 0x44): a positive
// value counts clusters, a negative one is 2^(256 - value) bytes (0xF6 = 1024). Nothing when
// the size would exceed `maxBytes` or is 0.
std::optional<std::uint64_t> ntfsStructureBytes(std::uint8_t field, std::uint64_t clusterBytes,
                                                std::uint64_t maxBytes);

// The FAT fields of a boot sector, as stored (nothing is checked here).
struct FatBootFields {
    std::uint16_t bytesPerSector = 0;
    std::uint8_t sectorsPerCluster = 0;
    std::uint16_t reservedSectors = 0;
    std::uint8_t fatCount = 0;
    std::uint16_t rootEntries = 0;
    std::uint16_t totalSectors16 = 0;
    std::uint16_t sectorsPerFat16 = 0;
    std::uint32_t totalSectors32 = 0;
    std::uint32_t sectorsPerFat32 = 0;   // FAT32 only
    std::uint32_t rootCluster = 0;       // FAT32 only
    std::uint16_t backupBootSector = 0;  // FAT32 only

    // The 16-bit count when it is not 0, else the 32-bit one (FAT16; FAT32 keeps only the latter).
    std::uint64_t totalSectors() const {
        return totalSectors16 != 0 ? totalSectors16 : totalSectors32;
    }
    // 512-byte sectors per sector of the volume: 1, or 2 to 8 on disks with larger sectors;
    // 0 for a sector size FAT does not know.
    std::uint32_t unitsOf512() const {
        if (bytesPerSector < 512 || bytesPerSector > 4096 ||
            (bytesPerSector & (bytesPerSector - 1)) != 0)
            return 0;
        return bytesPerSector / 512u;
    }
};
// Nothing when the buffer is shorter than a sector.
std::optional<FatBootFields> readFatBootFields(ByteSpan sector);

// The NTFS fields of a boot sector with the cluster size decoded.
struct NtfsBootFields {
    std::uint64_t sectorsPerCluster = 0;  // 1 to 4096
    std::uint64_t totalSectors = 0;       // the volume's sectors, without the backup boot sector
    std::uint64_t mftCluster = 0;
    std::uint64_t mirrorCluster = 0;
    std::uint8_t recordSizeField = 0;
    std::uint8_t indexSizeField = 0;
    std::uint64_t serial = 0;

    std::uint64_t clusterBytes() const { return sectorsPerCluster * kBootSectorBytes; }
};
// Nothing when the sector is short, lacks the signature or has an illegal cluster size. The
// "NTFS" text is the caller's test (Search More Partitions' Advanced mode wants only "NT").
std::optional<NtfsBootFields> readNtfsBootFields(ByteSpan sector);

}  // namespace pellorin
