// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// JSON forms of the drive entries, shared by the drives and partitions commands.

#include <string>
#include <vector>

#include "disk/drive_entries.h"

namespace pellorin::cli {

std::string partitionJson(const PartitionEntry& partition);
std::string partitionsJson(const std::vector<PartitionEntry>& partitions);
std::string diskJson(const DiskEntry& disk);
std::string volumeJson(const VolumeEntry& volume);

}  // namespace pellorin::cli
