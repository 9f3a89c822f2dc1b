#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A camera card: MBR with one FAT32 partition at 1 MiB, DCIM/100CAMRA full of JPEG photos,
# a third of them deleted, and a second folder DCIM/101CAMRA deleted with its photos.
# Usage: sample_card.sh OUTDIR [fat32|fat16]
source "$(dirname "$0")/lib.sh"
need mkfs.fat mcopy mmd mdel mdeltree sfdisk convert
begin_image "$1"
FS="${2:-fat32}"
IMG="$OUT/image.img"
SIZE_MB=128
PART_START=2048
truncate -s ${SIZE_MB}M "$IMG"
if [ "$FS" = fat32 ]; then TYPE=c; else TYPE=6; fi
printf 'label: dos\nlabel-id: 0x0c0ffee0\nstart=%s, type=%s\n' "$PART_START" "$TYPE" | sfdisk -q "$IMG"
PART_SECTORS=$(( SIZE_MB * 2048 - PART_START ))
if [ "$FS" = fat32 ]; then
    mkfs.fat -F 32 -s 2 -n PELLORINCRD -i 0c0ffee0 --offset $PART_START "$IMG" $(( PART_SECTORS / 2 )) >/dev/null
else
    mkfs.fat -F 16 -s 8 -n PELLORINCRD -i 0c0ffee0 --offset $PART_START "$IMG" $(( PART_SECTORS / 2 )) >/dev/null
fi
M="$IMG@@$(( PART_START * 512 ))"

mkdir -p "$OUT/expected/DCIM/100CAMRA" "$OUT/expected/DCIM/101CAMRA"
mmd -i "$M" ::DCIM ::DCIM/100CAMRA ::DCIM/101CAMRA
for i in $(seq 1 18); do
    name=$(printf 'IMG_%04d.JPG' "$i")
    make_jpeg "$OUT/expected/DCIM/100CAMRA/$name" "$i" $(( 640 + i * 16 )) $(( 480 + i * 12 ))
    mcopy -i "$M" "$OUT/expected/DCIM/100CAMRA/$name" "::DCIM/100CAMRA/$name"
done
for i in $(seq 1 5); do
    name=$(printf 'DSC_%04d.JPG' "$i")
    make_jpeg "$OUT/expected/DCIM/101CAMRA/$name" $(( 100 + i )) 800 600
    mcopy -i "$M" "$OUT/expected/DCIM/101CAMRA/$name" "::DCIM/101CAMRA/$name"
done
echo "Holiday photos" > "$OUT/expected/README.TXT"
mcopy -i "$M" "$OUT/expected/README.TXT" ::README.TXT

# Delete every third photo, and the whole second folder.
for i in $(seq 1 18); do
    name=$(printf 'IMG_%04d.JPG' "$i")
    if [ $(( i % 3 )) -eq 0 ]; then
        mdel -i "$M" "::DCIM/100CAMRA/$name"
        manifest_add deleted "DCIM/100CAMRA/$name"
    else
        manifest_add live "DCIM/100CAMRA/$name"
    fi
done
mdeltree -i "$M" ::DCIM/101CAMRA
for i in $(seq 1 5); do manifest_add deleted "DCIM/101CAMRA/$(printf 'DSC_%04d.JPG' "$i")"; done
manifest_add live README.TXT
