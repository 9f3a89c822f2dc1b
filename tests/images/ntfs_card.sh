#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# An NTFS stick filled through ntfs-3g: folders three levels deep, photos of which a third are
# deleted, a deleted folder with its photos, a deleted folder whose parent record was reused by
# a file, a small file resident in its MFT record, an empty file, a fragmented file written
# into the holes of deleted files, and a file of so many runs that its $DATA moves into an
# extension record.
# Usage: ntfs_card.sh OUTDIR [volume|disk] [CLUSTER_BYTES]
#   volume: image.img is the NTFS volume itself; disk: an MBR disk with the volume at 1 MiB.
source "$(dirname "$0")/lib.sh"
need mkntfs ntfs-3g convert python3 fusermount
begin_image "$1"
LAYOUT="${2:-volume}"
CLUSTER="${3:-4096}"
IMG="$OUT/image.img"
VOL="$OUT/volume.tmp"
MNT="$OUT/mnt"
SIZE_MB=32
E="$OUT/expected"

[ -e /dev/fuse ] || { echo "FUSE is not available (/dev/fuse missing)" >&2; exit 4; }
truncate -s ${SIZE_MB}M "$VOL"
mkntfs -F -Q -q -c "$CLUSTER" -L PELLORINNTFS "$VOL" >/dev/null 2>&1
mkdir -p "$MNT"
cleanup() { mountpoint -q "$MNT" && fusermount -u "$MNT" 2>/dev/null || umount "$MNT" 2>/dev/null || true; }
trap cleanup EXIT
mount_vol() { ntfs-3g "$VOL" "$MNT"; }
unmount_vol() { sync; fusermount -u "$MNT" 2>/dev/null || umount "$MNT"; }

# rand_file OUT SEED BYTES: deterministic pseudo-random content.
rand_file() {
    python3 -c 'import random,sys; r=random.Random(int(sys.argv[2])); open(sys.argv[1],"wb").write(r.randbytes(int(sys.argv[3])))' "$1" "$2" "$3"
}
# put REL: copies expected/REL into the volume.
put() { mkdir -p "$MNT/$(dirname "$1")"; cp "$E/$1" "$MNT/$1"; }

mount_vol
# Created first so that its records are the first user records: after the remount below the
# allocator starts at the lowest free record again and hands Trip's record to a new file.
mkdir -p "$E/Trip/Day1"
make_jpeg "$E/Trip/Day1/BEACH.JPG" 500 700 500
put Trip/Day1/BEACH.JPG

mkdir -p "$E/DCIM/100CAMRA" "$E/DCIM/101CAMRA" "$E/Docs/Work/Projects"
for i in $(seq 1 12); do
    name=$(printf 'IMG_%04d.JPG' "$i")
    make_jpeg "$E/DCIM/100CAMRA/$name" "$i" $(( 600 + i * 16 )) $(( 400 + i * 12 ))
    put "DCIM/100CAMRA/$name"
done
for i in $(seq 1 4); do
    name=$(printf 'DSC_%04d.JPG' "$i")
    make_jpeg "$E/DCIM/101CAMRA/$name" $(( 100 + i )) 640 480
    put "DCIM/101CAMRA/$name"
done
echo "Plans for the weekend, three folders down." > "$E/Docs/Work/Projects/plan.txt"
put Docs/Work/Projects/plan.txt
rand_file "$E/Docs/Work/Projects/budget.bin" 7 150000
put Docs/Work/Projects/budget.bin
rand_file "$E/Docs/Work/report.bin" 8 70001
put Docs/Work/report.bin
printf 'Schöne Grüße – a name in Unicode\n' > "$E/Docs/Grüße.txt"
put "Docs/Grüße.txt"
# Small enough to stay resident in its MFT record.
echo "Card notes: keep the originals." > "$E/notes.txt"
put notes.txt
echo "Resident and deleted." > "$E/Docs/gone_small.txt"
put Docs/gone_small.txt
: > "$E/empty.dat"
put empty.dat

# Fragmentation: fill the volume with files and one pad file, then free every other file; a
# file written now can only go into those holes.
mkdir -p "$MNT/Filler" "$E/Frag" "$E/Runs"
for i in $(seq 10 49); do head -c $(( CLUSTER * 16 )) /dev/zero > "$MNT/Filler/m$i"; done
dd if=/dev/zero of="$MNT/pad.bin" bs=1M status=none 2>/dev/null || true
dd if=/dev/zero of="$MNT/pad.bin" bs="$CLUSTER" oflag=append conv=notrunc status=none 2>/dev/null || true
for i in $(seq 10 2 49); do rm "$MNT/Filler/m$i"; done
rand_file "$E/Frag/big.bin" 77 $(( CLUSTER * 16 * 17 + 1234 ))
put Frag/big.bin
rm "$MNT/pad.bin"
# Many runs: one data cluster after each hole of one cluster; ntfs-3g keeps the holes sparse,
# so every data cluster is a run of its own and the run list moves into an extension record.
python3 - "$E/Runs/many.bin" "$CLUSTER" <<'EOF2'
import random, sys
cl = int(sys.argv[2]); r = random.Random(91)
data = bytearray(cl * 2 * 260)
for i in range(260): data[(2 * i + 1) * cl:(2 * i + 2) * cl] = r.randbytes(cl)
open(sys.argv[1], "wb").write(bytes(data[:len(data) - 77]))
EOF2
python3 - "$E/Runs/many.bin" "$MNT/Runs/many.bin" "$CLUSTER" <<'EOF2'
import os, sys
src = open(sys.argv[1], "rb").read(); cl = int(sys.argv[3])
os.makedirs(os.path.dirname(sys.argv[2]), exist_ok=True)
with open(sys.argv[2], "wb") as f:
    for off in range(cl, len(src), 2 * cl):
        f.seek(off); f.write(src[off:off + cl])
    f.truncate(len(src))
EOF2

# Deletions: every third photo, the second camera folder with its photos, a resident file.
for i in 3 6 9 12; do rm "$MNT/DCIM/100CAMRA/$(printf 'IMG_%04d.JPG' "$i")"; done
rm -r "$MNT/DCIM/101CAMRA"
rm "$MNT/Docs/gone_small.txt"
rm -r "$MNT/Trip"
unmount_vol
# After a fresh mount the first free record is Trip's: the new file takes it, so Day1 is left
# as a deleted folder whose parent is now a file.
mount_vol
echo "written after the deletions" > "$E/after.txt"
put after.txt
unmount_vol

for i in $(seq 1 12); do
    name=$(printf 'IMG_%04d.JPG' "$i")
    if [ $(( i % 3 )) -eq 0 ]; then manifest_add deleted "DCIM/100CAMRA/$name"
    else manifest_add live "DCIM/100CAMRA/$name"; fi
done
for i in $(seq 1 4); do manifest_add deleted "DCIM/101CAMRA/$(printf 'DSC_%04d.JPG' "$i")"; done
manifest_add deleted Trip/Day1/BEACH.JPG
manifest_add live Docs/Work/Projects/plan.txt
manifest_add live Docs/Work/Projects/budget.bin
manifest_add live Docs/Work/report.bin
manifest_add live "Docs/Grüße.txt"
manifest_add live notes.txt
manifest_add deleted Docs/gone_small.txt
manifest_add live empty.dat
manifest_add live Frag/big.bin
manifest_add live Runs/many.bin
manifest_add live after.txt
# Filler/ holds the odd-numbered filler files; pad.bin was deleted (zeros, partly reused).

if [ "$LAYOUT" = disk ]; then
    need sfdisk
    PART_START=2048
    truncate -s $(( SIZE_MB + 2 ))M "$IMG"
    printf 'label: dos\nlabel-id: 0x0c0ffee1\nstart=%s, size=%s, type=7\n' "$PART_START" \
        $(( SIZE_MB * 2048 )) | sfdisk -q "$IMG"
    dd if="$VOL" of="$IMG" bs=512 seek=$PART_START conv=notrunc status=none
    rm -f "$VOL"
else
    mv "$VOL" "$IMG"
fi
rmdir "$MNT"
