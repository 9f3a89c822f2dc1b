#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# An exFAT card whose photo folder outgrew its first cluster: the folder takes its next cluster
# when it fills, past the data written so far, so its chain runs through the FAT. Names of
# three and five entries mix, so some entry sets are cut at a cluster's end and go on in the
# next one. A subfolder made halfway, a second folder written after the first, a few files
# deleted at the end, then a quick format (mkfs.exfat again). before.img is the card before
# the format, for The Sleuth Kit to list; image.img the formatted card.
# Usage: exfat_long_folder.sh OUTDIR
source "$(dirname "$0")/lib.sh"
need mkfs.exfat mount.exfat-fuse losetup sfdisk python3
begin_image "$1"
IMG="$OUT/image.img"
begin_exfat_card "$IMG" 48 0x10e6f01d LONGCARD

n=0
put() {  # put RELPATH: a deterministic file of its own size, into the card and expected/
    n=$(( n + 1 ))
    mkdir -p "$(dirname "$OUT/expected/$1")"
    python3 -c "import random,sys; r=random.Random($n); sys.stdout.buffer.write(r.randbytes(2500 + 911 * ($n % 17)))" > "$OUT/expected/$1"
    cp "$OUT/expected/$1" "$MNT/$1"
    sync
}
mkdir "$MNT/DCIM"; sync
mkdir "$MNT/DCIM/100CAMRA"; sync
for i in $(seq 1 70); do
    if [ $(( i % 2 )) -eq 0 ]; then name="$(printf 'Holiday_at_the_lake_%04d_edited.JPG' "$i")"
    else name="$(printf 'IMG_%04d.JPG' "$i")"; fi
    put "DCIM/100CAMRA/$name"
    if [ "$i" -eq 35 ]; then mkdir "$MNT/DCIM/100CAMRA/EDITS"; sync; fi
done
for i in 1 2 3; do put "DCIM/100CAMRA/EDITS/$(printf 'EDIT_%04d.JPG' "$i")"; done
mkdir "$MNT/DCIM/101CAMRA"; sync
for i in $(seq 1 12); do put "DCIM/101CAMRA/$(printf 'DSC_%04d.JPG' "$i")"; done
mkdir "$MNT/NOTES"; sync
for i in 1 2 3 4; do put "NOTES/$(printf 'Note_number_%02d_from_the_trip.TXT' "$i")"; done
# Deleted once everything is written: their clusters stay as they were.
for rel in DCIM/100CAMRA/IMG_0005.JPG DCIM/100CAMRA/Holiday_at_the_lake_0040_edited.JPG \
           DCIM/101CAMRA/DSC_0007.JPG; do
    rm "$MNT/$rel"
done
sync
( cd "$OUT/expected" && find . -type f | sed 's|^\./||' | sort ) | while read -r rel; do
    if [ -e "$MNT/$rel" ]; then manifest_add live "$rel"; else manifest_add deleted "$rel"; fi
done
umount "$MNT"
cp "$IMG" "$OUT/before.img"
# Quick format: a new boot region, FAT, bitmap, up-case table and empty root over the card.
mkfs.exfat -c 4096 -L NEWCARD "$LOOP" >/dev/null
