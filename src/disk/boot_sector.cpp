// SPDX-License-Identifier: GPL-3.0-or-later
#include "disk/boot_sector.h"

namespace pellorin {

using namespace bootoff;

bool hasBootSignature(ByteSpan s) {
    return s.size() >= kBootSectorBytes && s[kSignature] == 0x55 && s[kSignature + 1] == 0xAA;
}

std::optional<FsKind> bootSectorFsKind(ByteSpan s) {
    if (bytesEqual(s, kFat32TypeText, "FAT32")) return FsKind::Fat32;
    if (bytesEqual(s, kFat16TypeText, "FAT16")) return FsKind::Fat16;
    if (bytesEqual(s, kOemId, "NTFS")) return FsKind::Ntfs;
    if (bytesEqual(s, kOemId, "EXFAT   ")) return FsKind::Exfat;
    if (bytesEqual(s, kFat16TypeText, "FAT12")) return FsKind::Fat12;
    return std::nullopt;
}

std::optional<std::uint64_t> ntfsSectorsPerCluster(std::uint8_t field) {
    if (field <= 0x80) {
        if (!isLegalFatSectorsPerCluster(field)) return std::nullopt;
        return field;
    }
    // Negative: the power of two of the sector count. Only clusters above 64 KiB are written
    // this way; smaller ones fit the positive form.
    const unsigned shift = 256u - field;
    if (shift < 8 || shift > 12) return std::nullopt;
    return std::uint64_t{1} << shift;
}

std::optional<std::uint64_t> ntfsStructureBytes(std::uint8_t field, std::uint64_t clusterBytes,
                                                std::uint64_t maxBytes) {
    std::uint64_t bytes = 0;
    if (field >= 0x80) {
        const unsigned shift = 256u - field;
        if (shift > 31) return std::nullopt;
        bytes = std::uint64_t{1} << shift;
    } else {
        if (field != 0 && clusterBytes > maxBytes / field) return std::nullopt;
        bytes = field * clusterBytes;
    }
    if (bytes == 0 || bytes > maxBytes) return std::nullopt;
    return bytes;
}

std::optional<FatBootFields> readFatBootFields(ByteSpan s) {
    if (s.size() < kBootSectorBytes) return std::nullopt;
    FatBootFields f;
    f.bytesPerSector = le16(s, kBytesPerSector);
    f.sectorsPerCluster = u8(s, kSectorsPerCluster);
    f.reservedSectors = le16(s, kReservedSectors);
    f.fatCount = u8(s, kFatCount);
    f.rootEntries = le16(s, kRootEntries);
    f.totalSectors16 = le16(s, kTotalSectors16);
    f.sectorsPerFat16 = le16(s, kSectorsPerFat16);
    f.totalSectors32 = le32(s, kTotalSectors32);
    f.sectorsPerFat32 = le32(s, kSectorsPerFat32);
    f.rootCluster = le32(s, kRootCluster);
    f.backupBootSector = le16(s, kFat32BackupBootSector);
    return f;
}

std::optional<NtfsBootFields> readNtfsBootFields(ByteSpan s) {
    if (!hasBootSignature(s)) return std::nullopt;
    auto spc = ntfsSectorsPerCluster(u8(s, kSectorsPerCluster));
    if (!spc) return std::nullopt;
    // Counts in the volume's own sectors; 4096-byte ones become eight of the 512 read here.
    const std::uint16_t bytesPerSector = le16(s, kBytesPerSector);
    std::uint64_t units = 1;
    if (bytesPerSector == 1024 || bytesPerSector == 2048 || bytesPerSector == 4096)
        units = bytesPerSector / 512u;
    NtfsBootFields f;
    f.sectorsPerCluster = *spc * units;
    if (f.sectorsPerCluster > kMaxNtfsSectorsPerCluster) return std::nullopt;
    f.totalSectors = le64(s, kNtfsTotalSectors);
    if (f.totalSectors > ~std::uint64_t{0} / units) return std::nullopt;
    f.totalSectors *= units;
    f.mftCluster = le64(s, kNtfsMftCluster);
    f.mirrorCluster = le64(s, kNtfsMirrorCluster);
    f.recordSizeField = u8(s, kNtfsRecordSize);
    f.indexSizeField = u8(s, kNtfsIndexSize);
    f.serial = le64(s, kNtfsSerial);
    return f;
}

}  // namespace pellorin
