#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A FAT volume (no partition table) with the cases the FAT reader and the save engine must get
# right: deleted files in the root and in folders, a deleted folder under a live parent, a
# deleted folder tree, a fragmented live file, a long name that crosses a sector boundary, a
# deleted long name, a 0-byte file, a file of exactly four clusters, and a long name that tests
# rewrite into hostile names.
# Usage: fat_cases.sh OUTDIR [fat32|fat16] [SECTORS_PER_CLUSTER] [SIZE_MB]
source "$(dirname "$0")/lib.sh"
need mkfs.fat mcopy mmd mdel mdeltree convert
begin_image "$1"
FS="${2:-fat32}"
SPC="${3:-1}"
SIZE_MB="${4:-64}"
IMG="$OUT/image.img"
truncate -s ${SIZE_MB}M "$IMG"
if [ "$FS" = fat32 ]; then BITS=32; else BITS=16; fi
mkfs.fat -F $BITS -s "$SPC" -n FATCASES -i 0badcafe "$IMG" >/dev/null
M="$IMG"
E="$OUT/expected"
CLUSTER=$(( SPC * 512 ))

# put STATE PATH: copy expected/PATH into the image and note it.
put() { mcopy -i "$M" "$E/$2" "::$2"; }

make_jpeg "$E/ROOTLIVE.JPG" 1 320 240;  put live ROOTLIVE.JPG; manifest_add live ROOTLIVE.JPG
make_jpeg "$E/ROOTDEL.JPG" 2 300 200;   put x ROOTDEL.JPG
: > "$E/EMPTY.DAT";                       put live EMPTY.DAT;    manifest_add live EMPTY.DAT
head -c $(( CLUSTER * 4 )) /dev/urandom > "$E/EXACT.BIN"; put live EXACT.BIN; manifest_add live EXACT.BIN

# A fragmented file: fill a hole left by a deleted file and continue after the next file.
mmd -i "$M" ::FRAG
mkdir -p "$E/FRAG"
head -c $(( CLUSTER * 2 )) /dev/urandom > "$OUT/a.bin"
mcopy -i "$M" "$OUT/a.bin" ::FRAG/A.BIN
make_jpeg "$E/FRAG/B.JPG" 3 200 150; put x FRAG/B.JPG; manifest_add live FRAG/B.JPG
mdel -i "$M" ::FRAG/A.BIN
rm -f "$OUT/a.bin"
# mtools resumes allocation at FAT32's next-free hint; "unknown" sends it back to the hole.
if [ "$FS" = fat32 ]; then
    printf '\xff\xff\xff\xff' | dd of="$IMG" bs=1 seek=$(( 512 + 492 )) conv=notrunc status=none
fi
head -c $(( CLUSTER * 7 + 100 )) /dev/urandom > "$E/FRAG/SPLIT.BIN"; put x FRAG/SPLIT.BIN
manifest_add live FRAG/SPLIT.BIN

# 13 short entries after "." and ".." leave one slot in the first sector: the next long name's
# first piece lies there and the rest in the second sector.
mmd -i "$M" ::LONGDIR
mkdir -p "$E/LONGDIR"
for i in $(seq 1 13); do
    printf 'file %s\n' "$i" > "$E/LONGDIR/F$i.TXT"; put x "LONGDIR/F$i.TXT"
done
LN="A long file name crossing sectors.jpg"
make_jpeg "$E/LONGDIR/$LN" 4 160 120; put x "LONGDIR/$LN"; manifest_add live "LONGDIR/$LN"
DL="Deleted long named holiday photo.jpg"
make_jpeg "$E/LONGDIR/$DL" 5 160 120; put x "LONGDIR/$DL"

# A deleted folder under a live one.
mmd -i "$M" ::KEEP ::KEEP/GONE
mkdir -p "$E/KEEP/GONE"
for i in 1 2; do make_jpeg "$E/KEEP/GONE/P$i.JPG" $(( 10 + i )) 200 160; put x "KEEP/GONE/P$i.JPG"; done

# A deleted tree: tests destroy the parent's cluster to orphan the child.
mmd -i "$M" ::ORPHANP ::ORPHANP/ORPHANC
mkdir -p "$E/ORPHANP/ORPHANC"
make_jpeg "$E/ORPHANP/ORPHANC/LOST.JPG" 20 220 160; put x ORPHANP/ORPHANC/LOST.JPG

# A long name that tests overwrite with hostile text.
mmd -i "$M" ::EVIL
mkdir -p "$E/EVIL"
echo "hostile" > "$E/EVIL/placeholder-hostile-name.txt"; put x "EVIL/placeholder-hostile-name.txt"

mdel -i "$M" ::ROOTDEL.JPG
manifest_add deleted ROOTDEL.JPG
mdel -i "$M" "::LONGDIR/$DL"
manifest_add deleted "LONGDIR/$DL"
mdeltree -i "$M" ::KEEP/GONE
manifest_add deleted KEEP/GONE/P1.JPG
manifest_add deleted KEEP/GONE/P2.JPG
mdeltree -i "$M" ::ORPHANP
manifest_add deleted ORPHANP/ORPHANC/LOST.JPG
