#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A 1.44 MB floppy image (mkfs.fat -F 12, media byte 0xF0, one sector per cluster) filled with
# mtools: files in the root and in a folder, one large enough that its chain runs past cluster
# 341 (12-bit entries straddling FAT sector boundaries), a deleted file, and a file hidden
# behind a volume-label attribute in a subfolder.
# Usage: fat12_floppy.sh OUTDIR
source "$(dirname "$0")/lib.sh"
need mkfs.fat mcopy mmd mdel mattrib convert python3
begin_image "$1"
IMG="$OUT/image.img"
mkfs.fat -F 12 -C -n FLOPPY -i 0c0ffee2 "$IMG" 1440 >/dev/null
M="$IMG"
mkdir -p "$OUT/expected/PHOTOS" "$OUT/expected/HIDE"
mmd -i "$M" ::PHOTOS ::HIDE
for i in 1 2 3; do
    make_jpeg "$OUT/expected/PHOTOS/PIC$i.JPG" $(( 400 + i )) 320 240
    mcopy -i "$M" "$OUT/expected/PHOTOS/PIC$i.JPG" "::PHOTOS/PIC$i.JPG"
done
head -c 300000 /dev/urandom > "$OUT/expected/BIG.BIN"
mcopy -i "$M" "$OUT/expected/BIG.BIN" ::BIG.BIN
echo "floppy notes" > "$OUT/expected/NOTES.TXT"
mcopy -i "$M" "$OUT/expected/NOTES.TXT" ::NOTES.TXT
head -c 5000 /dev/urandom > "$OUT/expected/HIDE/SECRET.DAT"
mcopy -i "$M" "$OUT/expected/HIDE/SECRET.DAT" ::HIDE/SECRET.DAT
mdel -i "$M" ::PHOTOS/PIC2.JPG
manifest_add live PHOTOS/PIC1.JPG
manifest_add deleted PHOTOS/PIC2.JPG
manifest_add live PHOTOS/PIC3.JPG
manifest_add live BIG.BIN
manifest_add live NOTES.TXT
manifest_add live HIDE/SECRET.DAT
# Turn SECRET.DAT's entry into a volume label that still owns its clusters (attribute 0x08).
python3 - "$IMG" <<'PY'
import sys
b = bytearray(open(sys.argv[1], 'rb').read())
i = b.find(b'SECRET  DAT')
assert i > 0 and i % 32 == 0, 'entry not found'
b[i + 11] = 0x08
open(sys.argv[1], 'wb').write(b)
PY
