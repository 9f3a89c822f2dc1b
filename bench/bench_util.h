// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Shared set-up for the benchmarks: large scratch images made once per run.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>

#include "disk/sector_access.h"
#include "io/sector_source.h"

namespace pellorin::bench {

// A file of `bytes` pseudo-random bytes under $PELLORIN_BENCH_DIR (default /var/tmp), reused
// across runs when it already has the right size. Reading it twice puts it in the page cache.
std::string scratchImage(const std::string& name, std::uint64_t bytes);
// Reads a file once so later reads come from the page cache.
void warmPageCache(const std::string& path);
// A reader of a scratch image of `bytes` from the page cache; nothing (and the benchmark
// skipped with the reason) when it cannot be opened.
std::optional<SectorReader> openWarmScratchImage(benchmark::State& state, SourceOpener& opener,
                                                 const std::string& name, std::uint64_t bytes);

}  // namespace pellorin::bench
