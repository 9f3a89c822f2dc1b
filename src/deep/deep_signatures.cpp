// SPDX-License-Identifier: GPL-3.0-or-later
#include "deep/deep_signatures.h"

#include "disk/boot_sector.h"
#include "io/sector_source.h"

namespace pellorin {

namespace {

// Adding 3 skips "FAT" in the type label, so these offsets point at its two digits.
constexpr std::size_t kFat32LabelDigits = bootoff::kFat32TypeText + 3;  // "32" of "FAT32   "
constexpr std::size_t kFat16LabelDigits = bootoff::kFat16TypeText + 3;  // "16" of "FAT16   "

// Offsets inside the two leading directory entries.
constexpr std::size_t kDotEntry = 0x00;
// Each directory entry is 32 bytes, so the ".." entry follows "." at 0x20. Cluster, time and date
// are read at the same offsets within each entry.
constexpr std::size_t kDotDotEntry = 0x20;
constexpr std::size_t kEntryClusterHigh = 0x14;
constexpr std::size_t kEntryTime = 0x16;
constexpr std::size_t kEntryDate = 0x18;
constexpr std::size_t kEntryClusterLow = 0x1A;

// The allocated-size field of a file record header. A record is accepted only when this is exactly
// 1024.
constexpr std::size_t kRecordAllocatedSize = 0x1C;
constexpr std::uint16_t kDeepRecordSize = 1024;

}  // namespace

std::optional<DeepFileSystem> parseDeepBootSector(ByteSpan s, std::uint64_t b) {
    if (!hasBootSignature(s)) return std::nullopt;
    // FAT32 is tested first, so "FAT16" or "FAT12" is checked only when the FAT32 label is absent.
    const bool fat32 = s[kFat32LabelDigits] == '3' && s[kFat32LabelDigits + 1] == '2';
    const bool fat16 = !fat32 && s[kFat16LabelDigits] == '1' && s[kFat16LabelDigits + 1] == '6';
    // FAT12 (floppies, the smallest cards) keeps the FAT16 layout with "FAT12" in the label.
    const bool fat12 =
        !fat32 && !fat16 && s[kFat16LabelDigits] == '1' && s[kFat16LabelDigits + 1] == '2';
    if (!fat32 && !fat16 && !fat12) return std::nullopt;
    const FatBootFields f = *readFatBootFields(s);

    DeepFileSystem fs;
    fs.sector = b;
    fs.spc = f.sectorsPerCluster;
    if (!isLegalFatSectorsPerCluster(fs.spc)) return std::nullopt;
    fs.reserveSectors = f.reservedSectors;
    // Worked FAT16 example: b=2048, 4 reserved sectors, spf 250, 512 root entries, spc 4. Then
    // firstFat=2052, secondFat=2302, rootStart=2552, rootSectors=32, dataStart=2584 and
    // cluster0Start=2576.
    fs.firstFat = b + fs.reserveSectors;
    if (fat32) {
        fs.partType = FsKind::Fat32;
        fs.spf = f.sectorsPerFat32;
        fs.rootSectors = 0;
        fs.rootStart = f.rootCluster;
        // totalSectors is the sector just past the volume (b plus the count), not a count.
        fs.totalSectors = b + f.totalSectors32;
    } else {
        fs.partType = fat12 ? FsKind::Fat12 : FsKind::Fat16;
        fs.spf = f.sectorsPerFat16;
        // A 512-byte sector holds 16 entries of 32 bytes.
        fs.rootSectors = f.rootEntries / 16u;
        fs.rootStart = fs.firstFat + 2ull * fs.spf;
        fs.totalSectors = b + f.totalSectors();
    }
    fs.secondFat = fs.firstFat + fs.spf;
    const std::uint64_t dataStart = fs.firstFat + 2ull * fs.spf + fs.rootSectors;
    // Guards the subtraction below against unsigned wraparound: cluster 2 is the first data
    // cluster, so cluster 0 lies 2 × spc sectors before dataStart.
    if (dataStart < 2ull * fs.spc) return std::nullopt;
    fs.cluster0Start = dataStart - 2ull * fs.spc;
    return fs;
}

std::optional<DirectoryClusterStart> parseDirectoryClusterStart(ByteSpan s) {
    if (s.size() < kSectorSize) return std::nullopt;
    // A directory cluster starts with the "." and ".." entries. Their space-padded names are
    // checked here.
    if (s[kDotEntry] != '.' || s[kDotEntry + 1] != ' ' || s[kDotDotEntry] != '.' ||
        s[kDotDotEntry + 1] != '.' || s[kDotDotEntry + 2] != ' ')
        return std::nullopt;
    DirectoryClusterStart d;
    // The cluster is built from the high word (0x14) and low word (0x1A). Example: high 0x0001 and
    // low 0x0002 give cluster 65538.
    d.selfCluster = (std::uint32_t{le16(s, kDotEntry + kEntryClusterHigh)} << 16) |
                    le16(s, kDotEntry + kEntryClusterLow);
    d.parentCluster = (std::uint32_t{le16(s, kDotDotEntry + kEntryClusterHigh)} << 16) |
                      le16(s, kDotDotEntry + kEntryClusterLow);
    // The date and time come from the "." entry only.
    d.date = le16(s, kDotEntry + kEntryDate);
    d.time = le16(s, kDotEntry + kEntryTime);
    return d;
}

bool isDeepFileRecordStart(ByteSpan s) {
    return s.size() >= kSectorSize && s[0] == 'F' && s[1] == 'I' && s[2] == 'L' && s[3] == 'E' &&
           le16(s, kRecordAllocatedSize) == kDeepRecordSize;
}

bool isIndexBlockStart(ByteSpan s) {
    // Only the four signature bytes are checked. Block size and contents are judged later, by
    // indexBlockBytes and parseIndexEntries.
    return s.size() >= kSectorSize && s[0] == 'I' && s[1] == 'N' && s[2] == 'D' && s[3] == 'X';
}

}  // namespace pellorin
