// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Search More Partitions: finds FAT16, FAT32 and NTFS partitions of a disk from their boot
// sectors when the partition table is damaged or gone, and adds each new one to the disk.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "disk/drive_entries.h"
#include "disk/drive_tree.h"
#include "disk/sector_access.h"
#include "support/bytes.h"
#include "support/job.h"

namespace pellorin {

// The values the mode choice returns: Standard 5, Advanced 10.
enum class PartitionSearchMode : int { Standard = 5, Advanced = 10 };

// A disk holds at most this many partitions; the search adds none beyond.
inline constexpr int kMaxDiskPartitions = 26;
// Besides cylinder starts, Standard mode probes every 1 MiB boundary, where partitioners and
// SD-standard card formatters place partitions.
inline constexpr std::uint64_t kAlignedProbeSectors = 2048;

inline constexpr const char* kSearchModeHeading =
    "Please select the Search Mode to find lost partitions.";
inline constexpr const char* kSearchModeExplanation =
    "\xE2\x80\x98Standard Mode\xE2\x80\x99 is quick and searches the lost or deleted partitions "
    "in the drive on the basis of fundamental partition parameters.\n\n\xE2\x80\x98"
    "Advanced "
    "Mode\xE2\x80\x99 thoroughly scans even the omitted locations of Drive storage in order to "
    "find missing or deleted partitions. \xE2\x80\x98"
    "Advanced Mode\xE2\x80\x99 search may be "
    "slower than \xE2\x80\x98Standard Mode\xE2\x80\x99 search but recover missing partitions "
    "even in exception cases of data loss.";
inline constexpr const char* kSearchModeStandard = "Standard Mode";
inline constexpr const char* kSearchModeAdvanced = "Advanced Mode";
inline constexpr const char* kSelectPhysicalDiskMessage =
    "Select the Physical Disk (in which you want to search Partitions) from the list of "
    "available Physical Drives in left Panel in order to search deleted or missing Partitions.";
inline constexpr const char* kStopSearchingPartitionsQuestion =
    "Do you want to stop searching partition?";
inline constexpr const char* kSearchingPartitionsText = "Searching Partitions...";
inline constexpr const char* kVolumeSearchProgressText =
    "Calculate logical drive partition value...";
// "No physical storage area found in Disk(Disk - %d)..." for a disk without capacity.
std::string noStorageAreaMessage(int diskNumber);

// One boot sector recognised by the tests of a mode.
struct BootSectorMatch {
    FsKind fsKind;
    std::uint64_t totalSectors;  // from the boot sector's own fields
};

// The boot-sector tests, tried FAT32, FAT16, NTFS; the first that holds decides. Every test
// needs 0x55 0xAA at 510/511. Advanced mode takes any sector whose bytes 3-4 read "NT" as
// NTFS; Standard mode wants "NTFS" at 3-6. A boot sector claiming no sectors is no partition.
std::optional<BootSectorMatch> matchBootSector(ByteSpan sector, PartitionSearchMode mode);

struct PartitionSearchOptions {
    PartitionSearchMode mode = PartitionSearchMode::Standard;
    // The current-drive use: stop at the first partition found and return it in
    // PartitionSearchResult::first instead of adding it to the disk.
    bool firstOnly = false;
    // Called after each partition is added (the GUI inserts the tree item).
    std::function<void(const PartitionEntry&)> onAdded;
};

struct PartitionSearchResult {
    int added = 0;
    bool stopped = false;  // Stop was pressed; what was added stays
    bool opened = true;    // false when the disk could not be read at all
    // The medium stopped answering at `goneAt` and the user cancelled: what was added stays.
    bool mediumGone = false;
    std::uint64_t goneAt = 0;
    std::optional<PartitionEntry> first;  // the current-drive use
    // "Found %d more partitions ..." or "No more ..."; empty when stopped, which ends the
    // search without a result message.
    std::string message;
};

// Searches `disk` (its geometry and total sectors) through `reader` and appends new
// partitions to disk.partitions, labelled and numbered as table entries but of origin
// Search. Runs as a job: progress in sectors, status " / N reading", Stop between reads. A
// failed read is passed over, unless the medium has stopped answering: then the
// medium-removed question is asked, and a search cancelled for it says so in a notice.
PartitionSearchResult searchMorePartitions(JobContext& job, SectorReader& reader, DiskEntry& disk,
                                           const PartitionSearchOptions& options);

// Opens the disk's device path through `opener` and searches it; a disk that cannot be opened
// yields the "No more partitions" message.
PartitionSearchResult searchMorePartitions(JobContext& job, SourceOpener& opener, DiskEntry& disk,
                                           const PartitionSearchOptions& options);

// The search inside a volume: every sector of the volume with the Advanced tests, each new
// finding listed under the volume as "Recognised%d - <volume> - FS".
PartitionSearchResult searchVolumePartitions(JobContext& job, SectorReader& reader,
                                             VolumeEntry& volume,
                                             const PartitionSearchOptions& options);

// The automatic pass after a listing: a Standard search over every queued disk without
// partitions whose label says "Removable Media" (devices only, not images). Returns the
// number of partitions added.
int searchDisksWithoutPartitions(JobContext& job, SourceOpener& opener, DriveInventory& inventory);

// Why Search More Partitions cannot start for the selected tree item: the "Select the Physical
// Disk ..." text when it is not a disk ("Hard Disk" kind), the "No physical storage area ..."
// text for a disk whose details carry no capacity; nothing when the search may start.
std::optional<std::string> partitionSearchRefusal(const DriveTreeNode& selected,
                                                  const DriveInventory& inventory);

// "Found %d more partitions in selected Disk ( Disk - %d )" / "No more partitions found in
// selected Disk ( Disk - %d )".
std::string partitionSearchMessage(int added, int diskNumber);
// The message for `disk`: an image is named by its file ("... selected Image ( Image -
// card.img )"), a device by its number.
std::string partitionSearchMessage(int added, const DiskEntry& disk);
// The variants for a selection that is not a disk: the last field is a text.
std::string partitionSearchMessage(int added, const std::string& kindText, const std::string& name);

}  // namespace pellorin
