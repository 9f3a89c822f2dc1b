#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Disks with several partition layouts, each partition formatted by the real tools so its boot
# sector is genuine. Writes image.img and layout.txt ("fs<TAB>start<TAB>sectors" per partition
# the table reading or the search should list, in order).
# Usage: partition_layouts.sh OUTDIR mbr_extended|gpt|zeroed
source "$(dirname "$0")/lib.sh"
need mkfs.fat mkntfs sfdisk dd truncate
begin_image "$1"
LAYOUT="${2:-mbr_extended}"
IMG="$OUT/image.img"
: > "$OUT/layout.txt"

# fat START SECTORS BITS LABEL: a FAT file system in place.
fat() {
    mkfs.fat -F "$3" -s 1 -n "$4" -i 0c0ffee0 -h "$1" --offset "$1" "$IMG" $(( $2 / 2 )) >/dev/null 2>&1
}
# ntfs START SECTORS LABEL: mkntfs formats a scratch file that is then copied into place.
ntfs() {
    local tmp="$OUT/ntfs.tmp"
    rm -f "$tmp"
    truncate -s $(( $2 * 512 )) "$tmp"
    mkntfs -F -Q -q -s 512 -p "$1" -H 255 -S 63 -L "$3" "$tmp" >/dev/null 2>&1
    dd if="$tmp" of="$IMG" bs=512 seek="$1" conv=notrunc,sparse status=none
    rm -f "$tmp"
}
# Random bytes without a boot sector, for partitions that should be judged by type alone.
junk() { dd if=/dev/urandom of="$IMG" bs=512 seek="$1" count="$2" conv=notrunc status=none; }
expect() { printf '%s\t%s\t%s\n' "$1" "$2" "$3" >> "$OUT/layout.txt"; }

case "$LAYOUT" in
mbr_extended)
    # Primaries: FAT32 (0x0C), a type 0x07 entry whose boot sector says FAT32, a type 0x01
    # entry (passed over as a primary), and an extended partition with three logicals:
    # FAT16 (0x06), NTFS (0x07) and type 0x01 (listed as FAT16 inside the chain).
    truncate -s 256M "$IMG"
    sfdisk -q "$IMG" <<'TABLE'
label: dos
label-id: 0x1234abcd
start=2048, size=81920, type=c
start=83968, size=81920, type=7
start=165888, size=8192, type=1
start=174080, size=350208, type=5
start=176128, size=32768, type=6
start=210944, size=40960, type=7
start=253952, size=8192, type=1
TABLE
    fat 2048 81920 32 PRIMFAT32
    fat 83968 81920 32 TYPE7FAT32
    junk 165888 8
    fat 176128 32768 16 LOGFAT16
    ntfs 210944 40960 LOGNTFS
    junk 253952 8
    expect FAT32 2048 81920
    expect FAT32 83968 81920
    expect FAT16 176128 32768
    expect NTFS 210944 40960
    expect FAT16 253952 8192
    ;;
gpt)
    # A protective MBR, a Microsoft reserved partition (passed over), FAT32 and NTFS.
    truncate -s 128M "$IMG"
    sfdisk -q "$IMG" <<'TABLE'
label: gpt
label-id: 3C1A2E00-0000-4000-8000-00000000C0DE
start=2048, size=32768, type=E3C9E316-0B5C-4DB8-817D-F92DF00215AE
start=34816, size=81920, type=EBD0A0A2-B9E5-4433-87C0-68B9B7B26599
start=116736, size=40960, type=EBD0A0A2-B9E5-4433-87C0-68B9B7B26599
TABLE
    fat 34816 81920 32 GPTFAT32
    ntfs 116736 40960 GPTNTFS
    expect FAT32 34816 81920
    expect NTFS 116736 40960
    ;;
zeroed)
    # A card whose partition table was wiped: FAT32 at 1 MiB (as card formatters place it),
    # NTFS on another 1 MiB boundary, and FAT16 at the first sector of head 1 of cylinder 10
    # (as old partitioners placed it). Sector 0 is all zeros.
    truncate -s 128M "$IMG"
    sfdisk -q "$IMG" <<'TABLE'
label: dos
start=2048, size=81920, type=c
start=86016, size=61440, type=7
start=160713, size=32768, type=6
TABLE
    fat 2048 81920 32 ZFAT32
    ntfs 86016 61440 ZNTFS
    fat 160713 32768 16 ZFAT16
    dd if=/dev/zero of="$IMG" bs=512 count=1 conv=notrunc status=none
    expect FAT32 2048 81920
    expect NTFS 86016 61439
    expect FAT16 160713 32768
    ;;
ebr_three_entries)
    # Boot records as some tools and forensic images have them: the first extended boot record
    # holds three logical partitions (FAT16, FAT32, exFAT) and, in its fourth entry, the link to
    # a second record with two more (FAT16, FAT32). sfdisk writes only the primaries; the two
    # boot records are written by hand.
    need mkfs.exfat losetup python3
    truncate -s 256M "$IMG"
    sfdisk -q "$IMG" <<'TABLE'
label: dos
label-id: 0x1234abce
start=2048, size=81920, type=c
start=83968, size=440320, type=f
TABLE
    python3 - "$IMG" <<'PY'
import struct, sys
def ebr(path, at, entries):
    b = bytearray(512)
    for i, (t, start, count) in enumerate(entries):
        struct.pack_into('<B3xII', b, 446 + 16 * i + 4, t, start, count)
    b[510:512] = b'\x55\xaa'
    with open(path, 'r+b') as f:
        f.seek(at * 512); f.write(b)
ebr(sys.argv[1], 83968, [(0x06, 2048, 32768), (0x0C, 34816, 81920), (0x07, 116736, 40960),
                         (0x05, 159744, 120832)])
ebr(sys.argv[1], 243712, [(0x06, 2048, 32768), (0x0C, 36864, 81920)])
PY
    fat 2048 81920 32 PRIMFAT32
    fat 86016 32768 16 EBR1FAT16
    fat 118784 81920 32 EBR1FAT32
    loop=$(losetup -f --show -o $(( 200704 * 512 )) --sizelimit $(( 40960 * 512 )) "$IMG")
    mkfs.exfat -L EBR1EXFAT "$loop" >/dev/null; losetup -d "$loop"
    fat 245760 32768 16 EBR2FAT16
    fat 280576 81920 32 EBR2FAT32
    expect FAT32 2048 81920
    expect FAT16 86016 32768
    expect FAT32 118784 81920
    expect EXFAT 200704 40960
    expect FAT16 245760 32768
    expect FAT32 280576 81920
    ;;
*)
    echo "unknown layout: $LAYOUT" >&2
    exit 2
    ;;
esac
