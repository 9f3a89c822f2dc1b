// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the drive tree shows, in the shape the dialogs need: disks with their partitions,
// removable volumes, and the disk images the user added. The drive discovery engine fills it
// through a DriveLister; the dialogs never probe devices themselves, and tests hand in fakes.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "disk/drive_entries.h"
#include "disk/drive_tree.h"
#include "io/sector_source.h"
#include "support/job.h"
#include "support/search_mode.h"

namespace pellorin::gui {

using DetailLines = pellorin::DetailLines;

struct CatalogPartition {
    int number = 0;
    std::optional<FsKind> fsKind;
    std::uint64_t startSector = 0;
    std::uint64_t endSector = 0;
    bool recognised = false;  // found by Search More Partitions
    // Found inside a logical drive: "Recognised1 - sdb1 - FAT32", sectors from the volume's start.
    bool insideVolume = false;
    std::string volumeText;

    // "Partition - 1 ( FAT32 )"
    std::string label() const;
};

struct CatalogDisk {
    int diskNumber = -1;
    std::string devicePath;  // /dev/sdb, or the image file
    std::string label;       // "Removable Media (Disk1 - 7.45 GB)" or the image's name
    bool isImage = false;
    std::uint64_t totalSectors = 0;
    std::uint64_t cylinders = 0;
    std::uint32_t heads = 0;
    std::uint32_t sectorsPerTrack = 0;
    bool hasCapacity = true;  // false when the details carry no capacity (empty reader slot)
    DetailLines details;      // the disk details panel, label then value
    std::vector<CatalogPartition> partitions;
    DiskEntry entry;  // what discovery found, handed to the partition search
};

struct CatalogVolume {
    std::string devicePath;
    std::string label;   // "E:\ (7.45 GB - CARD - FAT32)" in the discovery engine's words
    std::string fsText;  // as the platform names it: "FAT32", "FAT", "NTFS", "exFAT", ...
    std::uint64_t endSector = 0;
    bool isImage = false;  // an image whose sector 0 is a boot sector: under "Disk Images"
    DetailLines details;
    // File systems found inside the volume by Search More Partitions, listed under it.
    std::vector<CatalogPartition> partitions;
    VolumeEntry entry;  // the discovery engine's record (the search reads and extends it)
};

struct DriveCatalog {
    std::vector<CatalogDisk> disks;  // removable disks under "Physical Drives"
    std::vector<CatalogVolume>
        volumes;                      // under "Logical Drives", image volumes under "Disk Images"
    std::vector<CatalogDisk> images;  // under "Disk Images"
    // Devices passed over for a reason the user should hear ("/dev/sdc: permission denied").
    std::vector<std::string> notes;
};

struct ListingChoice {
    bool withLogical = false;  // the volumes too
    bool allDisks = false;     // the internal disks too
};

class DriveLister {
  public:
    virtual ~DriveLister() = default;
    // Lists the drives; volumes only when `withLogical`, internal disks only when `allDisks`.
    // `images` are the image files the user added, listed as disks with their partitions. Runs
    // on a worker thread under `job`.
    virtual DriveCatalog list(const ListingChoice& choice, const std::vector<std::string>& images,
                              SearchMode mode, JobContext& job) = 0;
};

// The lister of this build: removable disks, their partitions and volumes from the system,
// and the images. After a Basic Search listing, disks without any partition are searched for
// lost ones by themselves. Drives are opened through `opener`, the scans' own (null: plain
// files and devices, nothing asked of a disk service).
std::shared_ptr<DriveLister> makeDefaultDriveLister(std::shared_ptr<SourceOpener> opener = nullptr);

// The dialog's view of what discovery found.
CatalogPartition toCatalog(const PartitionEntry& partition);
PartitionEntry toPartitionEntry(const CatalogPartition& partition);
DriveCatalog toCatalog(const DriveInventory& inventory);

// What the core's drive tree is built from: the catalog's disks (devices, then images) with the
// partitions listed now, and its volumes, in catalog order.
DriveInventory treeInventory(const DriveCatalog& catalog);

// The details panel of a partition: "1. Disk Number : " ... "7. Size : ".
DetailLines partitionDetails(const CatalogDisk& disk, const CatalogPartition& part,
                             SearchMode mode);

}  // namespace pellorin::gui
