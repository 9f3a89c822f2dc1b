#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A disk with two FAT16 partitions whose partition table and boot sectors were zeroed. Both
# hold the same folder layout, so their directory cluster numbers are the same: only the
# file system each belongs to tells them apart. Each root directory also holds a text file of
# several clusters (FIRST.TXT, SECOND.TXT; not in the manifest, which lists the photos).
# Usage: deep_two_volumes.sh OUTDIR
source "$(dirname "$0")/lib.sh"
need mkfs.fat mcopy mmd sfdisk convert
begin_image "$1"
IMG="$OUT/image.img"
truncate -s 64M "$IMG"
printf 'label: dos\nstart=2048, size=61440, type=6\nstart=65536, size=65536, type=6\n' | sfdisk -q "$IMG"
n=0
for part in 2048:61440:4:FIRST 65536:65536:8:SECOND; do
    IFS=: read -r start size spc label <<< "$part"
    mkfs.fat -F 16 -s "$spc" -n "$label" --offset "$start" "$IMG" $(( size / 2 )) >/dev/null
    M="$IMG@@$(( start * 512 ))"
    mmd -i "$M" ::DCIM ::DCIM/100CAMRA
    mkdir -p "$OUT/expected/$label/100CAMRA"
    for i in 1 2; do
        n=$(( n + 1 ))
        rel="$label/100CAMRA/$(printf 'IMG_%04d.JPG' "$i")"
        make_jpeg "$OUT/expected/$rel" $(( 900 + n )) 640 480
        mcopy -i "$M" "$OUT/expected/$rel" "::DCIM/100CAMRA/$(basename "$rel")"
        manifest_add live "$rel"
    done
    seq "$spc" 3000 > "$OUT/expected/$label/$label.TXT"
    mcopy -i "$M" "$OUT/expected/$label/$label.TXT" "::$label.TXT"
    dd if=/dev/zero of="$IMG" bs=512 seek="$start" count=1 conv=notrunc status=none
done
dd if=/dev/zero of="$IMG" bs=512 count=1 conv=notrunc status=none
