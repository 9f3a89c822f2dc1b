#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# An NTFS volume filled through ntfs-3g whose boot sector was then zeroed: the MFT, the index
# blocks and the backup boot sector in the volume's last sector remain.
# Usage: deep_ntfs_zeroed.sh OUTDIR
source "$(dirname "$0")/lib.sh"
need mkntfs ntfs-3g convert fusermount
begin_image "$1"
IMG="$OUT/image.img"
MNT="$OUT/mnt"
E="$OUT/expected"
[ -e /dev/fuse ] || { echo "FUSE is not available (/dev/fuse missing)" >&2; exit 4; }
truncate -s 24M "$IMG"
mkntfs -F -Q -q -c 4096 -L DEEPNTFS "$IMG" >/dev/null 2>&1
mkdir -p "$MNT"
cleanup() { mountpoint -q "$MNT" && fusermount -u "$MNT" 2>/dev/null || umount "$MNT" 2>/dev/null || true; }
trap cleanup EXIT
ntfs-3g "$IMG" "$MNT"
mkdir -p "$E/DCIM/100CAMRA" "$E/Holiday/Beach days" "$MNT/DCIM/100CAMRA" "$MNT/Holiday/Beach days"
for i in $(seq 1 6); do
    rel=$(printf 'DCIM/100CAMRA/IMG_%04d.JPG' "$i")
    make_jpeg "$E/$rel" $(( 700 + i )) 640 480
    cp "$E/$rel" "$MNT/$rel"
    manifest_add live "$rel"
done
for i in 1 2; do
    rel="Holiday/Beach days/Sunset number $i.jpg"
    make_jpeg "$E/$rel" $(( 800 + i )) 720 480
    cp "$E/$rel" "$MNT/$rel"
    manifest_add live "$rel"
done
echo "Resident text kept inside its record." > "$E/Holiday/note.txt"
cp "$E/Holiday/note.txt" "$MNT/Holiday/note.txt"
manifest_add live Holiday/note.txt
sync
fusermount -u "$MNT" 2>/dev/null || umount "$MNT"
rmdir "$MNT"
dd if=/dev/zero of="$IMG" bs=512 count=1 conv=notrunc status=none
