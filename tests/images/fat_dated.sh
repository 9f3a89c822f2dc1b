#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A FAT16 volume whose entries carry fixed times: mcopy -m keeps each source file's
# modification time, written as local time of TZ (UTC here, as the tests read it). A name
# with '|' and '%' in it tests the body file's escaping.
# Usage: fat_dated.sh OUTDIR
source "$(dirname "$0")/lib.sh"
need mkfs.fat mcopy mmd
export TZ=UTC
begin_image "$1"
IMG="$OUT/image.img"
mkfs.fat -F 16 -C -n DATED -i 0da7ed01 "$IMG" 16384 >/dev/null
mkdir -p "$OUT/expected/DCIM"
echo "first light" > "$OUT/expected/DCIM/IMG_0001.JPG"
touch -d "2019-12-31 23:58:10" "$OUT/expected/DCIM/IMG_0001.JPG"
echo "notes" > "$OUT/expected/50%OFF.TXT"
touch -d "2021-03-04 05:06:08" "$OUT/expected/50%OFF.TXT"
touch -d "2020-01-02 03:04:06" "$OUT/expected/DCIM"
mcopy -m -s -i "$IMG" "$OUT/expected/DCIM" ::
mcopy -m -i "$IMG" "$OUT/expected/50%OFF.TXT" ::
manifest_add live DCIM/IMG_0001.JPG
manifest_add live 50%OFF.TXT
