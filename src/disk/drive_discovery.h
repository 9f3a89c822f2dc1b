// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Listing the removable disks, their partitions and volumes, and the disk images the user
// named. The system's facts come through SystemView; the partition tables are read through
// the SourceOpener, so images, loop devices and real devices are handled alike.

#include <cstdint>
#include <string>
#include <vector>

#include "disk/drive_entries.h"
#include "disk/drive_tree.h"
#include "io/sector_source.h"
#include "io/system_view.h"
#include "support/job.h"
#include "support/search_mode.h"

namespace pellorin {

// Disk numbers 0 to 24 are probed, even when more devices exist.
inline constexpr int kMaxProbedDisks = 25;
// Image disks are numbered from here on, apart from every device number.
inline constexpr int kFirstImageDiskNumber = 25;

inline constexpr const char* kMediaRemovable = "Removable Media";
inline constexpr const char* kMediaExternal = "External hard disk media";
inline constexpr const char* kMediaFixed = "Fixed hard disk media";
inline constexpr const char* kMediaImage = "Disk Image";
inline constexpr const char* kInterfaceImageFile = "Image file";
inline constexpr const char* kUnknownSize = "Unknown Size ";

// The bus-type names by the storage bus-type code (0 "UNKNOWN" ... 21 "Reserved", 22 empty);
// empty for codes outside the table.
const char* busTypeName(int code);

// The bus of a Linux disk, from its sysfs device chain, udev's ID_BUS and the MMC card type:
// USB, SD, MMC, NVME, SATA/ATA, SCSI, IEEE 1394, VIRTUAL (virtio), "Loop (file-backed)"
// or UNKNOWN.
std::string busNameFor(const BlockDiskFacts& facts);

// The media type a disk reports: removable for sysfs removable = 1 and for SD cards; fixed
// otherwise. Gives "Removable Media", "External hard disk media" (fixed, on USB) or
// "Fixed hard disk media"; empty when the device gives no answer at all.
std::string mediaTextFor(const BlockDiskFacts& facts, const std::string& busName);
// Whether a disk is offered as a source: removable media, and disks attached through USB, an
// SD/SDIO slot or FireWire, or hanging from a hot-pluggable port, whatever their removable flag
// says. Internal disks are not.
bool offeredDisk(const BlockDiskFacts& facts, const std::string& busName, const std::string& media);

// Kernel names that are never disks of a camera or card: loop, ram, zram, device-mapper, md,
// optical drives and floppies.
bool isExcludedDeviceName(const std::string& name);

// Stable probe order: devices sorted by name, numbers within a name compared as numbers
// ("sdb" < "sdz" < "sdaa", "mmcblk2" < "mmcblk10").
std::vector<std::string> probeOrder(std::vector<std::string> names);

// The file-system name the platform reports for a volume ("FAT32", "FAT", "NTFS", "exFAT",
// ...), "Unknown" when nothing was recognised.
std::string volumeFsName(const VolumeFacts& facts);
// The volume serial as "%X" (FAT "1234-ABCD" -> "1234ABCD", NTFS: the low 32 bits), else the
// UUID as it stands.
std::string volumeSerialText(const std::string& uuid, const std::string& fsType);

struct DiscoveryOptions {
    SearchMode mode = SearchMode::None;   // for the entries' search mode name
    std::vector<std::string> imagePaths;  // image files (or device nodes) the user named
    bool listVolumes = true;
    // Every disk, internal ones included (for those who image or search a fixed disk).
    bool allDisks = false;
    // The logical sector size of the images' disks (512 or 4096); 0 reads it from a GPT, else
    // takes 512.
    std::uint32_t imageSectorSize = 0;
};

// Fills the inventory: removable disks numbered in probe order with their partition tables,
// the volumes on them, then the images. Unexpected failures are reported through `job`
// (component "LD"); the inventory keeps what was added.
DriveInventory discoverDrives(SystemView& system, SourceOpener& opener, JobContext& job,
                              const DiscoveryOptions& options);

// A DiskEntry for one source given by path (an image file or a device node): geometry from
// the device where it answers, else the usual 255 heads x 63 sectors translation.
DiskEntry diskEntryForPath(SystemView& system, const std::string& path, int diskNumber,
                           std::uint64_t sizeBytes, SearchMode mode);

}  // namespace pellorin
