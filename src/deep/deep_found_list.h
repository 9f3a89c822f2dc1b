// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The "Found File System" list of the Deep Search: one row per row of the "File System" store,
// in the columns the dialog shows (and the CLI prints).

#include <string>
#include <vector>

#include "results/working_store.h"

namespace pellorin {

// "Found File System", "File System Name", "Start Sector", "End Sector", "Size", "SPF", "SPC",
// "RootSec", "RootStartSec", "ReserveSecStart", "Cluster0Start", "firstFAT", "secondFAT",
// "Total Sectors", "partType".
const std::vector<std::string>& foundFileSystemColumns();

// The rows of that list. "Start Sector" is the boot sector, or for a file system found without
// one, where its FAT area (else its cluster 0) begins; "Size" is the span to "End Sector".
std::vector<std::vector<std::string>> foundFileSystemRows(const WorkingStore& fileSystems);

// One line per found file system, as people read the list: number, kind, start and end
// sectors, size, sectors per cluster and where cluster 0 lies ("#1 FAT32  start 2048  end
// 262143  (127.00 MB)  SPC 2  Cluster0Start 4062"); a FAT file system whose FAT was not found
// says so.
std::vector<std::string> foundFileSystemLines(const WorkingStore& fileSystems);

}  // namespace pellorin
