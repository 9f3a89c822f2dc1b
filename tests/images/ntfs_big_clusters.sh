#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# An NTFS volume of 2 MiB clusters (boot sector byte 0x0D = 0xF4, a negative power of two)
# filled through ntfs-3g: photos, a file of several clusters, a resident file, a deleted file.
# Usage: ntfs_big_clusters.sh OUTDIR
source "$(dirname "$0")/lib.sh"
need mkntfs ntfs-3g convert python3 fusermount
begin_image "$1"
IMG="$OUT/image.img"
MNT="$OUT/mnt"
E="$OUT/expected"
[ -e /dev/fuse ] || { echo "FUSE is not available (/dev/fuse missing)" >&2; exit 4; }
truncate -s 96M "$IMG"
mkntfs -F -Q -q -c 2097152 -L BIGCLUSTER "$IMG" >/dev/null 2>&1
[ "$(xxd -s 13 -l 1 -p "$IMG")" = f4 ] || { echo "mkntfs did not write 2 MiB clusters" >&2; exit 5; }
mkdir -p "$MNT"
cleanup() { mountpoint -q "$MNT" && fusermount -u "$MNT" 2>/dev/null || umount "$MNT" 2>/dev/null || true; }
trap cleanup EXIT
ntfs-3g "$IMG" "$MNT"
mkdir -p "$E/DCIM/100CAMRA" "$MNT/DCIM/100CAMRA"
for i in 1 2 3; do
    rel=$(printf 'DCIM/100CAMRA/IMG_%04d.JPG' "$i")
    make_jpeg "$E/$rel" $(( 900 + i )) 800 600
    cp "$E/$rel" "$MNT/$rel"
done
python3 -c 'import random,sys; open(sys.argv[1],"wb").write(random.Random(5).randbytes(5 * 1024 * 1024 + 777))' "$E/video.bin"
cp "$E/video.bin" "$MNT/video.bin"
echo "resident note" > "$E/note.txt"
cp "$E/note.txt" "$MNT/note.txt"
mkdir -p "$E/DCIM/100CAMRA"
make_jpeg "$E/DCIM/100CAMRA/IMG_0009.JPG" 909 640 480
cp "$E/DCIM/100CAMRA/IMG_0009.JPG" "$MNT/DCIM/100CAMRA/IMG_0009.JPG"
rm "$MNT/DCIM/100CAMRA/IMG_0009.JPG"
sync
fusermount -u "$MNT" 2>/dev/null || umount "$MNT"
for i in 1 2 3; do manifest_add live "$(printf 'DCIM/100CAMRA/IMG_%04d.JPG' "$i")"; done
manifest_add live video.bin
manifest_add live note.txt
manifest_add deleted DCIM/100CAMRA/IMG_0009.JPG
rmdir "$MNT"
