// SPDX-License-Identifier: GPL-3.0-or-later
#include "disk/drive_tree.h"

#include <algorithm>

#include "disk/format_size.h"

namespace pellorin {

// Each enumerator has its own case with a fixed text; only a value outside the enum falls through
// the switch to the empty return.
const char* driveItemKindText(DriveItemKind kind) {
    switch (kind) {
        case DriveItemKind::MyComputer:
            return "My Computer";
        case DriveItemKind::PhysicalDrives:
            return "Physical Drives";
        case DriveItemKind::LogicalDrives:
            return "Logical Drives";
        case DriveItemKind::DiskImages:
            return "Disk Images";
        case DriveItemKind::HardDisk:
            return "Hard Disk";
        case DriveItemKind::Part:
            return "Part";
        case DriveItemKind::Logical:
            return "Logical";
        case DriveItemKind::Recognised:
            return "Recognised";
    }
    return "";
}

// Matches on DiskEntry::diskNumber, not on the position in disks, and returns the first match or
// nullptr. The pointer points into disks, so a change that reallocates or erases that vector
// leaves it dangling.
DiskEntry* DriveInventory::findDisk(int diskNumber) {
    for (auto& d : disks)
        if (d.diskNumber == diskNumber) return &d;
    return nullptr;
}

const DiskEntry* DriveInventory::findDisk(int diskNumber) const {
    for (const auto& d : disks)
        if (d.diskNumber == diskNumber) return &d;
    return nullptr;
}

// Built in the order of volumes, so entry i describes volumes[i], the same index a tree node
// carries in volumeIndex.
std::vector<std::string> DriveInventory::volumeList() const {
    std::vector<std::string> list;
    list.reserve(volumes.size());
    for (const auto& v : volumes) list.push_back(v.volumeListEntry());
    return list;
}

namespace {

DriveTreeNode header(DriveItemKind kind) {
    DriveTreeNode n;
    n.kind = kind;
    // The root reads as Linux desktops name it; its kind text stays the one compared on.
    n.label = kind == DriveItemKind::MyComputer ? "Computer" : driveItemKindText(kind);
    return n;
}

// A HardDisk node whose children follow the disk's partition order. Each child keeps both
// diskIndex and its position p, so a selected child leads back to
// inventory.disks[diskIndex].partitions[p] whatever sorting later does to the tree.
DriveTreeNode diskNode(const DiskEntry& disk, int diskIndex) {
    DriveTreeNode node;
    node.kind = DriveItemKind::HardDisk;
    node.label = disk.treeLabel();
    node.diskIndex = diskIndex;
    for (std::size_t p = 0; p < disk.partitions.size(); ++p) {
        const PartitionEntry& part = disk.partitions[p];
        DriveTreeNode child;
        // Partitions with Search origin show as Recognised, every other origin as Part.
        child.kind = part.origin == PartitionOrigin::Search ? DriveItemKind::Recognised
                                                            : DriveItemKind::Part;
        child.label = part.label();
        child.diskIndex = diskIndex;
        child.partitionIndex = static_cast<int>(p);
        node.children.push_back(std::move(child));
    }
    return node;
}

// Every child of a volume is Recognised; the children carry volumeIndex and leave diskIndex at -1.
DriveTreeNode volumeNode(const VolumeEntry& volume, int volumeIndex) {
    DriveTreeNode node;
    node.kind = DriveItemKind::Logical;
    node.label = volume.treeLabel();
    node.volumeIndex = volumeIndex;
    for (std::size_t p = 0; p < volume.partitions.size(); ++p) {
        DriveTreeNode child;
        child.kind = DriveItemKind::Recognised;
        child.label = volume.partitions[p].label();
        child.volumeIndex = volumeIndex;
        child.partitionIndex = static_cast<int>(p);
        node.children.push_back(std::move(child));
    }
    return node;
}

// stable_sort keeps inventory order among equal labels; std::string comparison is bytewise, so
// uppercase labels come before lowercase ones.
void sortByLabel(std::vector<DriveTreeNode>& nodes) {
    std::stable_sort(
        nodes.begin(), nodes.end(),
        [](const DriveTreeNode& a, const DriveTreeNode& b) { return a.label < b.label; });
}

}  // namespace

// Disks and volumes are split by isImage, each node keeping its inventory index. Physical Drives
// is always added, even empty; Logical Drives only when asked, though its nodes are built anyway;
// Disk Images only when it has children. Two device disks, one image disk and showLogicalDrives
// false give the root Physical Drives (two sorted disks) and Disk Images (one).
DriveTreeNode buildDriveTree(const DriveInventory& inventory, bool showLogicalDrives) {
    DriveTreeNode root = header(DriveItemKind::MyComputer);
    DriveTreeNode physical = header(DriveItemKind::PhysicalDrives);
    DriveTreeNode logical = header(DriveItemKind::LogicalDrives);
    DriveTreeNode images = header(DriveItemKind::DiskImages);
    for (std::size_t i = 0; i < inventory.disks.size(); ++i) {
        const DiskEntry& disk = inventory.disks[i];
        (disk.isImage ? images : physical).children.push_back(diskNode(disk, static_cast<int>(i)));
    }
    // Only physical disks are sorted; everything else keeps inventory order, image disks before
    // image volumes.
    sortByLabel(physical.children);
    for (std::size_t i = 0; i < inventory.volumes.size(); ++i) {
        const VolumeEntry& volume = inventory.volumes[i];
        if (volume.isImage)
            images.children.push_back(volumeNode(volume, static_cast<int>(i)));
        else
            logical.children.push_back(volumeNode(volume, static_cast<int>(i)));
    }
    root.children.push_back(std::move(physical));
    if (showLogicalDrives) root.children.push_back(std::move(logical));
    if (!images.children.empty()) root.children.push_back(std::move(images));
    return root;
}

// Number fields go through std::to_string; text fields are shown as they are, so an empty model
// shows an empty value.
DetailLines diskDetails(const DiskEntry& disk) {
    return {
        {"1. Model :", disk.model},
        {"2. MediaType :", disk.mediaText},
        {"3. Interface Type :", disk.interfaceName},
        {"4. Capacity(size) :", disk.capacityText},
        {"5. Cylinders :", std::to_string(disk.cylinders)},
        {"6. Heads :", std::to_string(disk.heads)},
        {"7. Sectors :", std::to_string(disk.totalSectors)},
        {"8. Bytes per Sector :", std::to_string(disk.bytesPerSector)},
        {"9. Sector per Track :", std::to_string(disk.sectorsPerTrack)},
        {"10. Firmware Revision ID :", disk.firmwareRevision},
        {"11. Serial Number :", disk.serialNumber},
        {"12. System Name :", disk.systemName},
        {"13. Physical Device ID :", disk.devicePath},
    };
}

// The start sector is the fixed text "0" and the end sector comes from the volume; every label
// after the first ends with a space after the colon.
DetailLines volumeDetails(const VolumeEntry& volume) {
    return {
        {"1. Start Sector :", "0"},
        {"2. End Sector : ", std::to_string(volume.endSector)},
        {"3. Partition Type : ", volume.fileSystem},
        {"4. Volume : ", volume.volume},
        {"5. Label : ", volume.label},
        {"6. Size : ", volume.sizeText},
        {"7. Free Space : ", volume.freeText},
        {"8. Search Mode : ", volume.searchModeName},
        {"9. Serial Number : ", volume.serialNumber},
    };
}

// An image disk shows only its path on the first line; a device shows its path with the model in
// parentheses when the model is not empty. The size counts 512-byte sectors: 2048 sectors give
// 1048576 bytes, which FormatSize shows as "  1.00 MB".
DetailLines partitionDetails(const DiskEntry& disk, const PartitionEntry& partition) {
    return {
        // The device or image file as Linux names it; an internal number would say nothing.
        disk.isImage ? DetailLine{"1. Image File : ", disk.devicePath}
                     : DetailLine{"1. Disk : ", disk.model.empty()
                                                    ? disk.devicePath
                                                    : disk.devicePath + " (" + disk.model + ")"},
        {"2. Partition Number : ", std::to_string(partition.number)},
        {"3. Partition Type : ", fsKindName(partition.fsKind)},
        {"4. Search Mode : ", disk.searchModeName},
        {"5. Start Sector : ", std::to_string(partition.startSector)},
        {"6. End Sector : ", std::to_string(partition.endSector)},
        {"7. Size : ", FormatSize(partition.sectorCount() * 512)},
    };
}

}  // namespace pellorin
