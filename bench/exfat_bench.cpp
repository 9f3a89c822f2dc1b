// SPDX-License-Identifier: GPL-3.0-or-later
// exFAT over a 2 GiB volume from the page cache: the Basic Search (directory walk and the scan of
// the cluster heap for lost directories) and the Deep Search's entry-set scan, to set beside
// BM_DeepFatSectorScan.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "bench_util.h"
#include "deep/deep_exfat.h"
#include "deep/deep_scan.h"
#include "platform/file_error_log.h"
#include "platform/file_source.h"
#include "session/basic_search.h"
#include "session/session.h"
#include "support/decisions.h"

namespace pellorin {
namespace {

namespace fs = std::filesystem;

std::string exfatVolume() {
    const char* dir = std::getenv("PELLORIN_BENCH_DIR");
    const fs::path out = fs::path(dir && *dir ? dir : "/var/tmp") / "pellorin-bench-exfat-2g";
    // The bench_exfat build runs only when the .done marker is missing; otherwise the existing
    // image is reused.
    if (!fs::exists(out / ".done")) {
        const std::string cmd = "bash '" PELLORIN_TEST_IMAGE_SCRIPTS "/make.sh' bench_exfat '" +
                                out.string() + "' >/dev/null";
        // A failed build returns an empty string, which the benchmark turns into a skip.
        if (std::system(cmd.c_str()) != 0) return {};
    }
    const std::string image = (out / "image.img").string();
    // Warming the image keeps disk reads out of the timed search.
    bench::warmPageCache(image);
    return image;
}

void BM_BasicSearchExfat_2GiB(benchmark::State& state) {
    const std::string image = exfatVolume();
    if (image.empty()) {
        state.SkipWithError("cannot build the benchmark volume");
        return;
    }
    JobReporter quiet;
    NonInteractiveDecisions decisions;
    for (auto _ : state) {
        // A new session per iteration starts each search from nothing and logs to /dev/null.
        Session session{nullptr, std::make_shared<FileErrorLog>("/dev/null")};
        session.selection.drivePath = image;
        session.selection.fsKind = FsKind::Exfat;
        // The range is the whole image in 512-byte sectors.
        session.selection.range = {0, fs::file_size(image) / 512};
        JobContext job = session.makeJob(quiet, decisions);
        auto r = runBasicSearch(session, job);
        // An error, or a result with no volume parameters found, skips the benchmark.
        if (!r || !r->paramsFound) {
            state.SkipWithError("search failed");
            return;
        }
        benchmark::DoNotOptimize(session.nodes.size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(image)));
}
BENCHMARK(BM_BasicSearchExfat_2GiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DeepExfatSectorScan(benchmark::State& state) {
    const std::uint64_t size = 2048ull << 20;
    FileSourceOpener opener;
    // Uses the same random-2G.img scratch file as BM_DeepFatSectorScan, so both scans read
    // identical bytes.
    auto reader = bench::openWarmScratchImage(state, opener, "random-2G.img", size);
    if (!reader) return;
    JobReporter quiet;
    NonInteractiveDecisions decisions;
    JobContext job(quiet, decisions);
    for (auto _ : state) {
        // A fresh scanner per iteration keeps sets found in one pass from adding to the next.
        ExfatSectorScanner scanner;
        // scanDeepRange hands each chunk to the lambda along with its first sector number, and the
        // lambda passes both to the scanner; sets() is read only once the whole range is done.
        scanDeepRange(job, *reader, {0, reader->totalSectors()},
                      [&](ByteSpan chunk, std::uint64_t first) { scanner.examine(chunk, first); });
        benchmark::DoNotOptimize(scanner.sets().size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
// Fixed at three iterations, like the FAT scan over the same file.
BENCHMARK(BM_DeepExfatSectorScan)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace pellorin
