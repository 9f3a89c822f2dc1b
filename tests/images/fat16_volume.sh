#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A FAT16 volume image without a partition table (a card read through its volume, or an image
# made of one), with two photos in DCIM/100CAMRA.
# Usage: fat16_volume.sh OUTDIR
source "$(dirname "$0")/lib.sh"
need mkfs.fat mcopy mmd convert
begin_image "$1"
IMG="$OUT/image.img"
mkfs.fat -F 16 -s 2 -n CARD16 -i 0f16f16f -C "$IMG" 16384 >/dev/null
mmd -i "$IMG" ::DCIM ::DCIM/100CAMRA
mkdir -p "$OUT/expected/DCIM/100CAMRA"
for i in 1 2; do
    rel="DCIM/100CAMRA/$(printf 'IMG_%04d.JPG' "$i")"
    make_jpeg "$OUT/expected/$rel" $(( 600 + i )) 320 240
    mcopy -i "$IMG" "$OUT/expected/$rel" "::$rel"
    manifest_add live "$rel"
done
