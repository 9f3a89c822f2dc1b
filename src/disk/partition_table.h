// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading a disk's partition table: MBR primaries, the extended chain and GPT behind a
// protective MBR. Only FAT16, FAT32 and NTFS partitions are listed; the boot sector's own
// text decides over the table's type code.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "disk/drive_entries.h"
#include "disk/sector_access.h"
#include "support/bytes.h"
#include "support/fs_kind.h"

namespace pellorin {

// A partition whose first sector lies within this many sectors of the disk's end ends the
// table: later entries (and the extended chain) are not read.
inline constexpr std::uint64_t kMinSectorsAfterPartitionStart = 24576;
// The extended chain is followed for at most this many records.
inline constexpr int kMaxExtendedRecords = 1024;

struct MbrEntry {
    std::uint8_t type = 0;
    std::uint32_t firstSector = 0;  // relative: to the disk, or to the EBR / extended start
    std::uint32_t sectorCount = 0;
};

// The four entries of an MBR or extended boot record; nothing when bytes 510/511 are not
// 0x55 0xAA or the sector is short.
std::optional<std::array<MbrEntry, 4>> parseMbr(ByteSpan sector);

// "FAT32" at 82, "FAT16" at 54, "NTFS" at 3 of a partition's first sector; none otherwise.
std::optional<FsKind> bootSectorFsKind(ByteSpan sector);
// "EFI" at bytes 0-2: the sector is a GPT header.
bool isGptHeader(ByteSpan sector);

// The MBR type code's file system when no boot-sector text decides: FAT16, FAT32, NTFS or
// none (passed over). Type 0x01 counts only inside the extended chain.
std::optional<FsKind> mbrTypeFsKind(std::uint8_t type, bool logical);
bool isExtendedType(std::uint8_t type);

struct GptEntry {
    std::string typeGuid;  // lower-case text form, "e3c9e316-0b5c-4db8-817d-f92df00215ae"
    std::uint64_t firstSector = 0;
    std::uint64_t lastSector = 0;  // inclusive
};
// The four 128-byte entries of one GPT entry sector.
std::vector<GptEntry> parseGptEntrySector(ByteSpan sector);
// A GUID as stored on disk (mixed endian) in its lower-case text form.
std::string guidText(ByteSpan sixteenBytes);

inline constexpr const char* kGptReservedType = "e3c9e316-0b5c-4db8-817d-f92df00215ae";
inline constexpr const char* kGptLdmMetadataType = "5808c8aa-7e8f-42e0-85d2-e1e90434cfb3";
inline constexpr const char* kGptLdmDataType = "af9b60a0-1431-4f62-bc68-3311714a69ad";
inline constexpr std::uint8_t kMbrDynamicType = 0x42;

enum class PartitionScheme { None, Mbr, Gpt };

struct PartitionTableResult {
    PartitionScheme scheme = PartitionScheme::None;
    std::vector<PartitionEntry> partitions;  // numbered from `firstNumber`
    // Damage met and passed over: a looping chain, entries beyond the end of the disk.
    std::vector<std::string> warnings;
    // True when any entry (primary, logical or GPT) marks a dynamic disk.
    bool dynamicDisk = false;
};

struct PartitionTableOptions {
    int firstNumber = 1;
    // The current-drive use: stop at the first recognised partition.
    bool firstOnly = false;
};

// Reads the table of the disk behind `reader`, whose size is `totalSectors`. Read failures
// leave the structure as not found; nothing is thrown for damaged tables.
PartitionTableResult readPartitionTable(SectorReader& reader, std::uint64_t totalSectors,
                                        const PartitionTableOptions& options = {});

// Whether a disk carries the marks of a dynamic disk: an MBR entry of type 0x42 (primary or
// in the extended chain) or a GPT entry of the dynamic-disk data type.
bool isDynamicDiskLayout(SectorReader& reader, std::uint64_t totalSectors);

// What sector 0 of a source holds, so an image can be offered as a disk or as a volume.
enum class SourceLayout { PartitionTable, VolumeBootSector, Unknown };
// A volume boot sector is one carrying the 0x55 0xAA signature and a FAT32, FAT16 or NTFS
// text; a partition table is any other signed sector 0.
SourceLayout classifySector0(ByteSpan sector0);

}  // namespace pellorin
