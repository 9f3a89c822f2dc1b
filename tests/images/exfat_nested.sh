#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# An exFAT card with nested folders whose directory clusters lie next to each other, as a camera
# makes them: each folder is made before any file is written, so the next folder takes the very
# next cluster; then files in every folder, then a quick format (mkfs.exfat again). before.img
# is the card before the format, for The Sleuth Kit to list; image.img the formatted card.
# Usage: exfat_nested.sh OUTDIR
source "$(dirname "$0")/lib.sh"
need mkfs.exfat mount.exfat-fuse losetup sfdisk python3
begin_image "$1"
IMG="$OUT/image.img"
begin_exfat_card "$IMG" 48 0x0e5f0a7e NESTED

FOLDERS="DCIM DCIM/100CAMRA DCIM/101CAMRA MISC MISC/NOTES TRIP TRIP/DAY1 TRIP/DAY1/MORNING TRIP/DAY2"
for d in $FOLDERS; do mkdir "$MNT/$d"; sync; done
n=0
for d in $FOLDERS; do
    for i in 1 2 3 4 5 6; do
        n=$(( n + 1 ))
        rel="$d/F$(printf '%03d' "$n").BIN"
        mkdir -p "$(dirname "$OUT/expected/$rel")"
        python3 -c "import random,sys; r=random.Random($n); sys.stdout.buffer.write(bytes(r.getrandbits(8) for _ in range(3000 + 700 * $n)))" > "$OUT/expected/$rel"
        cp "$OUT/expected/$rel" "$MNT/$rel"
        manifest_add live "$rel"
    done
done
sync
umount "$MNT"
cp "$IMG" "$OUT/before.img"
# Quick format: a new boot region, FAT, bitmap, up-case table and empty root over the card.
mkfs.exfat -c 4096 -L NEWCARD "$LOOP" >/dev/null
