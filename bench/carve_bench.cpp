// SPDX-License-Identifier: GPL-3.0-or-later
// The carving engine: the per-sector signature test alone, and a whole pass over a 512 MiB
// image read through the read-ahead thread, with the output discarded or written to disk.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "bench_util.h"
#include "carve/carve_engine.h"
#include "carve/signature_file.h"
#include "carve/signature_matcher.h"
#include "carve/walk/structure_walker.h"
#include "platform/file_source.h"
#include "platform/output_file.h"

namespace pellorin {
namespace {

namespace fs = std::filesystem;

// Inherits everything from NonInteractiveDecisions and adds nothing.
class QuietDecisions : public NonInteractiveDecisions {};

SignatureSet photoGeneral() {
    // Beside the executable, installed, or else the source tree's copy.
    auto folders = SignatureFiles::defaultFolders();
    // The signatures folder of the source tree is reached by going two levels up from the test
    // image scripts folder, and it is appended after the default folders.
    folders.push_back(fs::path(PELLORIN_TEST_IMAGE_SCRIPTS) / ".." / ".." / "data" / "signatures");
    SignatureFiles files(folders);
    auto loaded = files.LoadSignatureFile(kPhotoGeneralFile);
    // A file that is missing or fails to load yields an empty set, which each caller checks so
    // that it can skip instead of failing.
    if (!loaded) return {};
    return loaded->set;
}

void BM_SignatureTestPerSector(benchmark::State& state) {
    const SignatureSet set = photoGeneral();
    if (set.empty()) {
        state.SkipWithError("Photo signature file not found beside the benchmark or installed");
        return;
    }
    SignatureMatcher matcher(set);
    // The buffer holds one chunk plus 4096 extra bytes, but match is tried only at the first
    // kChunkSectors sector offsets, so the extra bytes only lie past the last tested offset.
    std::vector<std::uint8_t> chunk(kChunkBytes + 4096);
    std::uint64_t x = 12345;
    // The xorshift64 steps (13, 7, 17) fill the buffer 8 bytes at a time from a fixed seed, so
    // every run tests the same bytes.
    for (std::size_t i = 0; i + 8 <= chunk.size(); i += 8) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        std::memcpy(chunk.data() + i, &x, 8);
    }
    for (auto _ : state) {
        int hits = 0;
        // A non-negative return from match counts as a hit; the count only keeps the calls from
        // being optimised away.
        for (std::size_t k = 0; k < kChunkSectors; ++k)
            hits += matcher.match(chunk.data(), chunk.size(), k * kSectorSize) >= 0;
        benchmark::DoNotOptimize(hits);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunkBytes));
}
BENCHMARK(BM_SignatureTestPerSector);

// The JPEG walker over one chunk of entropy-coded data (0xFF stuffed, restart markers), the
// byte-by-byte part of ending photos by their structure.
void BM_JpegWalkerPerChunk(benchmark::State& state) {
    // The header is built once, outside the timed loop, so every iteration feeds the same bytes
    // before the scan data.
    std::vector<std::uint8_t> head{0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43};
    head.resize(head.size() + 65, 1);
    for (std::uint8_t b : {0xFF, 0xC0, 0x00, 0x0B, 8, 0, 16, 0, 16, 1, 1, 0x11, 0})
        head.push_back(b);
    for (std::uint8_t b : {0xFF, 0xDA, 0x00, 0x08, 1, 1, 0, 0, 63, 0}) head.push_back(b);
    std::vector<std::uint8_t> scan;
    std::uint64_t x = 777;
    // Each 0xFF byte drawn is followed by a 0x00, and a two-byte marker pair is added whenever the
    // length lands on a multiple of 4096.
    while (scan.size() < kChunkBytes) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        const auto b = static_cast<std::uint8_t>(x);
        scan.push_back(b);
        if (b == 0xFF) scan.push_back(0x00);
        if (scan.size() % 4096 == 0) scan.insert(scan.end(), {0xFF, 0xD0});
    }
    // The loop can overshoot by a few bytes, so resize trims the scan to exactly one chunk.
    scan.resize(kChunkBytes);
    for (auto _ : state) {
        // A new walker per iteration keeps state from earlier feeds from carrying over.
        auto walker = makeJpegWalker(UINT64_MAX);
        walker->feed(ByteSpan(head.data(), head.size()));
        // The same chunk is fed 16 times after the header, which matches the 16 × kChunkBytes
        // reported below.
        for (int i = 0; i < 16; ++i) walker->feed(ByteSpan(scan.data(), scan.size()));
        benchmark::DoNotOptimize(walker->verdict());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 16 * kChunkBytes));
}
BENCHMARK(BM_JpegWalkerPerChunk);

// Reports success for every folder and file operation and throws the written bytes away, so a pass
// measures the engine without output I/O; exists always answers false and freeBytes gives no
// figure.
class DiscardOutput : public CarvedOutputFactory {
  public:
    Status makeFolder(const fs::path&) override { return {}; }
    Status useDestination(const fs::path&) override { return {}; }
    bool exists(const fs::path&) override { return false; }
    Status remove(const fs::path&) override { return {}; }
    Status rename(const fs::path&, const fs::path&) override { return {}; }
    std::optional<std::uint64_t> freeBytes(const fs::path&) override { return std::nullopt; }
    Result<std::unique_ptr<CarvedOutput>> create(const fs::path&, CreateMode) override {
        struct Sink : CarvedOutput {
            Status write(ByteSpan b) override {
                // Passing the data pointer to DoNotOptimize keeps the write call from being
                // elided.
                benchmark::DoNotOptimize(b.data());
                return {};
            }
            Status close() override { return {}; }
        };
        return std::unique_ptr<CarvedOutput>(new Sink);
    }
};

// A 512 MiB image with a JPEG-like header every 4 MiB, so that nearly every byte is carved.
std::string carvingImage() {
    // The random content is reused from the scratch file, but the four header bytes are written
    // again on every call at each 4 MiB offset, which is 128 places in 512 MiB.
    std::string path = bench::scratchImage("carve-512M.img", 512ull << 20);
    // Opened without O_CREAT or O_TRUNC because scratchImage has already made the file at full
    // size; if the open fails, no headers are written.
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    const std::uint8_t header[] = {0xFF, 0xD8, 0xFF, 0xE1};
    for (std::uint64_t off = 0; fd >= 0 && off < (512ull << 20); off += 4ull << 20)
        benchmark::DoNotOptimize(::pwrite(fd, header, sizeof header, static_cast<off_t>(off)));
    if (fd >= 0) ::close(fd);
    // Warming happens after the header writes, so the timed passes read the updated bytes from the
    // cache.
    bench::warmPageCache(path);
    return path;
}

// Shared by both pass benchmarks, which differ only in their output factory and search root.
void runPass(benchmark::State& state, CarvedOutputFactory& output, const fs::path& root) {
    const SignatureSet set = photoGeneral();
    if (set.empty()) {
        state.SkipWithError("Photo signature file not found");
        return;
    }
    // The image is prepared once, before the timed loop.
    const std::string image = carvingImage();
    FileSourceOpener opener;
    JobReporter reporter;
    QuietDecisions decisions;
    std::uint64_t files = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The previous iteration's output is removed while the timer is paused.
        fs::remove_all(root);
        state.ResumeTiming();
        JobContext job(reporter, decisions);
        CarveTypeTable types;
        CarveSettings s;
        s.drivePath = image;
        // The range covers the whole 512 MiB image in sectors.
        s.range = {0, (512ull << 20) / kSectorSize};
        s.searchRoot = root;
        CarveEngine engine(s, opener, output, types);
        // Only the last iteration's file count is kept, and it is reported as the files counter.
        files = engine.CarvePass(job, set, CarvePassKind::General).filesFound;
    }
    state.counters["files"] = static_cast<double>(files);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (512ull << 20)));
}

void BM_CarvePassDiscardingOutput(benchmark::State& state) {
    DiscardOutput output;
    // DiscardOutput never touches the root, and remove_all on a path that does not exist removes
    // nothing.
    runPass(state, output, "/nonexistent");
}
BENCHMARK(BM_CarvePassDiscardingOutput)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CarvePassWritingFiles(benchmark::State& state) {
    // Writes real files under the bench folder, which is removed once the run ends.
    PosixOutputFactory output;
    const char* dir = std::getenv("PELLORIN_BENCH_DIR");
    fs::path root = fs::path(dir && *dir ? dir : "/var/tmp") / "pellorin-bench-carve-out";
    runPass(state, output, root);
    fs::remove_all(root);
}
BENCHMARK(BM_CarvePassWritingFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace pellorin
