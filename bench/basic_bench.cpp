// SPDX-License-Identifier: GPL-3.0-or-later
// Basic Search over a 2 GiB FAT32 volume with 32 KiB clusters, and saving a 256 MiB file out
// of it, both from the page cache.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "bench_util.h"
#include "platform/file_error_log.h"
#include "save/save_engine.h"
#include "session/basic_search.h"
#include "session/session.h"

namespace {

using namespace pellorin;
namespace fs = std::filesystem;

// Builds the volume once per machine under the bench folder.
std::string benchVolume() {
    // The output folder comes from $PELLORIN_BENCH_DIR when it is set and non-empty, and from
    // /var/tmp otherwise; an empty variable counts as unset.
    const char* dir = std::getenv("PELLORIN_BENCH_DIR");
    const fs::path out = fs::path(dir && *dir ? dir : "/var/tmp") / "pellorin-bench-fat32-2g";
    // The build script runs only when the .done marker is absent from the output folder; otherwise
    // the image already there is reused as it stands.
    if (!fs::exists(out / ".done")) {
        // The script path is a compile-time string literal joined to the single-quoted output
        // folder; the script's standard output is discarded and its standard error is not.
        const std::string cmd = "bash '" PELLORIN_TEST_IMAGE_SCRIPTS "/make.sh' bench_fat32 '" +
                                out.string() + "' >/dev/null";
        // Any non-zero exit status becomes an empty string, which both benchmarks take as the
        // signal to skip.
        if (std::system(cmd.c_str()) != 0) return {};
    }
    const std::string image = (out / "image.img").string();
    // Reading the whole image once here keeps disk reads out of the timed loops, so the figures
    // measure work done from the page cache.
    bench::warmPageCache(image);
    return image;
}

// Overrides nothing, so jobs get JobReporter's own behaviour.
class Quiet : public JobReporter {};

// Keeps a session together with the reporter and decisions that makeJob takes, so one search can
// feed later saves on the same session.
struct Searched {
    // The error log writes to /dev/null, so runs leave no log file behind.
    Session session{nullptr, std::make_shared<FileErrorLog>("/dev/null")};
    Quiet reporter;
    NonInteractiveDecisions decisions;
    bool search(const std::string& image) {
        session.selection.drivePath = image;
        session.selection.fsKind = FsKind::Fat32;
        // The range is the whole image in 512-byte sectors: 2 GiB gives {0, 4194304}.
        session.selection.range = {0, fs::file_size(image) / 512};
        JobContext job = session.makeJob(reporter, decisions);
        auto r = runBasicSearch(session, job);
        // Success needs both an ok result and paramsFound; an ok result without parameters still
        // counts as a failed search.
        return r.ok() && r->paramsFound;
    }
};

void BM_BasicSearchFat32_2GiB(benchmark::State& state) {
    const std::string image = benchVolume();
    if (image.empty()) {
        state.SkipWithError("cannot build the benchmark volume");
        return;
    }
    // A fresh Searched on every iteration starts each search from an empty session, and its
    // construction is timed along with the search.
    for (auto _ : state) {
        Searched s;
        if (!s.search(image)) {
            state.SkipWithError("search failed");
            return;
        }
        // Reading nodes.size() keeps the search's result observable, so the work cannot be
        // optimised away.
        benchmark::DoNotOptimize(s.session.nodes.size());
    }
    // Throughput counts the full image size for each iteration, whatever the search actually read.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(image)));
}
BENCHMARK(BM_BasicSearchFat32_2GiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SaveLargeFile(benchmark::State& state) {
    const std::string image = benchVolume();
    // A single untimed search builds the tree that every save iteration selects from.
    Searched s;
    if (image.empty() || !s.search(image)) {
        state.SkipWithError("cannot search the benchmark volume");
        return;
    }
    // PELLORIN_BENCH_SAVE_DIR picks the destination's file system (e.g. /dev/shm to leave the
    // disk's write-back out of the figure).
    const char* saveDir = std::getenv("PELLORIN_BENCH_SAVE_DIR");
    // The destination falls back from PELLORIN_BENCH_SAVE_DIR to PELLORIN_BENCH_DIR to /var/tmp,
    // and an empty variable counts as unset at each step.
    const char* dir = saveDir && *saveDir ? saveDir : std::getenv("PELLORIN_BENCH_DIR");
    const fs::path dest = fs::path(dir && *dir ? dir : "/var/tmp") / "pellorin-bench-save";
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        // The previous copy is removed and the checks are reset with the timer paused, so only the
        // save itself is measured.
        state.PauseTiming();
        fs::remove_all(dest);
        // Clearing the root's check first keeps choices left over from the previous iteration out
        // of the selection before BIG is checked again.
        s.session.tree.setChecked(s.session.tree.ensureRootItem(), false);
        s.session.tree.setChecked(s.session.tree.findByPath("BIG"), true);
        state.ResumeTiming();
        JobContext job = s.session.makeJob(s.reporter, s.decisions);
        SaveOptions options;
        options.destination = dest.string();
        SaveJob save(s.session, job, options);
        auto r = save.run(selectionFromChecks(s.session.tree));
        // Exactly one saved file is required; any other count ends the benchmark with a skip, just
        // as an error does.
        if (!r.ok() || r->filesSaved != 1) {
            state.SkipWithError("save failed");
            return;
        }
        // Bytes are summed from what each save reports writing, not from the source file's size.
        bytes += r->bytesWritten;
    }
    // Removing the destination after the loop keeps the copy from lingering between runs.
    fs::remove_all(dest);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_SaveLargeFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
