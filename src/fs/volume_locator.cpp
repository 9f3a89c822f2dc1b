// SPDX-License-Identifier: GPL-3.0-or-later
#include "fs/volume_locator.h"

#include <array>

#include "disk/boot_sector.h"
#include "disk/partition_table.h"

namespace pellorin {

namespace {

constexpr std::size_t kMbrTable = 446, kMbrEntrySize = 16;

std::optional<FsKind> kindFromType(std::uint8_t type) {
    switch (type) {
        case 0x04:
        case 0x06:
        case 0x0E:
        case 0x14:
        case 0x16:
        case 0x1E:
            return FsKind::Fat16;
        case 0x0B:
        case 0x0C:
        case 0x1B:
        case 0x1C:
            return FsKind::Fat32;
        case 0x01:
            return FsKind::Fat12;
        case 0x07:
            return FsKind::Ntfs;
        default:
            return std::nullopt;
    }
}

// exFAT repeats its boot region 12 sectors on; with the main one wiped, the copy still tells
// what the volume is (ValidateExfat reads it from there).
bool backupExfatAt(SectorReader& reader, std::uint64_t start) {
    std::array<std::uint8_t, 512> backup{};
    return reader.readFull(start + 12, backup) && bootSectorKind(backup) == FsKind::Exfat;
}

}  // namespace

std::optional<FsKind> bootSectorKind(ByteSpan s) {
    if (s.size() < kBootSectorBytes) return std::nullopt;
    if (bytesEqual(s, bootoff::kOemId, "NTFS    ")) return FsKind::Ntfs;
    if (!hasBootSignature(s)) return std::nullopt;
    if (bytesEqual(s, bootoff::kOemId, "EXFAT   ")) return FsKind::Exfat;
    // The type texts at 0x36 and 0x52 are only labels: the geometry decides. FAT32 has no
    // 16-bit sectors-per-FAT; FAT16 has at least 4085 clusters (fewer is FAT12).
    const FatBootFields f = *readFatBootFields(s);
    const std::uint32_t spc = f.sectorsPerCluster, rootEntries = f.rootEntries;
    if (f.unitsOf512() == 0 || !isLegalFatSectorsPerCluster(spc) || f.reservedSectors == 0 ||
        f.fatCount == 0)
        return std::nullopt;
    if (f.sectorsPerFat16 == 0)
        return f.sectorsPerFat32 != 0 && rootEntries == 0 ? std::optional(FsKind::Fat32)
                                                          : std::nullopt;
    const std::uint64_t total = f.totalSectors();
    const std::uint64_t meta = f.reservedSectors + std::uint64_t{f.fatCount} * f.sectorsPerFat16 +
                               (rootEntries * 32 + f.bytesPerSector - 1) / f.bytesPerSector;
    if (total <= meta) return std::nullopt;
    // Fewer than 4085 clusters is FAT12, whatever the label says (floppies, small old cards).
    return (total - meta) / spc >= 4085 ? FsKind::Fat16 : FsKind::Fat12;
}

std::vector<LocatedVolume> locateVolumes(SectorReader& reader) {
    std::vector<LocatedVolume> out;
    std::array<std::uint8_t, 512> s0{};
    if (!reader.readFull(0, s0)) return out;
    const std::uint64_t total = reader.totalSectors();
    // A boot sector at sector 0 is a volume without a partition table (a partition device
    // such as /dev/sdb1, or an image of one).
    if (std::optional<FsKind> kind = bootSectorKind(s0)) {
        out.push_back({0, 0, total, 0, kind});
        return out;
    }
    if (!hasBootSignature(s0) && backupExfatAt(reader, 0)) {
        out.push_back({0, 0, total, 0, FsKind::Exfat});
        return out;
    }
    // An NTFS volume keeps a copy of its boot sector in its last sector; with the first one
    // destroyed, that copy still tells what the volume is.
    if (!hasBootSignature(s0) && total > 1) {
        std::array<std::uint8_t, 512> last{};
        if (reader.readFull(total - 1, last) && bootSectorKind(last) == FsKind::Ntfs) {
            out.push_back({0, 0, total, 0, FsKind::Ntfs});
            return out;
        }
    }
    if (!hasBootSignature(s0)) return out;
    // The disk's table as the drive listing reads it (primaries, extended chain, GPT), so
    // partition numbers agree with `pellorin partitions`.
    PartitionTableResult table = readPartitionTable(reader, total);
    if (!table.partitions.empty()) {
        for (const PartitionEntry& p : table.partitions) {
            LocatedVolume v{p.number, p.startSector, p.sectorCount(), 0, p.fsKind};
            std::array<std::uint8_t, 512> boot{};
            if (reader.readFull(p.startSector, boot)) {
                if (std::optional<FsKind> kind = bootSectorKind(boot))
                    v.kind = kind;
                else if (backupExfatAt(reader, p.startSector))
                    v.kind = FsKind::Exfat;
            }
            out.push_back(v);
        }
        return out;
    }
    // No recognised partition: the primaries as they stand, so the user sees what is there.
    for (int i = 0; i < 4; ++i) {
        const std::size_t e = kMbrTable + static_cast<std::size_t>(i) * kMbrEntrySize;
        const std::uint8_t type = s0[e + 4];
        const std::uint64_t start = le32(s0, e + 8), count = le32(s0, e + 12);
        if (type == 0 || count == 0 || start >= total) continue;
        LocatedVolume v{i + 1, start, std::min(count, total - start), type, {}};
        std::array<std::uint8_t, 512> boot{};
        if (reader.readFull(start, boot)) v.kind = bootSectorKind(boot);
        if (!v.kind && backupExfatAt(reader, start)) v.kind = FsKind::Exfat;
        // A destroyed boot sector still has its type in the table.
        if (!v.kind) v.kind = kindFromType(type);
        out.push_back(v);
    }
    return out;
}

std::optional<LocatedVolume> volumeAt(SectorReader& reader, std::uint64_t start) {
    const std::uint64_t total = reader.totalSectors();
    if (start >= total) return std::nullopt;
    std::array<std::uint8_t, 512> boot{};
    if (!reader.readFull(start, boot)) return std::nullopt;
    return LocatedVolume{0, start, total - start, 0, bootSectorKind(boot)};
}

}  // namespace pellorin
