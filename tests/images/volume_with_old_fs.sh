#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A volume image (no partition table: sector 0 is a FAT32 boot sector) whose data area still
# holds an older FAT16 file system at sector 32768, with photos in DCIM/100CAMRA: what a card
# re-formatted with a larger file system looks like when it is read through its volume.
# Usage: volume_with_old_fs.sh OUTDIR
source "$(dirname "$0")/lib.sh"
need mkfs.fat mcopy mmd convert
begin_image "$1"
IMG="$OUT/image.img"
OLD_START=32768
truncate -s 48M "$IMG"
mkfs.fat -F 16 -s 2 -n OLDCARD -i 0a1dfa16 --offset $OLD_START "$IMG" 8192 >/dev/null 2>&1
M="$IMG@@$(( OLD_START * 512 ))"
mmd -i "$M" ::DCIM ::DCIM/100CAMRA
mkdir -p "$OUT/expected/DCIM/100CAMRA"
for i in 1 2 3; do
    rel="DCIM/100CAMRA/$(printf 'IMG_%04d.JPG' "$i")"
    make_jpeg "$OUT/expected/$rel" $(( 700 + i )) 640 480
    mcopy -i "$M" "$OUT/expected/$rel" "::$rel"
    manifest_add live "$rel"
done
# The new file system writes its boot sectors, FATs and root cluster only: the old one, past
# them, stays as it was.
mkfs.fat -F 32 -s 1 -n NEWCARD -i 0b2e3f32 "$IMG" 49152 >/dev/null
