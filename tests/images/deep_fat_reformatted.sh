#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A FAT card that was full of folders and photos and then re-formatted (as a camera does): the
# new boot sector, empty FATs and an empty root directory, while the old directory clusters and
# the photos in them survive. A partition at 1 MiB on an MBR disk.
# Usage: deep_fat_reformatted.sh OUTDIR [fat32|fat16]
source "$(dirname "$0")/lib.sh"
need mkfs.fat mcopy mmd sfdisk convert
begin_image "$1"
FS="${2:-fat32}"
IMG="$OUT/image.img"
SIZE_MB=80
PART_START=2048
truncate -s ${SIZE_MB}M "$IMG"
if [ "$FS" = fat32 ]; then TYPE=c; else TYPE=6; fi
printf 'label: dos\nlabel-id: 0x0dee9ca4\nstart=%s, type=%s\n' "$PART_START" "$TYPE" | sfdisk -q "$IMG"
PART_KB=$(( (SIZE_MB * 2048 - PART_START) / 2 ))
format() {
    if [ "$FS" = fat32 ]; then
        mkfs.fat -F 32 -s 2 -n "$1" -i 0dee9ca4 --offset $PART_START "$IMG" $PART_KB >/dev/null
    else
        mkfs.fat -F 16 -s 4 -n "$1" -i 0dee9ca4 --offset $PART_START "$IMG" $PART_KB >/dev/null
    fi
}
format OLDCARD
M="$IMG@@$(( PART_START * 512 ))"

mkdir -p "$OUT/expected/DCIM/100CAMRA" "$OUT/expected/DCIM/101CAMRA" "$OUT/expected/Trips/Alps 2024"
mmd -i "$M" ::DCIM ::DCIM/100CAMRA ::DCIM/101CAMRA ::Trips "::Trips/Alps 2024"
for i in $(seq 1 8); do
    rel=$(printf 'DCIM/100CAMRA/IMG_%04d.JPG' "$i")
    make_jpeg "$OUT/expected/$rel" "$i" $(( 640 + i * 16 )) $(( 480 + i * 12 ))
    mcopy -i "$M" "$OUT/expected/$rel" "::$rel"
    manifest_add live "$rel"
done
for i in $(seq 1 4); do
    rel=$(printf 'DCIM/101CAMRA/DSC_%04d.JPG' "$i")
    make_jpeg "$OUT/expected/$rel" $(( 200 + i )) 800 600
    mcopy -i "$M" "$OUT/expected/$rel" "::$rel"
    manifest_add live "$rel"
done
for i in 1 2 3; do
    rel="Trips/Alps 2024/Summit view $i.jpg"
    make_jpeg "$OUT/expected/$rel" $(( 300 + i )) 720 540
    mcopy -i "$M" "$OUT/expected/$rel" "::$rel"
    manifest_add live "$rel"
done

# The re-format: same geometry, new boot sector, FATs and root directory.
format NEWCARD
