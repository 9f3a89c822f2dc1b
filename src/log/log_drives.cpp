#include "log/log_drives.h"

namespace pellorin {

std::string diskIdentityOf(const DiskEntry& disk) {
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
