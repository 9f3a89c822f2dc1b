// SPDX-License-Identifier: GPL-3.0-or-later
#include "log/log_drives.h"

#include <filesystem>

namespace pellorin {

std::string diskIdentityOf(const DiskEntry& disk) {
    // An image has no model or serial: its absolute path names it, as the command line logs it
    // (a number alone would match any other image listed at the same place).
    if (disk.isImage && disk.model.empty() && disk.serialNumber.empty() &&
        !disk.devicePath.empty()) {
        std::error_code ec;
        const auto path = std::filesystem::absolute(disk.devicePath, ec).lexically_normal();
        return diskIdentityText(ec ? disk.devicePath : path.string(), "", 0);
    }
    return diskIdentityText(disk.model, disk.serialNumber, disk.diskNumber);
}

LogSourceInfo logSourceForVolume(const VolumeEntry& volume, const std::string& caption) {
    LogSourceInfo info;
    info.sourceKind = driveItemKindText(DriveItemKind::Logical);
    info.caption = caption;
    // The volume list's entry "device path|end sector" is the identity the loader looks for.
    info.volumeName = volume.devicePath;
    info.volumeSectors = volume.endSector;
    if (volume.diskNumber >= 0) info.diskNumber = static_cast<std::uint16_t>(volume.diskNumber);
    return info;
}

LogSourceInfo logSourceForDisk(const DiskEntry& disk, DriveItemKind kind, int partitionNumber,
                               const std::string& caption) {
    LogSourceInfo info;
    info.sourceKind = driveItemKindText(kind);
    info.caption = caption;
    info.wholeDiskPicked = kind == DriveItemKind::HardDisk;
    info.diskIdentity = diskIdentityOf(disk);
    info.diskNumber = static_cast<std::uint16_t>(disk.diskNumber < 0 ? 0 : disk.diskNumber);
    info.partitionNumber = static_cast<std::uint32_t>(partitionNumber > 0 ? partitionNumber : 0);
    // A "Recognised" partition saved in the logical form is found again by the disk's path.
    info.volumeName = disk.devicePath;
    return info;
}

void addInventoryMedia(const DriveInventory& inventory, LogLoadOptions& options) {
    for (const VolumeEntry& v : inventory.volumes)
        options.volumes.push_back({v.volumeListEntry(), v.devicePath});
    for (const DiskEntry& d : inventory.disks)
        options.disks.push_back({diskIdentityOf(d), d.devicePath});
}

}  // namespace pellorin
