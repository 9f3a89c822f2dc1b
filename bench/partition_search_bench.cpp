// SPDX-License-Identifier: GPL-3.0-or-later
// Search More Partitions over a 1 GiB image from the page cache: Advanced mode examines every
// sector, Standard mode only cylinder starts and 1 MiB boundaries.

#include <benchmark/benchmark.h>

#include "bench_util.h"
#include "disk/partition_search.h"
#include "platform/file_source.h"

namespace pellorin {
namespace {

// Overrides nothing of JobReporter.
class NullReporter : public JobReporter {};

void searchImage(benchmark::State& state, PartitionSearchMode mode) {
    const std::uint64_t size = 1ull << 30;
    // 1 GiB of random bytes, made once and reused, then read into the page cache.
    const std::string path = bench::scratchImage("random-1G.img", size);
    bench::warmPageCache(path);
    FileSourceOpener opener;
    NullReporter reporter;
    NonInteractiveDecisions decisions;
    JobContext job(reporter, decisions);
    for (auto _ : state) {
        // Opening the reader is inside the timed loop, so each iteration's figure includes it.
        auto reader = SectorReader::open(opener, path);
        if (!reader) {
            state.SkipWithError(reader.error().message.c_str());
            return;
        }
        DiskEntry disk;
        disk.devicePath = path;
        disk.totalSectors = reader->totalSectors();
        // 255 heads × 63 sectors make a 16065-sector cylinder; for 1 GiB in 512-byte sectors
        // (2,097,152) that gives 130 cylinders, and the remainder is dropped.
        disk.heads = 255;
        disk.sectorsPerTrack = 63;
        disk.cylinders = disk.totalSectors / 16065;
        PartitionSearchOptions options;
        options.mode = mode;
        auto result = searchMorePartitions(job, *reader, disk, options);
        // Keeps the count of added partitions observable so the search is not optimised away.
        benchmark::DoNotOptimize(result.added);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void BM_PartitionSearchAdvanced1GiB(benchmark::State& state) {
    searchImage(state, PartitionSearchMode::Advanced);
}
BENCHMARK(BM_PartitionSearchAdvanced1GiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PartitionSearchStandard1GiB(benchmark::State& state) {
    searchImage(state, PartitionSearchMode::Standard);
}
BENCHMARK(BM_PartitionSearchStandard1GiB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace pellorin
