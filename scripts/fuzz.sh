#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the libFuzzer targets with clang in build-fuzz and runs each for a bounded time.
# Usage: fuzz.sh [SECONDS]   (default 60 for the recovery log, a quarter of that for each other
# target: about two and a half minutes in all)
# A finding fails the script; its input is left in build-fuzz/findings/ and belongs, once the
# fault is mended, under tests/log/regressions/ where the log tests replay it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
dir="$root/build-fuzz"
# As in build.sh: compiler cache paths relative to the checkout.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPELLORIN_BUILD_FUZZ=ON -DPELLORIN_BUILD_TESTS=OFF -DPELLORIN_BUILD_BENCH=OFF \
    -DPELLORIN_BUILD_GUI=OFF >/dev/null
targets=(fuzz_partition_table fuzz_ntfs_record fuzz_fat_volume fuzz_deep_sector fuzz_ntfs_index
         fuzz_signature_file fuzz_lznt1 fuzz_exfat_entry_set fuzz_structure_walkers
         fuzz_result_tree)
ninja -C "$dir" fuzz_recovery_log "${targets[@]}"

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
# The medium parsers and the signature-file parser get a shorter turn: they are small.
seconds=$(( seconds / 4 > 5 ? seconds / 4 : 5 ))
for name in "${targets[@]}"; do
    case "$name" in
        # The shipped definition files are the natural seeds of their parser.
        fuzz_signature_file) run_target "$name" "$root/data/signatures" ;;
        fuzz_structure_walkers) run_target "$name" "$root/tests/carve/walker_seeds" ;;
        # What the volume targets found makes the media the tree is built from.
        # A small camera volume, and what the volume targets found, make the media the tree is
        # built from.
        fuzz_result_tree)
            volume="$dir/seeds/result_tree"
            if [ ! -e "$volume/card.img" ]; then
                mkdir -p "$volume"
                mkfs.fat -C -n CARD "$volume/card.img" 64 >/dev/null
                printf 'photo' > "$volume/photo"
                export MTOOLS_SKIP_CHECK=1
                mmd -i "$volume/card.img" ::DCIM ::DCIM/100CAMRA
                mcopy -i "$volume/card.img" "$volume/photo" ::DCIM/100CAMRA/IMG_0001.JPG
                mcopy -i "$volume/card.img" "$volume/photo" ::DCIM/100CAMRA/IMG_0002.JPG
                mdel -i "$volume/card.img" ::DCIM/100CAMRA/IMG_0002.JPG
                rm "$volume/photo"
            fi
            run_target "$name" "$volume" "$dir/corpus/fuzz_fat_volume" ;;
        *) run_target "$name" ;;
    esac
done
