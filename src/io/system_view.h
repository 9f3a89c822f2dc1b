// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the system tells about its block devices: sysfs, udev, libblkid, the mount table,
// statvfs and the block-device ioctls, gathered behind one interface so the discovery rules
// run the same on a fake tree in tests.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pellorin {

// HDIO_GETGEO's answer. Its cylinder field is 16 bits wide, so cylinders are recomputed from
// the size by the caller.
struct DriveGeometry {
    std::uint32_t heads = 0;
    std::uint32_t sectorsPerTrack = 0;
};

// The facts about one whole-disk block device. Every field may be missing: sysfs entries can
// vanish while they are read (a card pulled mid-listing).
struct BlockDiskFacts {
    std::string name;               // kernel name in /sys/block: "sdb", "mmcblk0", "nvme0n1"
    std::string devNode;            // "/dev/sdb"
    std::optional<bool> removable;  // sysfs "removable"
    // The resolved sysfs device path ("/sys/devices/pci0000:00/.../usb2/2-1/.../block/sdb"):
    // the bus is read from the chain of devices it passes through.
    std::string sysPath;
    std::string udevBus;   // udev ID_BUS: "usb", "ata", "scsi", "ieee1394", ...
    std::string udevPath;  // udev ID_PATH: "pci-0000:00:14.0-usb-0:2:1.0-scsi-0:0:0:0"
    // A device it hangs from says it can be unplugged (a "removable" attribute reading
    // "removable" on a USB port, a Thunderbolt-attached PCI device, ...): the hotplug flag
    // lsblk shows.
    bool hotplug = false;
    std::string mmcType;   // sysfs device/type of an MMC card: "SD", "MMC", "SDIO"
    std::string vendor;    // udev ID_VENDOR or sysfs device/vendor
    std::string model;     // udev ID_MODEL or sysfs device/model
    std::string revision;  // udev ID_REVISION or sysfs device/rev
    std::string serial;    // udev ID_SERIAL_SHORT
    std::optional<std::uint64_t> sizeBytes;          // BLKGETSIZE64, else sysfs size x 512
    std::optional<std::uint32_t> logicalSectorSize;  // BLKSSZGET
    std::optional<DriveGeometry> geometry;           // HDIO_GETGEO, when the driver answers
    // Errno of opening the device node read-only (0 when it opened). Without access the
    // partition table cannot be read and the disk is passed over with a note.
    int openErrno = 0;
    std::vector<std::string> partitions;  // kernel names of its partitions: "sdb1", "sdb2"
};

// The facts about a partition (or a whole disk) that may carry a file system.
struct VolumeFacts {
    std::string name;     // "sdb1"
    std::string devNode;  // "/dev/sdb1"
    std::optional<std::uint64_t> sizeBytes;
    std::uint64_t startOnDisk = 0;  // sysfs "start", in 512-byte sectors
    // libblkid probe results; empty when nothing was recognised.
    std::string fsType;     // "vfat", "ntfs", "exfat", ...
    std::string fsVersion;  // "FAT32", "FAT16", "FAT12" for vfat
    std::string label;
    std::string uuid;        // "1234-ABCD" for FAT, 16 hex digits for NTFS
    std::string mountPoint;  // empty when not mounted
    // statvfs of the mount point; nothing when not mounted or the query failed.
    std::optional<std::uint64_t> totalBytes;
    std::optional<std::uint64_t> freeBytes;
};

class SystemView {
  public:
    virtual ~SystemView() = default;
    // Kernel names of the whole-disk block devices (the entries of /sys/block), any order.
    virtual std::vector<std::string> blockDevices() = 0;
    // The facts of one disk; nothing when it vanished.
    virtual std::optional<BlockDiskFacts> disk(const std::string& name) = 0;
    // The facts of a partition or whole disk for the volume list; nothing when it vanished.
    virtual std::optional<VolumeFacts> volume(const std::string& name) = 0;
    // Facts of an arbitrary path (an image file or a device node the user named): size and
    // geometry where the device answers. Nothing when it cannot be examined.
    virtual std::optional<BlockDiskFacts> pathFacts(const std::string& path) = 0;
    // The computer's name; empty when unavailable.
    virtual std::string hostName() = 0;
};

// The real view: /sys/block, libudev, libblkid, /proc/self/mountinfo, statvfs and the
// BLKGETSIZE64 / BLKSSZGET / HDIO_GETGEO ioctls on read-only descriptors.
std::unique_ptr<SystemView> makeLinuxSystemView();
// The same rules over a copy of a sysfs tree at `sysRoot` (its "block", "class/block", "dev"
// and "devices" folders), without udev, the mount table or the devices themselves: sizes and
// sector sizes come from the tree.
std::unique_ptr<SystemView> makeSysfsTreeView(const std::string& sysRoot);

}  // namespace pellorin
