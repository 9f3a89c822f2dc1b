// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The drive tree as plain data: "My Computer" with "Physical Drives", "Logical Drives" and
// "Disk Images", each item carrying its kind text and which disk, partition or volume it
// stands for. Front ends turn it into their own widgets; the rules live here once.

#include <string>
#include <utility>
#include <vector>

#include "disk/drive_entries.h"

namespace pellorin {

enum class DriveItemKind {
    MyComputer,
    PhysicalDrives,
    LogicalDrives,
    DiskImages,
    HardDisk,    // a disk (device or image with a partition table)
    Part,        // a partition read from a disk's table
    Logical,     // a volume
    Recognised,  // a partition found by Search More Partitions
};

// "My Computer", "Physical Drives", "Logical Drives", "Disk Images", "Hard Disk", "Part",
// "Logical", "Recognised": the kind texts the dialogs compare.
const char* driveItemKindText(DriveItemKind kind);

// Everything discovery found. Disks and volumes from images come after the devices.
struct DriveInventory {
    std::vector<DiskEntry> disks;      // removable devices first, then image disks
    std::vector<VolumeEntry> volumes;  // removable volumes first, then image volumes
    // Disk numbers (DiskEntry::diskNumber) of listed devices without any partition, queued
    // for the automatic Search More Partitions pass.
    std::vector<int> disksWithoutPartitions;
    // Devices passed over for a reason the user should hear about ("/dev/sdc: permission
    // denied ..."); the listing itself goes on.
    std::vector<std::string> notes;

    DiskEntry* findDisk(int diskNumber);
    const DiskEntry* findDisk(int diskNumber) const;
    // The volume list: one "device path|end sector" text per volume, in listing order.
    std::vector<std::string> volumeList() const;
};

struct DriveTreeNode {
    DriveItemKind kind = DriveItemKind::MyComputer;
    std::string label;
    int diskIndex = -1;       // index into DriveInventory::disks (HardDisk, Part, Recognised)
    int partitionIndex = -1;  // index into that disk's (or volume's) partitions
    int volumeIndex = -1;     // index into DriveInventory::volumes (Logical, and its findings)
    std::vector<DriveTreeNode> children;

    const char* kindText() const { return driveItemKindText(kind); }
};

// Builds the tree: "My Computer" / "Physical Drives" (device disks sorted by label, each with
// its partitions), "Logical Drives" when `showLogicalDrives` (device volumes, each with its
// "Recognised" findings), and "Disk Images" when there are image disks or volumes.
DriveTreeNode buildDriveTree(const DriveInventory& inventory, bool showLogicalDrives);

// A details panel: label and value per line, shown side by side.
using DetailLine = std::pair<std::string, std::string>;
using DetailLines = std::vector<DetailLine>;

// The 13 lines of a disk: "1. Model :" ... "13. Physical Device ID :".
DetailLines diskDetails(const DiskEntry& disk);
// The 9 lines of a volume: "1. Start Sector :" ... "9. Serial Number : ".
DetailLines volumeDetails(const VolumeEntry& volume);
// The 7 lines of a partition: "1. Disk Number : " ... "7. Size : ".
DetailLines partitionDetails(const DiskEntry& disk, const PartitionEntry& partition);

}  // namespace pellorin
