// The Deep Search's sector scan over a 2 GiB image from the page cache, and the inference of
// file systems from tens of thousands of directory clusters.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "bench_util.h"
#include "deep/deep_analysis.h"
#include "deep/deep_scan.h"
#include "disk/sector_access.h"
#include "platform/file_source.h"
#include "support/decisions.h"

namespace pellorin {
namespace {

void BM_DeepFatSectorScan(benchmark::State& state) {
    const std::uint64_t size = 2048ull << 20;
    FileSourceOpener opener;
    auto reader = bench::openWarmScratchImage(state, opener, "random-2G.img", size);
    if (!reader) return;
    JobReporter quiet;
    NonInteractiveDecisions decisions;
    JobContext job(quiet, decisions);
    for (auto _ : state) {
        WorkingStores stores;
        runFatSectorScan(job, *reader, {0, reader->totalSectors()}, stores);
        benchmark::DoNotOptimize(stores.get(StoreId::DeepDir).rowCount());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_DeepFatSectorScan)->Unit(benchmark::kMillisecond)->Iterations(3);

// 50,000 directory rows in sector order: `grids` file systems sharing them, and a tenth of
// strays that pair with nothing (the rows the pair search keeps re-testing).
std::vector<DeepDirectory> syntheticDirs(int grids) {
    std::mt19937_64 rng(42);
    std::vector<DeepDirectory> dirs;
    const std::size_t total = 50000, strays = total / 10;
    for (std::size_t i = 0; i < total - strays; ++i) {
        const std::uint64_t g = i % static_cast<std::size_t>(grids);
        const std::uint32_t spc = 1u << (g % 8);
        DeepDirectory d;
        d.selfCluster = static_cast<std::uint32_t>(3 + i / static_cast<std::size_t>(grids));
        d.sector = 1'000'000 * (g + 1) + std::uint64_t{d.selfCluster} * spc;
        dirs.push_back(d);
    }
    for (std::size_t i = 0; i < strays; ++i) {
        DeepDirectory d;
        d.selfCluster = static_cast<std::uint32_t>(rng() % 1'000'000);
        d.sector = rng() % 100'000'000;
        dirs.push_back(d);
    }
    std::sort(dirs.begin(), dirs.end(), [](auto& a, auto& b) { return a.sector < b.sector; });
    return dirs;
}

void BM_DeepPhase2(benchmark::State& state) {
    const auto base = syntheticDirs(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto dirs = base;
        std::vector<DeepFileSystem> found;
        inferFileSystems(dirs, found, FsKind::Fat32);
        benchmark::DoNotOptimize(found.size());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * base.size()));
}
BENCHMARK(BM_DeepPhase2)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pellorin
