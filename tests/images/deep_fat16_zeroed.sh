#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A FAT16 volume (no partition table) whose boot sector and both FATs were overwritten with
# zeros: only the root directory area and the data area remain.
# Usage: deep_fat16_zeroed.sh OUTDIR
source "$(dirname "$0")/lib.sh"
need mkfs.fat mcopy mmd convert python3
begin_image "$1"
IMG="$OUT/image.img"
truncate -s 48M "$IMG"
mkfs.fat -F 16 -s 8 -n ZEROED16 -i 16160000 "$IMG" >/dev/null
M="$IMG"
mkdir -p "$OUT/expected/DCIM/100PHOTO" "$OUT/expected/DCIM/101PHOTO"
mmd -i "$M" ::DCIM ::DCIM/100PHOTO ::DCIM/101PHOTO
for i in $(seq 1 5); do
    rel=$(printf 'DCIM/100PHOTO/P%07d.JPG' "$i")
    make_jpeg "$OUT/expected/$rel" $(( 400 + i )) 640 480
    mcopy -i "$M" "$OUT/expected/$rel" "::$rel"
    manifest_add live "$rel"
done
for i in 1 2; do
    rel=$(printf 'DCIM/101PHOTO/P%07d.JPG' "$(( 10 + i ))")
    make_jpeg "$OUT/expected/$rel" $(( 500 + i )) 600 400
    mcopy -i "$M" "$OUT/expected/$rel" "::$rel"
    manifest_add live "$rel"
done
# Boot sector (sector 0) and the FATs: reserved sectors, then two copies of SPF sectors.
read -r RESERVED SPF < <(python3 -c 'import struct,sys; b=open(sys.argv[1],"rb").read(512); print(struct.unpack_from("<H",b,14)[0], struct.unpack_from("<H",b,22)[0])' "$IMG")
dd if=/dev/zero of="$IMG" bs=512 count=$(( RESERVED + 2 * SPF )) conv=notrunc status=none
printf '%s\t%s\n' "$RESERVED" "$SPF" > "$OUT/layout.txt"
