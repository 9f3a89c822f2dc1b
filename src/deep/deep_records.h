// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Typed views of the Deep Search stores ("Boot Sec", "DIR", "File System"). The stores keep
// decimal text so the recovery log can save them; the analysis works on these records and
// writes its results back as text.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "results/working_store.h"
#include "support/fs_kind.h"

namespace pellorin {

// Column indices, in the order the stores declare them.
namespace bootcol {
inline constexpr std::size_t kSector = 0, kSpf = 1, kSpc = 2, kRootSectors = 3, kRootStart = 4,
                             kReserveSectors = 5, kCluster0Start = 6, kFirstFat = 7, kSecondFat = 8,
                             kTotalSectors = 9, kPartType = 10;
}
// "File System" rows carry the Boot Sec columns and two more.
namespace fscol {
using namespace bootcol;
inline constexpr std::size_t kEndSector = 11, kReadFatZero = 12;
}  // namespace fscol
namespace deepdircol {
inline constexpr std::size_t kSector = 0, kSelfCluster = 1, kParentCluster = 2, kFileSystem = 3,
                             kDate = 4, kTime = 5, kFirstRun = 6, kCluster0Start = 7, kName = 8;
}
namespace ntfsdeepcol {
inline constexpr std::size_t kSector = 0, kName = 1, kSize = 2, kDate = 3, kTime = 4, kType = 5,
                             kPadding = 6, kVcn = 7;
}
namespace indexrefcol {
inline constexpr std::size_t kSector = 0, kMftReference = 1, kVcn = 2, kFsNumber = 3;
}

// A FAT file system as the Deep Search knows it: from a boot sector found by the scan, or
// inferred from directory clusters (then "Sector" is 0 and the FAT positions are searched).
struct DeepFileSystem {
    std::uint64_t sector = 0;  // the boot sector, 0 when inferred
    std::uint32_t spf = 0;
    std::uint32_t spc = 0;
    std::uint32_t rootSectors = 0;
    std::uint64_t rootStart = 0;  // FAT16: first root sector; FAT32: root cluster
    std::uint32_t reserveSectors = 0;
    std::uint64_t cluster0Start = 0;
    std::uint64_t firstFat = 0;
    std::uint64_t secondFat = 0;
    std::uint64_t totalSectors = 0;  // the sector just past the end, not a count
    std::optional<FsKind> partType;  // FAT16, FAT32 (NTFS in the NTFS Deep Search)
    std::uint64_t endSector = 0;     // File System rows only
    bool readFatZero = false;        // File System rows only: "Read_4_fat_0"

    bool isFat32() const { return partType == FsKind::Fat32; }
    // The key that ties nodes and Dir List rows to this file system.
    std::uint32_t fsKey() const { return static_cast<std::uint32_t>(cluster0Start); }
};

// One directory cluster found by the scan (a DIR row).
struct DeepDirectory {
    std::uint64_t sector = 0;
    std::uint32_t selfCluster = 0;
    std::uint32_t parentCluster = 0;
    std::uint32_t fileSystem = 0;  // 0 = not assigned; else the file system's number
    std::uint16_t date = 0;
    std::uint16_t time = 0;
    std::uint64_t cluster0Start = 0;  // set with fileSystem
    std::string name;
};

std::vector<std::string> bootSecCells(const DeepFileSystem& fs);
std::vector<std::string> fileSystemCells(const DeepFileSystem& fs);
std::vector<std::string> deepDirCells(const DeepDirectory& dir);

// Reads the typed records back from store rows (Boot Sec and File System rows alike).
DeepFileSystem fileSystemFromRow(const WorkingStore& store, std::size_t row);
DeepDirectory deepDirFromRow(const WorkingStore& store, std::size_t row);
std::vector<DeepFileSystem> readFileSystems(const WorkingStore& store);
std::vector<DeepDirectory> readDeepDirs(const WorkingStore& store);

}  // namespace pellorin
