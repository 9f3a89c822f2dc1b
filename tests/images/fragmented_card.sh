#!/usr/bin/env bash
# A camera card (FAT16, 4 KiB clusters, no partition table) holding two photos split in two
# fragments, as a camera writes them into the holes deleted photos left: FRAG1.JPG fills a
# 48 KiB hole and continues after a small photo and a stretch of other data; FRAG2.JPG fills the
# rest of the second hole and continues after one cluster of other data. WHOLE.JPG is written
# in one piece. expected/ holds the photos, manifest.txt lists them (live).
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
make_jpeg "$E/WHOLE.JPG" 73 640 480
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
mcopy -i "$M" "$E/FRAG1.JPG" ::FRAG1.JPG
mcopy -i "$M" "$E/FRAG2.JPG" ::FRAG2.JPG
mcopy -i "$M" "$E/WHOLE.JPG" ::WHOLE.JPG
rm -f "$OUT/h1" "$OUT/h2" "$OUT/j1" "$OUT/j2" "$OUT/gap.jpg"
for f in FRAG1.JPG FRAG2.JPG WHOLE.JPG; do manifest_add live "$f"; done
