#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A FAT card where a deleted photo lay in two pieces around a live file's cluster: two holes
# left by deleted files with a small live file between them, a TIFF written across both holes
# (mtools fills the first free clusters), then deleted. Its FAT entries are cleared, so only
# passing over the live cluster gives its bytes back. A second deleted TIFF lies in one piece
# after the others and must stay whole.
# Usage: fat_deleted_split.sh OUTDIR [fat32|fat16] [SECTORS_PER_CLUSTER]
source "$(dirname "$0")/lib.sh"
need mkfs.fat mcopy mdel python3
begin_image "$1"
FS="${2:-fat16}"
SPC="${3:-4}"
IMG="$OUT/image.img"
E="$OUT/expected"
CLUSTER=$(( SPC * 512 ))
truncate -s 40M "$IMG"
if [ "$FS" = fat32 ]; then BITS=32; else BITS=16; fi
mkfs.fat -F $BITS -s "$SPC" -n SPLITDEL -i 5eed0fa7 "$IMG" >/dev/null
M="$IMG"
# tiff FILE SEED BYTES: a little-endian TIFF header followed by deterministic bytes.
tiff() {
    python3 -c 'import random,sys; r=random.Random(int(sys.argv[2])); n=int(sys.argv[3]); open(sys.argv[1],"wb").write(b"II*\0\x08\0\0\0" + bytes(r.getrandbits(8) for _ in range(n - 8)))' "$1" "$2" "$3"
}
head -c $(( CLUSTER * 2 )) /dev/zero | tr '\0' 'a' > "$OUT/h1"
head -c $(( CLUSTER - 100 )) /dev/zero | tr '\0' 'L' > "$E/LIVE.TXT"
head -c $(( CLUSTER * 3 )) /dev/zero | tr '\0' 'b' > "$OUT/h2"
mcopy -i "$M" "$OUT/h1" ::H1.BIN
mcopy -i "$M" "$E/LIVE.TXT" ::LIVE.TXT
mcopy -i "$M" "$OUT/h2" ::H2.BIN
mdel -i "$M" ::H1.BIN ::H2.BIN
manifest_add live LIVE.TXT
# mtools resumes allocation at FAT32's next-free hint; "unknown" sends it back to the holes.
if [ "$FS" = fat32 ]; then
    printf '\xff\xff\xff\xff' | dd of="$IMG" bs=1 seek=$(( 512 + 492 )) conv=notrunc status=none
fi
tiff "$E/IMG_0001.TIF" 1 $(( CLUSTER * 4 + 321 ))
mcopy -i "$M" "$E/IMG_0001.TIF" ::IMG_0001.TIF
tiff "$E/IMG_0002.TIF" 2 $(( CLUSTER * 3 + 17 ))
mcopy -i "$M" "$E/IMG_0002.TIF" ::IMG_0002.TIF
mdel -i "$M" ::IMG_0001.TIF ::IMG_0002.TIF
manifest_add deleted IMG_0001.TIF
manifest_add deleted IMG_0002.TIF
rm -f "$OUT/h1" "$OUT/h2"
