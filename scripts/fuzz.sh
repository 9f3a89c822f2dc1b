#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz and runs each for a bounded time.
# Usage: fuzz.sh [SECONDS]   (default 60 for the recovery log, a third of that for the others)
# A finding fails the script; its input is left in build-fuzz/findings/ and belongs, once the
# fault is mended, under tests/log/regressions/ where the log tests replay it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
dir="$root/build-fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPELLORIN_BUILD_FUZZ=ON -DPELLORIN_BUILD_TESTS=OFF -DPELLORIN_BUILD_BENCH=OFF \
    -DPELLORIN_BUILD_GUI=OFF >/dev/null
ninja -C "$dir" fuzz_recovery_log fuzz_partition_table fuzz_ntfs_record fuzz_lznt1 fuzz_exfat_entry_set fuzz_structure_walkers

run_target() {
    local name="$1"; shift
    local corpus="$dir/corpus/$name" findings="$dir/findings/$name"
    mkdir -p "$corpus" "$findings"
    # Seeds: the committed sample logs and every earlier finding.
    for seeds in "$@"; do cp -n "$seeds"/* "$corpus"/ 2>/dev/null || true; done
    echo "fuzzing $name for ${seconds}s"
    ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$dir/fuzz/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len=65536 -artifact_prefix="$findings/" -print_final_stats=1 "$corpus"
}

run_target fuzz_recovery_log "$root/tests/log/seeds" "$root/tests/log/regressions"
# The medium parsers get a shorter turn: they are small and their seeds are empty.
seconds=$(( seconds / 3 > 5 ? seconds / 3 : 5 ))
run_target fuzz_partition_table
run_target fuzz_ntfs_record
run_target fuzz_lznt1
run_target fuzz_exfat_entry_set
run_target fuzz_structure_walkers "$root/tests/carve/walker_seeds"
