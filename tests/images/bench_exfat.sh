#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A 2 GiB exFAT volume (mkfs.exfat defaults: 32 KiB clusters) for the benchmarks: random bytes
# everywhere the file system does not write, and photo folders written through exfat-fuse.
# Usage: bench_exfat.sh OUTDIR
source "$(dirname "$0")/lib.sh"
need mkfs.exfat mount.exfat-fuse losetup
begin_image "$1"
IMG="$OUT/image.img"
head -c $(( 2048 * 1024 * 1024 )) /dev/urandom > "$IMG"
LOOP=$(losetup -f --show "$IMG")
MNT="$(mktemp -d)"
cleanup() { umount "$MNT" 2>/dev/null || true; losetup -d "$LOOP" 2>/dev/null || true; rmdir "$MNT" 2>/dev/null || true; }
trap cleanup EXIT
mkfs.exfat -L BENCH "$LOOP" >/dev/null
mount.exfat-fuse "$LOOP" "$MNT" 2>/dev/null
mkdir -p "$MNT/DCIM/100CAMRA" "$MNT/DCIM/101CAMRA"
for i in $(seq 1 40); do
    head -c $(( 200000 + i * 1000 )) /dev/urandom > "$MNT/DCIM/10$(( i % 2 ))CAMRA/P$i.JPG"
done
umount "$MNT"
