// SPDX-License-Identifier: GPL-3.0-or-later
#include "fs/fat_reader.h"

#include <algorithm>
#include <array>
#include <unordered_set>
#include <vector>

#include "disk/boot_sector.h"
#include "support/text.h"

namespace pellorin {

namespace {

using namespace fatoff;

constexpr std::uint32_t kFat12EndMark = 0xFF8;
constexpr std::uint32_t kFat16EndMark = 0xFFF8;
// exFAT: 0xFFFFFFF7 marks a bad cluster, 0xFFFFFFFF the end; no top bits are reserved.
constexpr std::uint32_t kExfatBadMark = 0xFFFFFFF7;
constexpr std::uint32_t kFat32EndMark = 0x0FFFFFF8;
constexpr std::uint32_t kFat32Mask = 0x0FFFFFFF;
// Sectors of the FAT read at once while following a chain.
constexpr std::uint32_t kFatCacheSectors = 64;
// The media byte of the BIOS parameter block, repeated as the first byte of each FAT.
constexpr std::size_t kMediaByte = 0x15;

Error corrupt(const FatVolume& v, const std::string& why) {
    return makeError(ErrorKind::Corrupt,
                     format("%s boot sector at sector %llu: %s", fsKindName(v.kind).c_str(),
                            static_cast<unsigned long long>(v.start), why.c_str()));
}

// Fills the parameters from one boot sector's fields; nothing when the fields cannot describe
// a FAT of this kind.
std::optional<FsParams> paramsFromBootSector(ByteSpan boot, const FatVolume& v) {
    FsParams p;
    p.kind = v.kind;
    p.partitionStart = v.start;
    const bool fat32 = v.kind == FsKind::Fat32;
    auto f = readFatBootFields(boot);
    if (!f) return std::nullopt;
    // The fields count the volume's own sectors (4096 bytes on some disks); every reader here
    // counts 512-byte ones.
    const std::uint32_t units = f->unitsOf512();
    const std::uint32_t spf = fat32 ? f->sectorsPerFat32 : f->sectorsPerFat16;
    if (units == 0 || !isLegalFatSectorsPerCluster(f->sectorsPerCluster) ||
        f->reservedSectors == 0 || spf == 0 || spf > 0xFFFFFFFFu / units)
        return std::nullopt;
    p.spc = std::uint32_t{f->sectorsPerCluster} * units;
    p.reserveSectors = std::uint32_t{f->reservedSectors} * units;
    p.spf = spf * units;
    // Root entry counts are whole sectors of 16 entries; on larger sectors the root directory
    // still fills whole sectors of the volume.
    p.rootSectors = fat32 ? 0 : f->rootEntries / 16;
    if (!fat32 && units > 1)
        p.rootSectors = (std::uint32_t{f->rootEntries} * 32 + f->bytesPerSector - 1) /
                        f->bytesPerSector * units;
    if (!fat32 && p.rootSectors == 0) return std::nullopt;
    p.firstFat = v.start + p.reserveSectors;
    p.secondFat = p.firstFat + p.spf;
    const std::uint64_t dataStart = p.firstFat + 2ull * p.spf + p.rootSectors;
    if (dataStart < 2ull * p.spc) return std::nullopt;
    p.cluster0Start = dataStart - 2ull * p.spc;
    p.rootStart = fat32 ? f->rootCluster : p.firstFat + 2ull * p.spf;
    std::uint64_t total = f->totalSectors() * units;
    if (v.sectors != 0 && total > v.sectors) p.bootSectors = total;
    if (v.sectors != 0 && (total == 0 || total > v.sectors)) total = v.sectors;
    p.totalSectors = total;
    if (total != 0 && dataStart - v.start >= total) return std::nullopt;
    return p;
}

bool secondFatStartsWithMedia(SectorReader& reader, const FsParams& p) {
    std::array<std::uint8_t, kSectorSize> s{};
    return reader.readFull(p.secondFat, s) && s[0] == 0xF8;
}

}  // namespace

std::uint64_t clusterCount(const FsParams& p) {
    if (p.spc == 0) return 0;
    // An exFAT volume rebuilt without its boot region knows no FAT length: its heap runs to
    // the end of the volume.
    if (p.spf == 0 && p.isExfat() && p.totalSectors != 0) {
        const std::uint64_t dataStart = p.cluster0Start + 2ull * p.spc;
        const std::uint64_t end = p.partitionStart + p.totalSectors;
        return end > dataStart ? std::min<std::uint64_t>((end - dataStart) / p.spc, 0xFFFFFFF5u)
                               : 0;
    }
    if (p.spf == 0) return 0;
    // FAT12 packs two entries in three bytes; FAT32 and exFAT use four bytes per entry.
    const std::uint64_t entryBits = fatEntryBits(p);
    if (entryBits == 0) return 0;
    std::uint64_t byFat = std::uint64_t{p.spf} * kSectorSize * 8 / entryBits;
    byFat = byFat > 2 ? byFat - 2 : 0;
    if (p.totalSectors == 0) return byFat;
    const std::uint64_t dataStart = p.cluster0Start + 2ull * p.spc;
    const std::uint64_t end = p.partitionStart + p.totalSectors;
    if (end <= dataStart) return 0;
    return std::min(byFat, (end - dataStart) / p.spc);
}

unsigned fatEntryBits(const FsParams& p) {
    if (p.isFat12()) return 12;
    if (p.isFat16()) return 16;
    if (p.isFat32() || p.isExfat()) return 32;
    return 0;
}

std::uint32_t fatSectorLimit(const FsParams& p) {
    return p.spf;
}

Result<FsParams> ValidateFat(SectorReader& reader, const FatVolume& v) {
    if (!isFatKind(v.kind))
        return makeError(ErrorKind::Unsupported, "not a FAT kind: " + fsKindText(v.kind));
    std::array<std::uint8_t, kSectorSize> boot{};
    const bool bootRead = reader.readFull(v.start, boot);
    const auto unreadable = [&] {
        return makeError(ErrorKind::Io, format("the boot sector at sector %llu cannot be read",
                                               static_cast<unsigned long long>(v.start)));
    };
    if (!bootRead && v.kind == FsKind::Fat16) return unreadable();
    if (v.kind == FsKind::Fat16) {
        if (!hasBootSignature(boot)) return corrupt(v, "no 0x55AA signature");
        auto p = paramsFromBootSector(boot, v);
        if (!p) return corrupt(v, "impossible field values");
        if (!secondFatStartsWithMedia(reader, *p))
            return corrupt(v, "the second FAT does not begin with 0xF8");
        return *p;
    }
    if (v.kind == FsKind::Fat12) {
        if (!hasBootSignature(boot)) return corrupt(v, "no 0x55AA signature");
        auto p = paramsFromBootSector(boot, v);
        if (!p) return corrupt(v, "impossible field values");
        // Floppies carry media bytes other than 0xF8 (0xF0 for 1.44 MB, 0xF9 for 720 KB): the
        // second FAT must begin with the media byte the boot sector names.
        const std::uint8_t media = boot[kMediaByte];
        std::array<std::uint8_t, kSectorSize> fat2{};
        if (!(media == 0xF0 || media >= 0xF8) || !reader.readFull(p->secondFat, fat2) ||
            fat2[0] != media)
            return corrupt(v, "the second FAT does not begin with the media byte");
        return *p;
    }
    // FAT32 keeps a backup boot sector at +6; it answers for a damaged first copy. The six
    // count the volume's own sectors: on a 4096-byte-sector volume it sits 48 of ours on, and is
    // taken from there only when it says 4096 bytes per sector.
    std::array<std::uint8_t, kSectorSize> backup{};
    bool backupRead = false;
    auto readBackup = [&] {
        if (backupRead) return hasBootSignature(backup);
        backupRead = true;
        if (reader.readFull(v.start + kBackupBootSectorOffset, backup) && hasBootSignature(backup))
            return true;
        constexpr std::uint64_t kUnitsOf4096 = 8;
        if (reader.readFull(v.start + kBackupBootSectorOffset * kUnitsOf4096, backup) &&
            hasBootSignature(backup) && readFatBootFields(backup)->unitsOf512() == kUnitsOf4096)
            return true;
        backup.fill(0);
        return false;
    };
    ByteSpan chosen = boot;
    if (!bootRead || !hasBootSignature(boot)) {
        if (!readBackup()) {
            if (!bootRead) return unreadable();
            return corrupt(v, "no 0x55AA signature, nor in the backup at +6");
        }
        chosen = backup;
    }
    auto p = paramsFromBootSector(chosen, v);
    if (p && secondFatStartsWithMedia(reader, *p)) return *p;
    if (chosen.data() != backup.data() && readBackup()) {
        p = paramsFromBootSector(backup, v);
        if (p && secondFatStartsWithMedia(reader, *p)) return *p;
    }
    return corrupt(v, "the second FAT does not begin with 0xF8");
}

Result<FsParams> RebuildFatParams(SectorReader& reader, const FatVolume& v, JobContext* job) {
    const bool fat32 = v.kind == FsKind::Fat32;
    if (!isFatKind(v.kind))
        return makeError(ErrorKind::Unsupported, "not a FAT kind: " + fsKindText(v.kind));
    std::uint64_t sectors = v.sectors;
    if (sectors == 0 || v.start + sectors > reader.totalSectors())
        sectors = reader.totalSectors() > v.start ? reader.totalSectors() - v.start : 0;

    // The first FAT begins with the media byte 0xF8 followed by 0xFF.
    std::uint32_t reserved = fat32 ? 32 : 1;
    {
        const std::uint32_t from = fat32 ? 30 : 0, to = fat32 ? 60 : 10;
        std::vector<std::uint8_t> buf(std::size_t{to} * kSectorSize);
        if (reader.read(v.start, buf)) {
            for (std::uint32_t off = from; off < to; ++off) {
                if (buf[off * kSectorSize] == 0xF8 && buf[off * kSectorSize + 1] == 0xFF) {
                    reserved = off;
                    break;
                }
            }
        }
    }
    const std::uint64_t rootDirSectors = fat32 ? 0 : 32;

    struct Candidate {
        std::uint64_t sector;
        std::uint32_t cluster;
    };
    std::vector<Candidate> earlier;
    constexpr std::size_t kMaxCandidates = 32;
    std::vector<std::uint8_t> chunk(kChunkBytes);
    for (std::uint64_t off = 0; off < sectors; off += kChunkSectors) {
        if (job && job->stopRequested()) break;
        const auto n =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(kChunkSectors, sectors - off));
        auto got =
            reader.read(v.start + off, MutableByteSpan(chunk).first(std::size_t{n} * kSectorSize));
        if (!got || *got == 0) break;
        if (job) job->progress(off, sectors);
        for (std::uint32_t i = 0; i < n; ++i) {
            ByteSpan s = ByteSpan(chunk).subspan(std::size_t{i} * kSectorSize, kSectorSize);
            if (!IsDirectoryStart(s)) continue;
            const std::uint32_t cluster = entryCluster(s, 0, fat32);
            if (cluster < 2 || (fat32 ? cluster > 0xFFFFFFFEu : cluster > 0xFFFF)) continue;
            const Candidate c2{v.start + off + i, cluster};
            for (const Candidate& c1 : earlier) {
                if (c1.cluster == c2.cluster || c2.sector <= c1.sector || c2.cluster < c1.cluster)
                    continue;
                const std::uint64_t ds = c2.sector - c1.sector, dc = c2.cluster - c1.cluster;
                if (ds % dc != 0) continue;
                const std::uint64_t spc = ds / dc;
                if (!isLegalFatSectorsPerCluster(
                        static_cast<std::uint32_t>(std::min<std::uint64_t>(spc, 256))))
                    continue;
                if (c1.sector < spc * (c1.cluster - 2)) continue;
                const std::uint64_t dataStart = c1.sector - spc * (c1.cluster - 2);
                if (dataStart < v.start + reserved + rootDirSectors) continue;
                const std::uint64_t fatArea = dataStart - v.start - reserved - rootDirSectors;
                if (fatArea == 0 || fatArea % 2 != 0 || fatArea / 2 > 0xFFFFFFFFull) continue;
                FsParams p;
                p.kind = v.kind;
                p.partitionStart = v.start;
                p.totalSectors = sectors;
                p.spc = static_cast<std::uint32_t>(spc);
                p.spf = static_cast<std::uint32_t>(fatArea / 2);
                p.reserveSectors = reserved;
                p.rootSectors = static_cast<std::uint32_t>(rootDirSectors);
                p.firstFat = v.start + reserved;
                p.secondFat = p.firstFat + p.spf;
                p.cluster0Start = dataStart - 2 * spc;
                p.rootStart = fat32 ? 2 : p.firstFat + 2ull * p.spf;
                return p;
            }
            if (earlier.size() < kMaxCandidates) earlier.push_back(c2);
        }
    }
    return makeError(ErrorKind::Corrupt,
                     format("%s at sector %llu: fewer than two consistent directory clusters",
                            fsKindName(v.kind).c_str(), static_cast<unsigned long long>(v.start)));
}

FatEntryReader::FatEntryReader(SectorReader& reader, const FsParams& params)
    : reader_(reader),
      params_(params),
      bits_(fatEntryBits(params)),
      limitBytes_(std::uint64_t{fatSectorLimit(params)} * kSectorSize) {}

std::optional<std::uint32_t> FatEntryReader::entry(std::uint32_t cluster) {
    if (bits_ == 0 || params_.firstFat == 0) return std::nullopt;
    // A FAT12 entry is 1.5 bytes and may straddle a sector boundary: the cache is filled from
    // the sector that holds the entry's first byte, so both bytes are in it.
    const std::uint64_t byteOff = std::uint64_t{cluster} * bits_ / 8;
    const std::uint64_t width = bits_ == 32 ? 4 : 2;
    if (byteOff + width > limitBytes_) return std::nullopt;
    if (byteOff < cacheFirst_ || byteOff + width > cacheFirst_ + cacheBytes_) {
        const std::uint64_t sector = byteOff / kSectorSize;
        const std::uint64_t n =
            std::min<std::uint64_t>(kFatCacheSectors, limitBytes_ / kSectorSize - sector);
        cache_.resize(std::size_t{kFatCacheSectors} * kSectorSize);
        cacheFirst_ = UINT64_MAX;
        cacheBytes_ = 0;
        auto got =
            reader_.read(params_.firstFat + sector,
                         MutableByteSpan(cache_).first(static_cast<std::size_t>(n) * kSectorSize));
        if (!got || *got < kSectorSize) return std::nullopt;
        cacheFirst_ = sector * kSectorSize;
        cacheBytes_ = *got / kSectorSize * kSectorSize;
        if (byteOff + width > cacheFirst_ + cacheBytes_) return std::nullopt;
    }
    const std::size_t off = static_cast<std::size_t>(byteOff - cacheFirst_);
    if (bits_ == 12) {
        const std::uint16_t pair = le16(cache_, off);
        return (cluster & 1) ? (pair >> 4) : (pair & 0x0FFF);
    }
    if (bits_ == 16) return le16(cache_, off);
    const std::uint32_t v = le32(cache_, off);
    return params_.isExfat() ? v : v & kFat32Mask;
}

ClusterChain EnumerateChain(SectorReader& reader, const FsParams& p, std::uint32_t start,
                            std::stop_token stop) {
    ClusterChain chain;
    const unsigned bits = fatEntryBits(p);
    if (bits == 0) return chain;
    chain.append(start);
    const std::uint64_t count = clusterCount(p);
    const std::uint64_t maxCluster = count + 1;
    if (p.firstFat == 0 || start < 2 || (count != 0 && start > maxCluster)) return chain;
    // The first value that is no longer a cluster number: bad and end marks from there on.
    const std::uint32_t firstMark = bits == 12    ? kFat12EndMark - 1
                                    : bits == 16  ? kFat16EndMark - 1
                                    : p.isExfat() ? kExfatBadMark
                                                  : kFat32EndMark - 1;

    FatEntryReader fat(reader, p);
    // A chain that loops back must end: a visited set bounds it by the cluster count.
    std::vector<bool> seenSmall;
    std::unordered_set<std::uint32_t> seenLarge;
    const bool small = count != 0 && count <= (1u << 26);
    if (small) seenSmall.assign(static_cast<std::size_t>(count) + 2, false);
    auto seen = [&](std::uint32_t c) {
        if (small) {
            if (seenSmall[c]) return true;
            seenSmall[c] = true;
            return false;
        }
        return !seenLarge.insert(c).second;
    };
    seen(start);

    std::uint32_t cluster = start;
    for (std::uint64_t steps = 0; count == 0 || steps < count; ++steps) {
        if (stop.stop_requested()) break;
        const std::optional<std::uint32_t> read = fat.entry(cluster);
        if (!read) break;
        const std::uint32_t next = *read;
        // Free (0), reserved (1), bad and end marks end the chain, as do clusters past the end.
        if (next > firstMark) chain.setEndsAtEndMark(true);
        if (next < 2 || next >= firstMark) break;
        if (count != 0 && next > maxCluster) break;
        if (seen(next)) break;
        chain.append(next);
        cluster = next;
    }
    return chain;
}

std::vector<std::uint32_t> deletedFileClusters(std::uint32_t first, std::uint64_t needed,
                                               std::uint64_t endCluster,
                                               const ClusterInUseFn& inUse, std::stop_token stop) {
    std::vector<std::uint32_t> out;
    if (first < 2 || first >= endCluster || needed == 0) return out;
    const bool skipUsed = inUse(first) != std::optional<bool>(true);
    // Each step looks at one cluster further on, so the heap's end bounds the walk.
    for (std::uint64_t c = first; c < endCluster && out.size() < needed; ++c) {
        if (stop.stop_requested()) break;
        const auto cluster = static_cast<std::uint32_t>(c);
        if (skipUsed && c != first && inUse(cluster) == std::optional<bool>(true)) continue;
        out.push_back(cluster);
    }
    return out;
}

bool IsDirectoryStart(ByteSpan s) {
    return s.size() >= 64 && s[0] == '.' && s[1] == ' ' && s[32] == '.' && s[33] == '.' &&
           s[34] == ' ';
}

std::uint32_t entryCluster(ByteSpan s, std::size_t offset, bool fat32) {
    std::uint32_t low = le16(s, offset + kEntryClusterLow);
    if (!fat32) return low;
    return (std::uint32_t{le16(s, offset + kEntryClusterHigh)} << 16) | low;
}

namespace {

// The 13 UTF-16 units of one long-name piece.
constexpr std::array<std::size_t, 13> kLongNameOffsets{1,  3,  5,  7,  9,  14, 16,
                                                       18, 20, 22, 24, 28, 30};

std::uint8_t shortNameChecksum(ByteSpan entry) {
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < 11; ++i)
        sum = static_cast<std::uint8_t>(((sum & 1) ? 0x80 : 0) + (sum >> 1) + entry[i]);
    return sum;
}

}  // namespace

std::string FindLongName(ByteSpan sector, std::size_t entryOffset, std::uint64_t sectorNumber,
                         const PreviousSectorFn& previous) {
    if (sector.size() < kSectorSize || entryOffset >= kSectorSize) return {};
    const ByteSpan shortEntry = sector.subspan(entryOffset, kDirEntrySize);
    const bool deleted = shortEntry[0] == kDeletedMark;
    const std::uint8_t checksum = shortNameChecksum(shortEntry);

    std::u16string units;
    std::array<std::uint8_t, kSectorSize> prev{};
    ByteSpan cur = sector;
    std::uint64_t curNumber = sectorNumber;
    std::size_t off = entryOffset;
    // A name has at most 20 pieces, so at most two sectors back are ever needed.
    int sectorsBack = 0;
    while (units.size() < kMaxLongNameChars) {
        if (off == 0) {
            if (!previous || sectorsBack == 2) break;
            const auto before = previous(curNumber, prev);
            if (!before) break;
            ++sectorsBack;
            curNumber = *before;
            cur = prev;
            off = kSectorSize;
        }
        off -= kDirEntrySize;
        const ByteSpan piece = cur.subspan(off, kDirEntrySize);
        if (piece[kEntryAttr] != kAttrLongName) break;
        // A live entry's pieces carry its checksum; stale pieces of another name do not.
        // Deleting overwrites the short entry's first byte, so deleted names are not checked.
        if (!deleted && piece[13] != checksum) return {};
        bool ended = false;
        for (std::size_t o : kLongNameOffsets) {
            const char16_t ch = static_cast<char16_t>(le16(piece, o));
            if (ch == 0 || ch == 0xFFFF) {
                ended = true;
                break;
            }
            units.push_back(ch);
        }
        // 0x40 marks the last piece; a deleted piece has 0xE5 there, which says nothing.
        const std::uint8_t seq = piece[0];
        if (ended || (seq != kDeletedMark && (seq & 0x40))) break;
    }
    if (units.size() > kMaxLongNameChars) units.resize(kMaxLongNameChars);
    return utf16ToUtf8(units);
}

bool plausibleFatTimestamp(std::uint16_t date, std::uint16_t time) {
    if (date != 0) {
        const int month = (date >> 5) & 0x0F, day = date & 0x1F;
        if (month < 1 || month > 12 || day < 1) return false;
    }
    const int hour = time >> 11, minute = (time >> 5) & 0x3F, twoSeconds = time & 0x1F;
    return hour <= 23 && minute <= 59 && twoSeconds <= 29;
}

DecodedEntry DecodeEntry(ByteSpan sector, std::size_t index, std::uint64_t sectorNumber,
                         bool filesOnly, bool fat32, EntryCheck check, std::uint64_t areaBytes,
                         const PreviousSectorFn& previous) {
    DecodedEntry d;
    const std::size_t off = index * kDirEntrySize;
    if (index >= kEntriesPerSector || sector.size() < off + kDirEntrySize) return d;
    const ByteSpan e = sector.subspan(off, kDirEntrySize);
    if (e[0] == 0x00) {
        d.outcome = DecodedEntry::Outcome::End;
        return d;
    }
    if (e[0] == '.' && e[3] == ' ') return d;
    d.attr = e[kEntryAttr];
    if (d.attr == kAttrLongName) return d;
    // Attributes 0x21-0x7F are no real entry (the test is on the signed byte).
    if (static_cast<std::int8_t>(d.attr) > 0x20) return d;
    // A volume label names the medium; the caller decides whether it hides a file (see
    // DecodedEntry::isLabel).
    d.isLabel = (d.attr & kAttrVolumeLabel) && !(d.attr & kAttrDirectory);
    if (filesOnly && (d.attr & kAttrDirectory)) return d;
    d.size = le32(e, kEntrySize);
    d.date = le16(e, kEntryDate);
    d.time = le16(e, kEntryTime);
    d.createTenMs = e[kEntryCreate10ms];
    d.createTime = le16(e, kEntryCreateTime);
    d.createDate = le16(e, kEntryCreateDate);
    d.accessDate = le16(e, kEntryAccessDate);
    if (check == EntryCheck::VariantA && d.size > areaBytes) return d;
    if (!plausibleFatTimestamp(d.date, d.time)) return d;

    std::string shortName;
    for (std::size_t i = 0; i < 8; ++i)
        if (e[i] != ' ') shortName.push_back(static_cast<char>(e[i]));
    if (e[8] != ' ') {
        shortName.push_back('.');
        for (std::size_t i = 8; i < 11; ++i)
            if (e[i] != ' ') shortName.push_back(static_cast<char>(e[i]));
    }
    if (e[0] == kDeletedMark) {
        d.deleted = true;
        shortName[0] = '_';
    }
    for (unsigned char c : shortName) {
        if (c < 32 || c >= 128 ||
            std::string_view("\"\\?/*<>|:").find(static_cast<char>(c)) != std::string_view::npos)
            return d;
    }
    d.shortName = shortName;
    d.firstCluster = entryCluster(sector, off, fat32);

    std::string longName = FindLongName(sector, off, sectorNumber, previous);
    if (!longName.empty()) {
        const auto shortDot = shortName.rfind('.');
        if (longName.find('.') == std::string::npos && shortDot != std::string::npos)
            longName += shortName.substr(shortDot);
        d.name = std::move(longName);
    } else {
        d.name = shortName;
    }
    d.outcome = DecodedEntry::Outcome::Named;
    return d;
}

}  // namespace pellorin
