#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A disk whose partition table and the partition's first boot sector were zeroed: an MBR disk
# with a FAT32 partition at sector 8192, sector 0 and sector 8192 overwritten with zeros. The
# backup boot sector (six sectors on) and the FATs remain.
# Usage: deep_disk_zeroed.sh OUTDIR
source "$(dirname "$0")/lib.sh"
need mkfs.fat mcopy mmd sfdisk convert
begin_image "$1"
IMG="$OUT/image.img"
PART_START=8192
truncate -s 72M "$IMG"
printf 'label: dos\nstart=%s, type=c\n' "$PART_START" | sfdisk -q "$IMG"
mkfs.fat -F 32 -s 1 -n LOSTPART -i 1057da7a --offset $PART_START "$IMG" $(( (72 * 2048 - PART_START) / 2 )) >/dev/null
M="$IMG@@$(( PART_START * 512 ))"
mkdir -p "$OUT/expected/Camera/Album"
mmd -i "$M" ::Camera ::Camera/Album
for i in 1 2 3; do
    rel=$(printf 'Camera/Album/PIC%05d.JPG' "$i")
    make_jpeg "$OUT/expected/$rel" $(( 600 + i )) 500 375
    mcopy -i "$M" "$OUT/expected/$rel" "::$rel"
    manifest_add live "$rel"
done
dd if=/dev/zero of="$IMG" bs=512 count=1 conv=notrunc status=none
dd if=/dev/zero of="$IMG" bs=512 seek=$PART_START count=1 conv=notrunc status=none
