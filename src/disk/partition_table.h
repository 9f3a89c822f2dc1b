// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading a disk's partition table: MBR primaries, the extended chain and GPT behind a
// protective MBR. Only FAT16, FAT32 and NTFS partitions are listed; the boot sector's own
// text decides over the table's type code. Tables count in the disk's logical sectors (512 or
// 4096 bytes); the entries handed back count in 512-byte sectors like every reader.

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

// The CRC-32 (IEEE 802.3, reflected, as GPT and zip use it) of `bytes`.
std::uint32_t crc32(ByteSpan bytes);

// A GPT header whose fields were checked: its own CRC, the entry array inside the disk and of
// a sane size, and the entry array's CRC.
struct GptHeader {
    std::uint64_t myLba = 0;
    std::uint64_t alternateLba = 0;
    std::uint64_t entriesLba = 0;
    std::uint32_t entryCount = 0;
    std::uint32_t entrySize = 0;
    std::uint32_t entriesCrc = 0;
};
// The header in `sector` (one logical sector) when its signature, size and CRC hold; the entry
// array is not looked at. `diskLbas` is the disk's size in logical sectors.
std::optional<GptHeader> parseGptHeader(ByteSpan sector, std::uint64_t diskLbas);

// The largest entry array read (128 entries of 128 bytes is the usual 16 KiB).
inline constexpr std::uint64_t kMaxGptEntryArrayBytes = 1u << 20;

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
    // The disk's logical sector size, the unit of its table's addresses: 512, or 1024 to 4096
    // on disks and USB bridges that use larger sectors; 0 takes tableSectorSize's answer.
    std::uint32_t sectorSize = 0;
    // The current-drive use: stop at the first recognised partition.
    bool firstOnly = false;
};

// Reads the table of the disk behind `reader`, whose size is `totalSectors`. Read failures
// leave the structure as not found; nothing is thrown for damaged tables.
PartitionTableResult readPartitionTable(SectorReader& reader, std::uint64_t totalSectors,
                                        const PartitionTableOptions& options = {});

// Whether a disk carries the marks of a dynamic disk: an MBR entry of type 0x42 (primary or
// in the extended chain) or a GPT entry of the dynamic-disk data type.
bool isDynamicDiskLayout(SectorReader& reader, std::uint64_t totalSectors,
                         std::uint32_t sectorSize = 0);

// The logical sector size an image's GPT shows: 4096 when the header sits at byte 4096 and not
// at byte 512, else 512. Lets an image of a 4 KiB-sector disk be read without being told.
std::uint32_t gptSectorSizeHint(SectorReader& reader);
// The unit a medium's table counts in: `told` when it is a usable size (the user's word for an
// image), else the reader's (the device's, or an override), else the GPT's hint.
std::uint32_t tableSectorSize(SectorReader& reader, std::uint32_t told = 0);
// 512, 1024, 2048 or 4096.
bool isUsableSectorSize(std::uint32_t bytes);

// What sector 0 of a source holds, so an image can be offered as a disk or as a volume.
enum class SourceLayout { PartitionTable, VolumeBootSector, Unknown };
// A volume boot sector is one carrying the 0x55 0xAA signature and a FAT32, FAT16 or NTFS
// text; a partition table is any other signed sector 0.
SourceLayout classifySector0(ByteSpan sector0);

}  // namespace pellorin
