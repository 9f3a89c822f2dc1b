// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The drives the program offers: removable disks with their partitions, the volumes on them,
// and disk images the user named. Plain data, shared by the CLI and the GUI drive tree.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/fs_kind.h"

namespace pellorin {

// What an image file is called where a device would show its kind or number.
inline constexpr const char* kMediaImageWord = "Image";

// How a partition came to be known.
enum class PartitionOrigin {
    Table,   // read from the MBR, the extended chain or the GPT (tree kind "Part")
    Search,  // found from its boot sector by Search More Partitions (tree kind "Recognised")
};

struct PartitionEntry {
    int number = 0;  // 1, 2, 3, ... in the order partitions were added to the disk
    std::optional<FsKind> fsKind;
    std::uint64_t startSector = 0;  // absolute on the disk (or the volume, for volume findings)
    // MBR and search findings: one past the last sector. GPT: the last sector itself.
    std::uint64_t endSector = 0;
    bool gptEnd = false;  // true when endSector is inclusive (GPT)
    PartitionOrigin origin = PartitionOrigin::Table;
    // Findings inside a volume are labelled "Recognised%d - %s - FS" instead of
    // "Partition - N ( FS )".
    bool insideVolume = false;
    std::string volumeText;  // the volume's name, for the "Recognised" label

    // "Partition - 1 ( FAT32 )", or "Recognised1 - sdb1 - NTFS" for a finding inside a volume.
    std::string label() const;
    // "Part" for table entries, "Recognised" for search findings.
    const char* treeKind() const;
    // Sector count, whatever the end convention (GPT ends are inclusive).
    std::uint64_t sectorCount() const;
};

// Where the numbers of a disk's geometry came from.
enum class GeometrySource { Device, Translated };

// One listed disk: a removable physical disk, or a disk image holding a partition table.
struct DiskEntry {
    int diskNumber = -1;         // probe order 0..24 for devices; images count from 25
    std::string shortName;       // "/dev/sdb - SanDisk Cruzer"
    std::string searchModeName;  // "Basic Search", ... after the active mode
    std::string model;           // vendor + " " + product, trimmed
    std::string mediaText;       // "Removable Media", "External hard disk media", ...
    std::string interfaceName;   // bus name: "USB", "SD", "MMC", "NVME", "UNKNOWN", ...
    std::string capacityText;    // FormatSize of the capacity
    std::uint64_t cylinders = 0;
    std::uint32_t heads = 0;
    std::uint32_t sectorsPerTrack = 0;
    // The unit the partition table counts in (512 or 4096); reads address 512-byte sectors.
    std::uint32_t bytesPerSector = 512;
    // From the device's real size, not cylinders x heads x sectors: the geometry drops the
    // last partial cylinder, which would never be scanned.
    std::uint64_t totalSectors = 0;
    std::uint64_t capacityBytes = 0;
    std::string firmwareRevision;
    std::string serialNumber;
    std::string systemName;  // the computer's host name
    std::string devicePath;  // "/dev/sdb", "/dev/loop0" or the image file
    std::uint64_t capacityMiB = 0;
    GeometrySource geometrySource = GeometrySource::Translated;
    bool isImage = false;   // a disk image file named by the user
    std::string imageName;  // file name of the image, for its tree label
    std::vector<PartitionEntry> partitions;

    // "Removable Media (Disk1 - 7.45 GB)"; for an image "card.img (Image - 128.00 MB)".
    std::string treeLabel() const;
    // Number for the next partition added to this disk.
    int nextPartitionNumber() const { return static_cast<int>(partitions.size()) + 1; }
};

// One listed volume: a partition of a removable disk, a whole removable disk carrying a file
// system without a partition table, or an image file whose sector 0 is a boot sector.
struct VolumeEntry {
    std::string root;               // mount point when mounted, else the device name ("sdb1")
    std::string devicePath;         // "/dev/sdb1" or the image file
    std::string volume;             // the device name ("sdb1") or the image's file name
    std::string label;              // file-system label, empty if none
    std::string fileSystem;         // "FAT32", "FAT", "NTFS", "exFAT", ... or "Unknown"
    std::string serialNumber;       // "%X" of the volume serial, or the UUID
    std::string sizeText;           // FormatSize of the total, or "Unknown Size "
    std::string freeText;           // FormatSize of the free bytes, or "Unknown Size "
    std::uint64_t startSector = 0;  // always 0: a volume is read from its own start
    // From the volume's real size, so the whole volume can be scanned even when it is not
    // mounted or the file system reports less than the partition holds.
    std::uint64_t endSector = 0;
    std::string searchModeName;
    bool dynamic = false;  // lies on a dynamic disk (MBR type 0x42 or the LDM GPT type)
    bool isImage = false;
    bool mounted = false;
    // Where the volume lies on its disk (from sysfs), -1 / 0 when not known.
    int diskNumber = -1;
    std::uint64_t diskStartSector = 0;
    std::uint64_t diskEndSector = 0;
    // Partitions found inside the volume by the boot-sector search ("Recognised" items).
    std::vector<PartitionEntry> partitions;

    // "/media/card (7.45 GB - CARD - FAT32)".
    std::string treeLabel() const;
    // "device path|end sector", the entry of the volume list.
    std::string volumeListEntry() const;
};

}  // namespace pellorin
