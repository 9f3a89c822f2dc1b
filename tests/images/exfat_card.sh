#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# An SDXC-style camera card: MBR with one exFAT partition at 1 MiB (mkfs.exfat), files written
# through exfat-fuse on a loop device. DCIM/100CAMRA holds photos, every third deleted;
# DCIM/101CAMRA is deleted whole; a folder and a photo with non-ASCII names and a 200-character
# name; a file fragmented along a FAT chain; a file whose valid data length is below its size
# (the stream extension patched, the set checksum fixed); a large contiguous video.
# Usage: exfat_card.sh OUTDIR [formatted]   (formatted: mkfs.exfat again over the filled card)
source "$(dirname "$0")/lib.sh"
need mkfs.exfat mount.exfat-fuse losetup sfdisk convert python3
begin_image "$1"
MODE="${2:-}"
IMG="$OUT/image.img"
begin_exfat_card "$IMG" 96 0x0c0ffee1 PELLORINCRD

put() {  # put RELPATH SOURCE: copy into the card and into expected/
    mkdir -p "$(dirname "$OUT/expected/$1")" "$(dirname "$MNT/$1")"
    cp "$2" "$OUT/expected/$1"
    cp "$2" "$MNT/$1"
}
TMP="$OUT/tmp"; mkdir -p "$TMP"
for i in $(seq 1 12); do
    make_jpeg "$TMP/p.jpg" "$i" $(( 640 + i * 16 )) $(( 480 + i * 12 ))
    put "DCIM/100CAMRA/$(printf 'IMG_%04d.JPG' "$i")" "$TMP/p.jpg"
done
for i in $(seq 1 4); do
    make_jpeg "$TMP/p.jpg" $(( 200 + i )) 800 600
    put "DCIM/101CAMRA/$(printf 'DSC_%04d.JPG' "$i")" "$TMP/p.jpg"
done
make_jpeg "$TMP/p.jpg" 301 700 500
put "Fotos_Ärger/Café_naïve_日本.jpg" "$TMP/p.jpg"
LONG="$(printf 'L%.0s' $(seq 1 196)).JPG"
make_jpeg "$TMP/p.jpg" 302 500 400
put "Fotos_Ärger/$LONG" "$TMP/p.jpg"
# Fragmentation: A, gap, C; the gap is freed and a larger D fills it and goes on after C.
head -c 20000 /dev/urandom > "$TMP/a"; put "FRAG/A.BIN" "$TMP/a"
head -c 12288 /dev/urandom > "$TMP/b"; cp "$TMP/b" "$MNT/FRAG/B.BIN"
head -c 8192 /dev/urandom > "$TMP/c"; put "FRAG/C.BIN" "$TMP/c"
rm "$MNT/FRAG/B.BIN"; sync
head -c 40000 /dev/urandom > "$TMP/d"; put "FRAG/D_FRAGMENTED.BIN" "$TMP/d"
head -c 3000000 /dev/urandom > "$TMP/v"; put "DCIM/100CAMRA/MVI_0001.MP4" "$TMP/v"
head -c 30000 /dev/urandom > "$TMP/vdl"; put "VDL_HALF.BIN" "$TMP/vdl"
echo "Holiday photos" > "$TMP/r"; put "README.TXT" "$TMP/r"
sync

# Deletions: every third photo, the whole second folder.
for i in $(seq 1 12); do
    name="DCIM/100CAMRA/$(printf 'IMG_%04d.JPG' "$i")"
    if [ $(( i % 3 )) -eq 0 ]; then rm "$MNT/$name"; manifest_add deleted "$name"
    else manifest_add live "$name"; fi
done
rm -r "$MNT/DCIM/101CAMRA"
for i in $(seq 1 4); do manifest_add deleted "DCIM/101CAMRA/$(printf 'DSC_%04d.JPG' "$i")"; done
for f in "Fotos_Ärger/Café_naïve_日本.jpg" "Fotos_Ärger/$LONG" FRAG/A.BIN FRAG/C.BIN \
         FRAG/D_FRAGMENTED.BIN DCIM/100CAMRA/MVI_0001.MP4 VDL_HALF.BIN README.TXT; do
    manifest_add live "$f"
done
umount "$MNT"
rm -rf "$TMP"

# Valid data length below the size: only the first 10000 bytes were written; the rest reads
# as zeros. Patch the stream extension and the set checksum in the root directory.
python3 - "$IMG" $(( PART_START * 512 )) VDL_HALF.BIN 10000 <<'PY'
import struct, sys
path, base, name, vdl = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
f = open(path, 'r+b')
f.seek(base); boot = f.read(512)
heap, root = struct.unpack_from('<I', boot, 88)[0], struct.unpack_from('<I', boot, 96)[0]
spc = 1 << boot[109]
f.seek(base + (heap + (root - 2) * spc) * 512); d = bytearray(f.read(spc * 512))
for off in range(0, len(d), 32):
    if d[off] != 0x85: continue
    n = d[off + 1]; ln = d[off + 32 + 3]
    nm = b''.join(d[off + 64 + 32 * k + 2: off + 64 + 32 * k + 32] for k in range(n - 1))
    if nm.decode('utf-16-le')[:ln] != name: continue
    struct.pack_into('<Q', d, off + 32 + 8, vdl)
    s = 0
    for i in range(32 * (n + 1)):
        if i in (2, 3): continue
        s = (((s & 1) << 15) + (s >> 1) + d[off + i]) & 0xFFFF
    struct.pack_into('<H', d, off + 2, s)
    f.seek(base + (heap + (root - 2) * spc) * 512 + off); f.write(d[off:off + 32 * (n + 1)])
    break
else:
    sys.exit('entry set not found: ' + name)
PY
python3 - "$OUT/expected/VDL_HALF.BIN" 10000 <<'PY'
import sys
p, vdl = sys.argv[1], int(sys.argv[2])
b = bytearray(open(p, 'rb').read()); b[vdl:] = bytes(len(b) - vdl); open(p, 'wb').write(b)
PY

if [ "$MODE" = formatted ]; then
    # Quick format: a new boot region, FAT, bitmap, up-case table and empty root over the card.
    mkfs.exfat -c 4096 -L NEWCARD "$LOOP" >/dev/null
fi
