#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# An NTFS volume as Windows leaves a compressed folder: ntfs-3g mounted with compression, a
# folder carrying the compressed attribute, and written into it files that compress well and
# badly, files whose units are mixed, a file of many units, a sparse compressed file, a file
# under one unit, a resident one and a deleted compressed file. Outside the compressed folder,
# a deleted file whose folder's record was reused by a new folder after the deletion.
# Usage: ntfs_compressed.sh OUTDIR
source "$(dirname "$0")/lib.sh"
need mkntfs ntfs-3g python3 fusermount
begin_image "$1"
IMG="$OUT/image.img"
MNT="$OUT/mnt"
E="$OUT/expected"
[ -e /dev/fuse ] || { echo "FUSE is not available (/dev/fuse missing)" >&2; exit 4; }
truncate -s 32M "$IMG"
mkntfs -F -Q -q -c 4096 -L COMPRESSED "$IMG" >/dev/null 2>&1
mkdir -p "$MNT"
cleanup() { mountpoint -q "$MNT" && fusermount -u "$MNT" 2>/dev/null || umount "$MNT" 2>/dev/null || true; }
trap cleanup EXIT
mount_vol() { ntfs-3g -o compression "$IMG" "$MNT"; }
unmount_vol() { sync; fusermount -u "$MNT" 2>/dev/null || umount "$MNT"; }
put() { mkdir -p "$MNT/$(dirname "$1")"; cp "$E/$1" "$MNT/$1"; }

mount_vol
# First, so that its records are the lowest user records: after the remount below the new
# folder takes Old's record, and lost.txt's parent reference no longer matches it.
mkdir -p "$E/Old"
python3 -c 'import sys; open(sys.argv[1],"w").write("kept in a folder that is gone\n" * 300)' "$E/Old/lost.txt"
put Old/lost.txt

mkdir -p "$MNT/Packed" "$E/Packed"
# FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_COMPRESSED: what is written into it is compressed.
python3 -c 'import os,sys; os.setxattr(sys.argv[1], "system.ntfs_attrib_be", (0x10 | 0x800).to_bytes(4, "big"))' "$MNT/Packed"
python3 - "$E/Packed" <<'EOF2'
import os, random, sys
d = sys.argv[1]
r = random.Random(19)
text = b"".join(b"line %06d of a log file that compresses well\n" % i for i in range(5000))
noise = lambda n: r.randbytes(n)
files = {
    "text.log": text[:200000],                              # every unit compressed
    "noise.bin": noise(150000),                             # every unit stored as it is
    "mixed.bin": b"".join(text[i * 65536:(i + 1) * 65536] if i % 2 == 0 else noise(65536)
                          for i in range(5)) + text[:1234],  # compressed and stored units
    "one_unit.txt": text[:65536],                           # exactly one unit
    "small.txt": text[:5000],                               # under one unit
    "tiny.txt": b"resident in its record\n",
    "gone.log": text[1000:90000],                           # deleted below
}
big = bytearray()
for i in range(24):                                         # many units, mixed
    big += text[(i * 7919) % 100000:][:40000] + noise(25536)
files["big.bin"] = bytes(big)
for name, data in files.items():
    open(os.path.join(d, name), "wb").write(data)
EOF2
for f in text.log noise.bin mixed.bin one_unit.txt small.txt tiny.txt gone.log big.bin; do put "Packed/$f"; done
# Sparse and compressed: data at the start, a hole of several units, data again, a hole to the end.
python3 - "$E/Packed/sparse.bin" "$MNT/Packed/sparse.bin" <<'EOF2'
import sys
part = b"".join(b"sparse part %05d\n" % i for i in range(3000))
size = 1 << 20
data = bytearray(size)
data[0:len(part)] = part
data[600000:600000 + len(part)] = part
open(sys.argv[1], "wb").write(bytes(data))
with open(sys.argv[2], "wb") as f:
    f.write(part)
    f.seek(600000)
    f.write(part)
    f.truncate(size)
EOF2
# The recycle bin as Windows keeps it: "$R" files with their "$I" records, version 2
# (Windows 10) and version 1 (Vista to 8.1).
BIN='$RECYCLE.BIN/S-1-5-21-19-1001'
mkdir -p "$E/$BIN" "$MNT/$BIN"
python3 - "$E/$BIN" "$MNT/$BIN" <<'EOF2'
import random, struct, sys
r = random.Random(42)
for rid, path, version in (("XK4Q2A.JPG", "C:\\Holiday\\IMG_0042.JPG", 2),
                           ("B7Z1.txt", "D:\\Notes\\old plan.txt", 1)):
    data = r.randbytes(30000)
    name = path.encode("utf-16-le")
    if version == 2:
        info = struct.pack("<QQQI", 2, len(data), 0x01D9000000000000, len(path) + 1) + name + b"\0\0"
    else:
        info = struct.pack("<QQQ", 1, len(data), 0x01D9000000000000) + (name + b"\0" * 520)[:520]
    for folder in sys.argv[1:]:
        open(folder + "/$R" + rid, "wb").write(data)
        open(folder + "/$I" + rid, "wb").write(info)
EOF2
rm "$MNT/Packed/gone.log"
rm -r "$MNT/Old"
unmount_vol
mount_vol
mkdir "$MNT/New"
unmount_vol

for f in text.log noise.bin mixed.bin one_unit.txt small.txt tiny.txt big.bin sparse.bin; do
    manifest_add live "Packed/$f"
done
manifest_add deleted Packed/gone.log
manifest_add live '$RECYCLE.BIN/S-1-5-21-19-1001/$RXK4Q2A.JPG'
manifest_add live '$RECYCLE.BIN/S-1-5-21-19-1001/$RB7Z1.txt'
manifest_add deleted Old/lost.txt
rmdir "$MNT"
