// SPDX-License-Identifier: GPL-3.0-or-later
// The input is a whole disk: the partition table reading, the dynamic-disk test and both
// partition searches run over it and must end without a fault whatever the bytes say.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "disk/partition_search.h"
#include "disk/partition_table.h"
#include "fuzz_source.h"

namespace {

using namespace pellorin;

using fuzz::BytesSource;

class Quiet : public JobReporter {};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SectorReader reader(std::make_unique<BytesSource>(data, size));
    // Claim a larger disk than the bytes hold, as a truncated image does.
    const std::uint64_t total = reader.totalSectors() + 100000;
    const PartitionTableResult table = readPartitionTable(reader, total);
    (void)isDynamicDiskLayout(reader, total);

    Quiet reporter;
    NonInteractiveDecisions decisions;
    JobContext job(reporter, decisions);
    for (auto mode : {PartitionSearchMode::Standard, PartitionSearchMode::Advanced}) {
        DiskEntry disk;
        disk.totalSectors = reader.totalSectors();
        disk.cylinders = size > 0 ? data[0] : 0;
        disk.heads = size > 1 ? data[1] : 0;
        disk.sectorsPerTrack = size > 2 ? data[2] : 0;
        disk.partitions = table.partitions;
        PartitionSearchOptions options;
        options.mode = mode;
        searchMorePartitions(job, reader, disk, options);
        if (disk.partitions.size() >
            static_cast<std::size_t>(kMaxDiskPartitions) + table.partitions.size())
            __builtin_trap();
    }
    VolumeEntry volume;
    volume.endSector = reader.totalSectors();
    searchVolumePartitions(job, reader, volume, {});
    return 0;
}
