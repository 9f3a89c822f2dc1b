// SPDX-License-Identifier: GPL-3.0-or-later
// Sequential chunk reads through the engine contract, and the file-type lookup.

#include <benchmark/benchmark.h>

#include <vector>

#include "bench_util.h"
#include "disk/sector_access.h"
#include "platform/file_source.h"
#include "results/file_types.h"

namespace pellorin {
namespace {

void BM_SequentialChunkReads(benchmark::State& state) {
    const std::uint64_t size = 512ull << 20;
    // A 512 MiB random scratch file, read once beforehand so the loop measures reads from the page
    // cache.
    std::string path = bench::scratchImage("random-512M.img", size);
    bench::warmPageCache(path);
    FileSourceOpener opener;
    // Declared before the reader so it outlives the reader that is given its address.
    SectorAccessState access;
    auto reader = SectorReader::open(opener, path, &access);
    if (!reader) {
        state.SkipWithError(reader.error().message.c_str());
        return;
    }
    std::vector<std::uint8_t> chunk(kChunkBytes);
    for (auto _ : state) {
        // Each iteration walks the whole image in steps of kChunkSectors sectors, reusing one
        // buffer.
        for (std::uint64_t s = 0; s < reader->totalSectors(); s += kChunkSectors) {
            auto n = reader->read(s, chunk);
            benchmark::DoNotOptimize(n);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_SequentialChunkReads)->Unit(benchmark::kMillisecond);

void BM_DescribeFileType(benchmark::State& state) {
    const char* names[] = {"IMG_0001.JPG", "movie.mp4", "notes.txt",   "archive.tar.gz",
                           "README",       "main.c",    "unknown.xyz", "people.contact"};
    std::size_t i = 0;
    for (auto _ : state) {
        // i++ & 7 cycles through the eight names using only the low three bits of i, so each name
        // comes up once in every eight iterations.
        const char* n = names[i++ & 7];
        // The extension is computed afresh each time, so its cost is counted along with the
        // lookup.
        benchmark::DoNotOptimize(describeFileType(n, fileExtension(n)));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_DescribeFileType);

}  // namespace
}  // namespace pellorin
