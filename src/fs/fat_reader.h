// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The FAT16/FAT32 reader: accepting a boot sector into FsParams, rebuilding the parameters
// from directory clusters when no boot sector survives, following cluster chains, decoding
// 32-byte directory entries with their long names, and spotting a directory's first cluster.
// Parsers take byte spans; the functions that read take a SectorReader.

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "disk/sector_access.h"
#include "results/records.h"
#include "support/bytes.h"
#include "support/job.h"
#include "support/result.h"

namespace pellorin {

inline constexpr std::size_t kDirEntrySize = 32;
inline constexpr std::size_t kEntriesPerSector = kSectorSize / kDirEntrySize;
inline constexpr std::uint8_t kAttrLongName = 0x0F;
inline constexpr std::uint8_t kAttrDirectory = 0x10;
inline constexpr std::uint8_t kAttrVolumeLabel = 0x08;
inline constexpr std::uint8_t kDeletedMark = 0xE5;
inline constexpr std::size_t kMaxLongNameChars = 256;

// Directory entry offsets (the boot sector's are in disk/boot_sector.h).
namespace fatoff {
inline constexpr std::size_t kEntryAttr = 11, kEntryTime = 22, kEntryDate = 24,
                             kEntryClusterHigh = 20, kEntryClusterLow = 26, kEntrySize = 28;
// The creation time (with its 10 ms count) and the last access date, kept since DOS 7.
inline constexpr std::size_t kEntryCreate10ms = 13, kEntryCreateTime = 14, kEntryCreateDate = 16,
                             kEntryAccessDate = 18;
}  // namespace fatoff

// FAT32 keeps a backup boot sector six sectors after the first.
inline constexpr std::uint64_t kBackupBootSectorOffset = 6;

// The partition to read: its kind, first sector and length in sectors (0: unknown).
struct FatVolume {
    std::optional<FsKind> kind;  // FAT16 or FAT32
    std::uint64_t start = 0;
    std::uint64_t sectors = 0;
};

// Accepts the boot sector of `volume` (FAT32 falls back to the backup at +6) and checks that the
// second FAT copy begins with the media byte 0xF8. Corrupt when no usable boot sector exists.
Result<FsParams> ValidateFat(SectorReader& reader, const FatVolume& volume);

// Derives the parameters from two directory clusters when the boot sector is gone. `job` (may
// be null) gets progress in sectors and is polled for Stop.
Result<FsParams> RebuildFatParams(SectorReader& reader, const FatVolume& volume,
                                  JobContext* job = nullptr);

// Number of data clusters of the file system (bounds chain walks); 0 when unknown.
std::uint64_t clusterCount(const FsParams& params);
// Bits per FAT entry: 12, 16 or 32 (FAT32 and exFAT); 0 for other kinds.
unsigned fatEntryBits(const FsParams& params);
// Sectors of the FAT area that hold entries (FsParams SPF), the "FAT sector limit".
std::uint32_t fatSectorLimit(const FsParams& params);

// Reads single FAT entries (the first FAT copy) through a cache of FAT sectors. Nothing when the
// entry lies past the FAT or its sector cannot be read. FAT32 entries lose their top 4 bits.
class FatEntryReader {
  public:
    FatEntryReader(SectorReader& reader, const FsParams& params);
    std::optional<std::uint32_t> entry(std::uint32_t cluster);

  private:
    SectorReader& reader_;
    const FsParams& params_;
    unsigned bits_;
    std::uint64_t limitBytes_;
    std::vector<std::uint8_t> cache_;
    std::uint64_t cacheFirst_ = UINT64_MAX, cacheBytes_ = 0;  // byte offset in the FAT, length
};

// The clusters of a file or directory in chain order, the start cluster first. Ends at a free
// or end mark, at a read failure (keeping the good links), at a cluster seen before (a loop),
// after clusterCount() links, or on Stop.
ClusterChain EnumerateChain(SectorReader& reader, const FsParams& params,
                            std::uint32_t startCluster, std::stop_token stop = {});

// Whether a cluster is held by a live file: true or false, nothing when that cannot be read.
using ClusterInUseFn = std::function<std::optional<bool>(std::uint32_t cluster)>;

// The clusters of a deleted file whose chain is gone, as The Sleuth Kit takes them: from
// `first` on, a cluster that a live file holds belongs to that file and is passed over, until
// `needed` clusters are taken or `endCluster` (one past the last) is reached. A cluster whose
// use cannot be read is taken. When `first` itself is in use the data there was overwritten
// and nothing tells which clusters were the file's: they are taken consecutively, as before.
std::vector<std::uint32_t> deletedFileClusters(std::uint32_t first, std::uint64_t needed,
                                               std::uint64_t endCluster,
                                               const ClusterInUseFn& inUse,
                                               std::stop_token stop = {});

// True when the 512 bytes begin with a "." entry followed by a ".." entry.
bool IsDirectoryStart(ByteSpan sector);
// First cluster recorded in a directory entry at `offset` (FAT16: low word only).
std::uint32_t entryCluster(ByteSpan sector, std::size_t offset, bool fat32);

// Reads the sector that precedes `sector` in the same directory into `out` and returns its
// number; nothing when there is none or the read failed. Lets long names be followed across
// sector boundaries, and across cluster boundaries of a fragmented directory.
using PreviousSectorFn =
    std::function<std::optional<std::uint64_t>(std::uint64_t sector, MutableByteSpan out)>;

// The long name (UTF-8) stored in the long-name pieces before the entry at `entryOffset` of
// `sector`, empty when there is none.
std::string FindLongName(ByteSpan sector, std::size_t entryOffset, std::uint64_t sectorNumber,
                         const PreviousSectorFn& previous);

// The plausibility rule a caller picks for DecodeEntry. Variant A also bounds the size field
// by the scanned area; both require a sane FAT date and time.
enum class EntryCheck { VariantA, VariantB };

struct DecodedEntry {
    enum class Outcome { Named, Skip, End };
    Outcome outcome = Outcome::Skip;
    std::string name;  // long name if any (with the short name's extension added when
                       // the long name has none), else the short name
    std::string shortName;
    bool deleted = false;
    std::uint8_t attr = 0;
    std::uint32_t firstCluster = 0;  // FAT16: low word only
    std::uint32_t size = 0;
    std::uint16_t date = 0;
    std::uint16_t time = 0;
    std::uint8_t createTenMs = 0;
    std::uint16_t createTime = 0;
    std::uint16_t createDate = 0;
    std::uint16_t accessDate = 0;
    bool isLabel = false;  // attribute 0x08 without 0x10: a volume label entry
    bool isDirectory() const { return (attr & kAttrDirectory) != 0; }
    // A label entry that owns clusters holds data, whatever its attribute says.
    bool labelOwnsClusters() const { return isLabel && firstCluster != 0 && size != 0; }
};

// Decodes entry `index` (0-15) of a directory sector read from `sectorNumber`.
// `areaBytes` bounds the size field under variant A.
DecodedEntry DecodeEntry(ByteSpan sector, std::size_t index, std::uint64_t sectorNumber,
                         bool filesOnly, bool fat32, EntryCheck check, std::uint64_t areaBytes,
                         const PreviousSectorFn& previous);

// True when a FAT date and time word pair is a possible timestamp (0 counts as unset).
bool plausibleFatTimestamp(std::uint16_t date, std::uint16_t time);

}  // namespace pellorin
