// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// JSON forms of the drive entries, shared by the drives and partitions commands.

#include <vector>

#include "disk/drive_entries.h"
#include "json.h"

namespace pellorin::cli {

Json partitionJson(const PartitionEntry& partition);
Json partitionsJson(const std::vector<PartitionEntry>& partitions);
Json diskJson(const DiskEntry& disk);
Json volumeJson(const VolumeEntry& volume);

}  // namespace pellorin::cli
