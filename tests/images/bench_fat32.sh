#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A 2 GiB FAT32 volume (2100 MiB: FAT32 needs at least 65525 clusters) with 32 KiB clusters for
# the benchmarks: random bytes everywhere the file
# system does not write, a few photo folders, and one 256 MiB file for the save rate.
# Usage: bench_fat32.sh OUTDIR
source "$(dirname "$0")/lib.sh"
need mkfs.fat mcopy mmd
begin_image "$1"
IMG="$OUT/image.img"
head -c $(( 2100 * 1024 * 1024 )) /dev/urandom > "$IMG"
mkfs.fat -F 32 -s 64 -n BENCH "$IMG" >/dev/null
mmd -i "$IMG" ::DCIM ::DCIM/100CAMRA ::DCIM/101CAMRA ::BIG
for i in $(seq 1 40); do
    head -c $(( 200000 + i * 1000 )) /dev/urandom > "$OUT/p.jpg"
    mcopy -i "$IMG" "$OUT/p.jpg" "::DCIM/10$(( i % 2 ))CAMRA/P$i.JPG"
done
rm -f "$OUT/p.jpg"
head -c $(( 256 * 1024 * 1024 )) /dev/urandom > "$OUT/expected/BIG.BIN"
mcopy -i "$IMG" "$OUT/expected/BIG.BIN" ::BIG/BIG.BIN
manifest_add live BIG.BIN
rm -f "$OUT/expected/BIG.BIN"
