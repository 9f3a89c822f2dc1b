// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The recovery log's view of the drive tree: what a log records for the picked disk, partition
// or volume, and the attached media it compares a loaded log against.

#include <string>

#include "disk/drive_entries.h"
#include "disk/drive_tree.h"
#include "log/log_session.h"

namespace pellorin {

// "model serial|number", the identity a physical log names its disk by.
std::string diskIdentityOf(const DiskEntry& disk);

// What a log records for a volume under "Logical Drives" (the logical form).
LogSourceInfo logSourceForVolume(const VolumeEntry& volume, const std::string& caption);
// What a log records for a disk item ("Hard Disk", picked whole) or one of its partitions
// ("Part", or "Recognised" for a partition found by the partition search): the physical form,
// or in a Deep Search the logical form for a "Recognised" item.
LogSourceInfo logSourceForDisk(const DiskEntry& disk, DriveItemKind kind, int partitionNumber,
                               const std::string& caption);

// Adds every disk and volume of the inventory to the media a log is compared against.
void addInventoryMedia(const DriveInventory& inventory, LogLoadOptions& options);

}  // namespace pellorin
