#include "fs/volume_locator.h"

#include <array>

namespace pellorin {

namespace {

constexpr std::size_t kMbrTable = 446, kMbrEntrySize = 16;

bool hasSignature(ByteSpan s) { return s.size() >= 512 && s[510] == 0x55 && s[511] == 0xAA; }

std::string kindFromType(std::uint8_t type) {
    switch (type) {
        case 0x04: case 0x06: case 0x0E: case 0x14: case 0x16: case 0x1E: return "FAT16";
        case 0x0B: case 0x0C: case 0x1B: case 0x1C: return "FAT32";
        case 0x07: return "NTFS";
        default: return {};
    }
}

}  // namespace

std::string bootSectorKind(ByteSpan s) {
    if (s.size() < 512) return {};
    if (bytesEqual(s, 3, "NTFS    ")) return "NTFS";
    if (!hasSignature(s)) return {};
    // FAT32 moves the type text to 0x52 and has no 16-bit sectors-per-FAT.
    if (bytesEqual(s, 0x52, "FAT32   ") && le16(s, 0x16) == 0) return "FAT32";
    if (bytesEqual(s, 0x36, "FAT16   ") || bytesEqual(s, 0x36, "FAT     ")) return "FAT16";
    return {};
}

std::vector<LocatedVolume> locateVolumes(SectorReader& reader) {
    std::vector<LocatedVolume> out;
    std::array<std::uint8_t, 512> s0{};
    if (!reader.readFull(0, s0)) return out;
    const std::uint64_t total = reader.totalSectors();
    // A boot sector at sector 0 is a volume without a partition table (a partition device
    // such as /dev/sdb1, or an image of one).
    if (std::string kind = bootSectorKind(s0); !kind.empty()) {
        out.push_back({0, 0, total, 0, kind});
        return out;
    }
    // An NTFS volume keeps a copy of its boot sector in its last sector; with the first one
    // destroyed, that copy still tells what the volume is.
    if (!hasSignature(s0) && total > 1) {
        std::array<std::uint8_t, 512> last{};
        if (reader.readFull(total - 1, last) && bootSectorKind(last) == "NTFS") {
            out.push_back({0, 0, total, 0, "NTFS"});
            return out;
        }
    }
    if (!hasSignature(s0)) return out;
    for (int i = 0; i < 4; ++i) {
        const std::size_t e = kMbrTable + static_cast<std::size_t>(i) * kMbrEntrySize;
        const std::uint8_t type = s0[e + 4];
        const std::uint64_t start = le32(s0, e + 8), count = le32(s0, e + 12);
        if (type == 0 || count == 0 || start >= total) continue;
        LocatedVolume v{i + 1, start, std::min(count, total - start), type, {}};
        std::array<std::uint8_t, 512> boot{};
        if (reader.readFull(start, boot)) v.kind = bootSectorKind(boot);
        // A destroyed boot sector still has its type in the table.
        if (v.kind.empty()) v.kind = kindFromType(type);
        out.push_back(v);
    }
    return out;
}

}  // namespace pellorin
