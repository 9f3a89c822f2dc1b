#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A disk with 4096-byte logical sectors (as USB-SATA bridges report them): a GPT counted in
# 4096-byte LBAs, primary and backup, with one FAT32 partition formatted with 4096 bytes per
# sector, holding a folder of files written by mtools. The GPT is written here (sfdisk of
# Debian 12 cannot address an image in 4096-byte sectors without a loop device).
# Usage: gpt_4k.sh OUTDIR
source "$(dirname "$0")/lib.sh"
need mkfs.fat mcopy mmd truncate dd python3
begin_image "$1"
IMG="$OUT/image.img"
PART="$OUT/part.tmp"
# 400 MiB disk; the partition at LBA 256 (1 MiB), 81920 LBAs (320 MiB): enough 4 KiB clusters
# for FAT32.
truncate -s 400M "$IMG"
python3 - "$IMG" <<'PY'
import struct, sys, zlib
path = sys.argv[1]
ss = 4096
with open(path, "r+b") as f:
    f.seek(0, 2)
    lbas = f.tell() // ss
    last = lbas - 1
    def guid(text):
        a, b, c, d, e = text.split("-")
        return (struct.pack("<IHH", int(a, 16), int(b, 16), int(c, 16)) + bytes.fromhex(d) +
                bytes.fromhex(e))
    basic = guid("ebd0a0a2-b9e5-4433-87c0-68b9b7b26599")
    entry = basic + guid("0b0a0d0c-0001-4002-8003-000400050006") + struct.pack(
        "<QQQ", 256, 256 + 81920 - 1, 0) + "CARD4K".encode("utf-16-le").ljust(72, b"\0")
    entries = entry.ljust(128 * 128, b"\0")
    entry_lbas = len(entries) // ss
    def header(my, alt, entries_lba):
        h = struct.pack("<8sIIIIQQQQ16sQIII", b"EFI PART", 0x10000, 92, 0, 0, my, alt,
                        1 + 1 + entry_lbas, last - 1 - entry_lbas,
                        guid("12345678-9abc-4def-8123-456789abcdef"), entries_lba, 128, 128,
                        zlib.crc32(entries))
        h = h[:16] + struct.pack("<I", zlib.crc32(h)) + h[20:]
        return h.ljust(ss, b"\0")
    mbr = bytearray(512)
    mbr[446:462] = struct.pack("<BBBBBBBBII", 0, 0, 2, 0, 0xEE, 0xFF, 0xFF, 0xFF, 1,
                               min(lbas - 1, 0xFFFFFFFF))
    mbr[510:512] = b"\x55\xaa"
    f.seek(0); f.write(mbr)
    f.seek(ss); f.write(header(1, last, 2))
    f.seek(2 * ss); f.write(entries)
    f.seek((last - entry_lbas) * ss); f.write(entries)
    f.seek(last * ss); f.write(header(last, 1, last - entry_lbas))
PY
truncate -s 320M "$PART"
mkfs.fat -F 32 -S 4096 -s 1 -n CARD4K -i 4c4b4c4b -h 256 "$PART" >/dev/null
mmd -i "$PART" ::DCIM ::DCIM/100CAMRA
mkdir -p "$OUT/expected/DCIM/100CAMRA"
for i in 1 2 3; do
    rel="DCIM/100CAMRA/$(printf 'IMG_%04d.JPG' "$i")"
    # Sizes that end inside a cluster and a sector, and one that spans many clusters.
    python3 -c "import random,sys; r=random.Random($i); sys.stdout.buffer.write(b'\xff\xd8\xff\xe1' + bytes(r.getrandbits(8) for _ in range($i * 70001)))" \
        > "$OUT/expected/$rel"
    mcopy -i "$PART" "$OUT/expected/$rel" "::$rel"
    manifest_add live "$rel"
done
dd if="$PART" of="$IMG" bs=1M seek=1 conv=notrunc,sparse status=none
rm -f "$PART"
