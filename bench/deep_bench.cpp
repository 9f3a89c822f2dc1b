// SPDX-License-Identifier: GPL-3.0-or-later
// The Deep Search's sector scan over a 2 GiB image from the page cache, the inference of
// file systems from tens of thousands of directory clusters, and the exFAT search over a card
// filled with copies of one boot sector (one candidate volume per sector).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "bench_util.h"
#include "deep/deep_analysis.h"
#include "deep/deep_scan.h"
#include "disk/sector_access.h"
#include "platform/file_error_log.h"
#include "platform/file_source.h"
#include "session/deep_search.h"
#include "session/session.h"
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

// A file of `mib` MiB whose every sector is the boot sector of a small exFAT volume, made once
// under $PELLORIN_BENCH_DIR (default /var/tmp).
std::string exfatBootFlood(std::uint64_t mib) {
    const char* dir = std::getenv("PELLORIN_BENCH_DIR");
    const std::string path = std::string(dir && *dir ? dir : "/var/tmp") +
                             "/pellorin-bench-exfat-flood-" + std::to_string(mib) + "M.img";
    const std::uint64_t bytes = mib << 20;
    std::error_code ec;
    if (std::filesystem::file_size(path, ec) == bytes) return path;
    std::vector<std::uint8_t> boot(512);
    auto put32 = [&](std::size_t off, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) boot[off + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    boot[0] = 0xEB, boot[1] = 0x76, boot[2] = 0x90;
    std::copy_n("EXFAT   ", 8, boot.begin() + 3);
    put32(72, 64 + 8000);  // volume length (low half)
    put32(80, 24);         // FAT offset
    put32(84, 8);          // FAT length
    put32(88, 64);         // heap offset
    put32(92, 1000);       // clusters
    put32(96, 4);          // root cluster
    boot[105] = 1;         // revision 1.0
    boot[108] = 9, boot[109] = 3, boot[110] = 1;
    boot[510] = 0x55, boot[511] = 0xAA;
    std::vector<std::uint8_t> block(1 << 20);
    for (std::size_t off = 0; off < block.size(); off += 512)
        std::copy(boot.begin(), boot.end(), block.begin() + static_cast<std::ptrdiff_t>(off));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (std::uint64_t m = 0; m < mib; ++m)
        out.write(reinterpret_cast<const char*>(block.data()),
                  static_cast<std::streamsize>(block.size()));
    return out ? path : std::string();
}

void BM_DeepExfatBootFlood(benchmark::State& state) {
    const std::string image = exfatBootFlood(static_cast<std::uint64_t>(state.range(0)));
    if (image.empty()) {
        state.SkipWithError("cannot write the flood image");
        return;
    }
    bench::warmPageCache(image);
    JobReporter quiet;
    NonInteractiveDecisions decisions;
    for (auto _ : state) {
        Session session{nullptr, std::make_shared<FileErrorLog>("/dev/null")};
        session.selection.drivePath = image;
        JobContext job = session.makeJob(quiet, decisions);
        auto r = runDeepSearch(session, job, FsKind::Exfat);
        if (!r) {
            state.SkipWithError(r.error().message.c_str());
            return;
        }
        state.counters["boot_sectors"] = static_cast<double>(r->bootSectors);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (state.range(0) << 20)));
}
BENCHMARK(BM_DeepExfatBootFlood)->Arg(4)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pellorin
