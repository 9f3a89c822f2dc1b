#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A small camera card for damaged-medium tests: MBR with one FAT32 partition at 1 MiB holding
# six JPEG photos in DCIM/100CAMRA, written one after the other (contiguous, none deleted).
# Usage: six_photos.sh OUTDIR
source "$(dirname "$0")/lib.sh"
need mkfs.fat mcopy mmd sfdisk convert
begin_image "$1"
IMG="$OUT/image.img"
SIZE_MB=40
PART_START=2048
truncate -s ${SIZE_MB}M "$IMG"
printf 'label: dos\nlabel-id: 0x5e1f0070\nstart=%s, type=c\n' "$PART_START" | sfdisk -q "$IMG"
PART_SECTORS=$(( SIZE_MB * 2048 - PART_START ))
mkfs.fat -F 32 -s 1 -n SIXPHOTOS -i 5e1f0070 --offset $PART_START "$IMG" $(( PART_SECTORS / 2 )) >/dev/null
M="$IMG@@$(( PART_START * 512 ))"
mkdir -p "$OUT/expected/DCIM/100CAMRA"
mmd -i "$M" ::DCIM ::DCIM/100CAMRA
for i in $(seq 1 6); do
    name=$(printf 'IMG_%04d.JPG' "$i")
    make_jpeg "$OUT/expected/DCIM/100CAMRA/$name" $(( 40 + i )) $(( 480 + i * 32 )) $(( 360 + i * 24 ))
    mcopy -i "$M" "$OUT/expected/DCIM/100CAMRA/$name" "::DCIM/100CAMRA/$name"
    manifest_add live "DCIM/100CAMRA/$name"
done
