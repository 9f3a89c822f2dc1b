#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Imaging speed, side by side in one run:
#  1. a healthy 1 GiB image file read from the page cache: `pellorin image` against
#     `dd bs=1M conv=fdatasync` onto the disk (pellorin flushes the image before its map),
#     alternating, five rounds each, medians compared; then both into tmpfs (with the desktop program's
#     "Create Disk Image" dialog, pellorin-gui-image-bench, beside them), from the page cache
#     and from a loop device over the image read cold;
#  2. a card with bad areas served through FUSE (tests/support/failing_card_fuse.py): the
#     first pass of `pellorin image --no-scrape` against `ddrescue -n`, then full runs of both,
#     and whether the two mapfiles list the same areas.
# Usage: scripts/bench-imaging.sh [BUILD_DIR] (needs root, /dev/fuse, python3-fusepy, gddrescue)
set -euo pipefail
build=${1:-build}
pellorin=$(realpath "$build/cli/pellorin")
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d /var/tmp/pellorin-bench-imaging.XXXXXX)
mnt="$work/mnt"
server=
cleanup() {
    if [ -n "$server" ]; then
        umount "$mnt" 2>/dev/null || umount -l "$mnt" 2>/dev/null || true
        kill "$server" 2>/dev/null || true
    fi
    rm -rf "$work" "${shm:-}"
}
trap cleanup EXIT

seconds() { # command...: the wall time in seconds, after the last run's writes reached the disk
    local t0 t1
    sync
    t0=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    t1=$(date +%s.%N)
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }'
}
# The same, until the image is on the disk: both programs' writes flushed (pellorin flushes
# the image before each save of its map; dd and ddrescue leave it to the page cache).
durable() {
    local t0 t1
    sync
    t0=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    sync
    t1=$(date +%s.%N)
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }'
}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
best() { printf '%s\n' "$@" | sort -g | head -n 1; }
# "median Xs, best Ys" of two series and the share of the first in the second's speed.
versus() {  # versus NAME_A "A times..." NAME_B "B times..."
    local ma mb ba bb
    ma=$(median $2); mb=$(median $4); ba=$(best $2); bb=$(best $4)
    printf '%s median %ss best %ss, %s median %ss best %ss: %s%% of %s by medians, %s%% by bests' \
        "$1" "$ma" "$ba" "$3" "$mb" "$bb" \
        "$(awk -v a="$ma" -v b="$mb" 'BEGIN { printf "%.0f", 100 * a / b }')" "$1" \
        "$(awk -v a="$ba" -v b="$bb" 'BEGIN { printf "%.0f", 100 * a / b }')"
}
# Times the commands in the arrays named FIRST and SECOND with TIMER (seconds, durable,
# cold), in the order the round gives, so that neither always runs after the other's writes;
# sets t_first and t_second.
race() {  # race ROUND TIMER FIRST SECOND
    local -n one=$3 two=$4
    if [ $(($1 % 2)) -eq 1 ]; then
        t_first=$("$2" "${one[@]}"); t_second=$("$2" "${two[@]}")
    else
        t_second=$("$2" "${two[@]}"); t_first=$("$2" "${one[@]}")
    fi
}
mbps() { awk -v n="$1" -v t="$2" 'BEGIN { printf "%.0f", n / t / 1e6 }'; }

echo "load before: $(cat /proc/loadavg)"
echo "== healthy source: 1 GiB image file from the page cache"
head -c $((1 << 30)) /dev/urandom >"$work/healthy.img"
cat "$work/healthy.img" >/dev/null
size=$((1 << 30))
# Onto the disk, both until the image is durable: pellorin flushes the image before each
# save of its map, so dd is given conv=fdatasync (a plain dd leaves a gigabyte of dirty pages
# whose write-back then slows whatever runs next).
dd_times=(); p_times=()
for round in 1 2 3 4 5; do
    rm -f "$work/ddf.out" "$work/p.img" "$work/p.img.map"
    first=(dd if="$work/healthy.img" of="$work/ddf.out" bs=1M conv=fdatasync)
    second=("$pellorin" image -q "$work/healthy.img" "$work/p.img")
    race "$round" seconds first second
    t_dd=$t_first; t_p=$t_second
    cmp -s "$work/healthy.img" "$work/p.img" || echo "  round $round: the image differs!"
    rm -f "$work/p.img" "$work/p.img.map" "$work/ddf.out"
    dd_times+=("$t_dd"); p_times+=("$t_p")
    printf '  onto the disk, round %d: dd bs=1M conv=fdatasync %ss (%s MB/s), pellorin image %ss (%s MB/s)\n' \
        "$round" "$t_dd" "$(mbps "$size" "$t_dd")" "$t_p" "$(mbps "$size" "$t_p")"
done
echo "  onto the disk: $(versus dd "${dd_times[*]}" "pellorin image" "${p_times[*]}") (goal >= 95%)"
# The same copies into memory (tmpfs), where no write-back of an earlier run's image to a
# virtual disk can slow the next one: this compares reading the source, nothing else.
shm=$(mktemp -d /dev/shm/pellorin-bench-imaging.XXXXXX)
if [ "$(df --output=avail -B1 "$shm" | tail -1)" -gt $((3 * size)) ]; then
    gui_bench="$(dirname "$pellorin")/../app/pellorin-gui-image-bench"
    [ -x "$gui_bench" ] || gui_bench=""
    dd_times=(); p_times=(); g_times=()
    for round in 1 2 3 4 5 6 7; do
        first=(dd if="$work/healthy.img" of="$shm/dd.out" bs=1M)
        second=("$pellorin" image -q "$work/healthy.img" "$shm/p.img")
        race "$round" seconds first second
        t_dd=$t_first; t_p=$t_second
        cmp -s "$work/healthy.img" "$shm/p.img" || echo "  round $round: the image differs!"
        rm -f "$shm"/*
        dd_times+=("$t_dd"); p_times+=("$t_p")
        dialog=""
        if [ -n "$gui_bench" ]; then
            # The dialog's own time from Start to the end: Qt's start-up is not imaging.
            sync
            t_g=$(QT_QPA_PLATFORM=offscreen "$gui_bench" "$work/healthy.img" "$shm/g.img" 2>/dev/null |
                sed -n 's/^\([0-9.]*\) s:.*/\1/p')
            cmp -s "$work/healthy.img" "$shm/g.img" || echo "  round $round: the dialog's image differs!"
            rm -f "$shm"/*
            g_times+=("$t_g")
            dialog=$(printf ', dialog %ss (%s MB/s)' "$t_g" "$(mbps "$size" "$t_g")")
        fi
        printf '  into tmpfs, round %d: dd bs=1M %ss (%s MB/s), pellorin image %ss (%s MB/s)%s\n' \
            "$round" "$t_dd" "$(mbps "$size" "$t_dd")" "$t_p" "$(mbps "$size" "$t_p")" "$dialog"
    done
    echo "  into tmpfs: $(versus dd "${dd_times[*]}" "pellorin image" "${p_times[*]}") (goal >= 95%)"
    [ -z "$gui_bench" ] ||
        echo "  into tmpfs: $(versus dd "${dd_times[*]}" "the dialog" "${g_times[*]}") (goal >= 95%)"
    # And from a block device read cold: a read-only loop device over the image, every cache
    # dropped before each copy, so both read what the disk under it delivers.
    if loop=$(losetup -r -f --show "$work/healthy.img" 2>/dev/null); then
        dd_times=(); p_times=()
        for round in 1 2 3 4 5; do
            cold() { sync; echo 3 >/proc/sys/vm/drop_caches; seconds "$@"; }
            first=(dd if="$loop" of="$shm/dd.out" bs=1M)
            second=("$pellorin" image -q "$loop" "$shm/p.img")
            race "$round" cold first second
            t_dd=$t_first; t_p=$t_second
            cmp -s "$work/healthy.img" "$shm/p.img" || echo "  round $round: the image differs!"
            rm -f "$shm"/*
            dd_times+=("$t_dd"); p_times+=("$t_p")
            printf '  %s read cold into tmpfs, round %d: dd bs=1M %ss (%s MB/s), pellorin image %ss (%s MB/s)\n' \
                "$loop" "$round" "$t_dd" "$(mbps "$size" "$t_dd")" "$t_p" "$(mbps "$size" "$t_p")"
        done
        echo "  read cold: $(versus dd "${dd_times[*]}" "pellorin image" "${p_times[*]}") (goal >= 95%)"
        losetup -d "$loop"
    fi
fi
rm -rf "$shm"
rm -f "$work/healthy.img"

echo "== faulty source: 256 MiB through FUSE, bad areas failing every read that touches them"
head -c $((256 << 20)) /dev/urandom >"$work/card.raw"
mkdir -p "$mnt"
bad="1000:10 5000:1 20000:300 65530:10 100000:2000 300000:7 400000:1 450000:5000 500000:64"
# shellcheck disable=SC2086
/usr/bin/python3 "$here/tests/support/failing_card_fuse.py" "$work/card.raw" "$mnt" $bad \
    >"$work/fuse.log" 2>&1 &
server=$!
for _ in $(seq 100); do [ -e "$mnt/card.img" ] && break; sleep 0.05; done
echo "  bad sectors FIRST:COUNT: $bad"
blocks() { grep -v '^#' "$1" | tail -n +2; }
d_times=(); o_times=()
for round in 1 2 3 4 5; do
    rm -f "$work"/o.* "$work"/d.*
    first=(ddrescue -q -n "$mnt/card.img" "$work/d.img" "$work/d.map")
    second=("$pellorin" image -q --no-scrape "$mnt/card.img" "$work/o.img" --map "$work/o.map")
    race "$round" seconds first second
    t_d=$t_first; t_o=$t_second
    same=$(diff -q <(blocks "$work/d.map") <(blocks "$work/o.map") >/dev/null && echo same || echo DIFFERENT)
    d_times+=("$t_d"); o_times+=("$t_o")
    printf '  first pass, round %d: ddrescue -n %ss, pellorin image --no-scrape %ss, maps %s\n' \
        "$round" "$t_d" "$t_o" "$same"
done
echo "  first pass: $(versus "ddrescue -n" "${d_times[*]}" "pellorin image --no-scrape" "${o_times[*]}") (goal >= 100%)"
for round in 1 2 3 4; do
    rm -f "$work"/o.* "$work"/d.*
    first=(ddrescue -q -n "$mnt/card.img" "$work/d.img" "$work/d.map")
    second=("$pellorin" image -q --no-scrape "$mnt/card.img" "$work/o.img" --map "$work/o.map")
    race "$round" durable first second
    t_d=$t_first; t_o=$t_second
    printf '  first pass until the image is on disk, round %d: ddrescue -n + sync %ss, pellorin image --no-scrape %ss\n' \
        "$round" "$t_d" "$t_o"
done
rm -f "$work"/o.* "$work"/d.*
t_d=$(seconds ddrescue -q "$mnt/card.img" "$work/d.img" "$work/d.map")
t_o=$(seconds "$pellorin" image -q "$mnt/card.img" "$work/o.img" --map "$work/o.map")
same=$(diff -q <(blocks "$work/d.map") <(blocks "$work/o.map") >/dev/null && echo same || echo DIFFERENT)
printf '  whole run: ddrescue %ss, pellorin image %ss, maps %s\n' "$t_d" "$t_o" "$same"
echo "  bad areas (pellorin's map):"
grep -v '^#' "$work/o.map" | tail -n +2 | grep -v ' +$' | sed 's/^/    /'
echo "load after: $(cat /proc/loadavg)"
