#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A camera card (FAT16, 4 KiB clusters, no partition table) holding two photos split in two
# fragments, as a camera writes them into the holes deleted photos left: FRAG1.JPG fills a
# 48 KiB hole and continues after a small photo and a stretch of other data; FRAG2.JPG fills the
# rest of the second hole and continues after one cluster of other data. WHOLE.JPG is written
# in one piece and carries Exif (taken 2024-05-01 12:30:15 with a Canon EOS R6); the photos
# lie in DCIM/100CAMRA. "Holiday photo.jpg" (a long name) was deleted and its clusters are
# free. expected/ holds the photos, manifest.txt lists them.
# Usage: fragmented_card.sh OUTDIR
source "$(dirname "$0")/lib.sh"
need mkfs.fat mcopy mdel convert python3
begin_image "$1"
IMG="$OUT/image.img"
E="$OUT/expected"
CLUSTER=4096
truncate -s 32M "$IMG"
mkfs.fat -F 16 -s 8 -n FRAGCARD -i 5f7a0016 "$IMG" >/dev/null
M="$IMG"
# noise FILE SEED BYTES: deterministic bytes that are no picture.
noise() {
    python3 -c 'import random,sys; r=random.Random(int(sys.argv[2])); open(sys.argv[1],"wb").write(bytes(r.getrandbits(8) for _ in range(int(sys.argv[3]))))' "$1" "$2" "$3"
}
convert -seed 71 -size 1200x900 plasma:fractal -blur 0x1 -quality 90 -strip "$E/FRAG1.JPG"
convert -seed 72 -size 1400x1000 plasma:fractal -blur 0x1 -quality 90 -strip "$E/FRAG2.JPG"
make_jpeg "$OUT/whole.jpg" 73 640 480
# An Exif APP1 after SOI: IFD0 with Make and Model, an Exif IFD with DateTimeOriginal.
python3 - "$OUT/whole.jpg" "$E/WHOLE.JPG" <<'PY'
import struct, sys
src = open(sys.argv[1], "rb").read()
make, model, when = b"Canon\0", b"Canon EOS R6\0", b"2024:05:01 12:30:15\0"
ifd0_at, ifd0_n = 8, 3
exif_at = ifd0_at + 2 + ifd0_n * 12 + 4
data_at = exif_at + 2 + 12 + 4
make_at, model_at = data_at, data_at + len(make)
when_at = model_at + len(model)
t = b"II*\0" + struct.pack("<I", ifd0_at)
t += struct.pack("<H", ifd0_n)
t += struct.pack("<HHII", 0x010F, 2, len(make), make_at)
t += struct.pack("<HHII", 0x0110, 2, len(model), model_at)
t += struct.pack("<HHII", 0x8769, 4, 1, exif_at) + struct.pack("<I", 0)
t += struct.pack("<H", 1) + struct.pack("<HHII", 0x9003, 2, len(when), when_at) + struct.pack("<I", 0)
t += make + model + when
app1 = b"Exif\0\0" + t
open(sys.argv[2], "wb").write(src[:2] + b"\xff\xe1" + struct.pack(">H", len(app1) + 2) + app1 + src[2:])
PY
rm -f "$OUT/whole.jpg"
convert -seed 75 -size 500x400 plasma:fractal -quality 85 -strip "$OUT/holiday.jpg"
make_jpeg "$OUT/gap.jpg" 74 320 240
S1=$(stat -c %s "$E/FRAG1.JPG")
S2=$(stat -c %s "$E/FRAG2.JPG")
HOLE1=$(( 12 * CLUSTER ))
# The second hole takes the rest of FRAG1 and about half of FRAG2.
HOLE2=$(( (S1 - HOLE1 + CLUSTER - 1) / CLUSTER * CLUSTER + S2 / 2 / CLUSTER * CLUSTER ))
noise "$OUT/h1" 1 $HOLE1
noise "$OUT/h2" 2 $HOLE2
noise "$OUT/j1" 3 $(( 5 * CLUSTER + 300 ))
noise "$OUT/j2" 4 $CLUSTER
mcopy -i "$M" "$OUT/h1" ::H1.BIN
mcopy -i "$M" "$OUT/gap.jpg" ::GAP.JPG
mcopy -i "$M" "$OUT/j1" ::J1.BIN
mcopy -i "$M" "$OUT/h2" ::H2.BIN
mcopy -i "$M" "$OUT/j2" ::J2.BIN
mdel -i "$M" ::H1.BIN ::H2.BIN
mmd -i "$M" ::DCIM ::DCIM/100CAMRA
P=DCIM/100CAMRA
mkdir -p "$E/$P"
for f in FRAG1.JPG FRAG2.JPG WHOLE.JPG; do
    mv "$E/$f" "$E/$P/$f"
    mcopy -i "$M" "$E/$P/$f" "::$P/$f"
    manifest_add live "$P/$f"
done
cp "$OUT/holiday.jpg" "$E/$P/Holiday photo.jpg"
mcopy -i "$M" "$E/$P/Holiday photo.jpg" "::$P/Holiday photo.jpg"
mdel -i "$M" "::$P/Holiday photo.jpg"
manifest_add deleted "$P/Holiday photo.jpg"
rm -f "$OUT/h1" "$OUT/h2" "$OUT/j1" "$OUT/j2" "$OUT/gap.jpg" "$OUT/holiday.jpg"
