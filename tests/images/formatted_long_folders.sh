#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A quick-formatted FAT32 card with one-sector clusters whose photo folders hold so many long
# names that each folder spans several clusters, allocated between the photos' data as the
# folder filled: in DCIM/100DATA each photo's data was written before its entry, in
# DCIM/101ENTRY (filled afterwards) each entry before its data. After the format the FAT links
# none of them.
# expected/ holds the photos, manifest.txt lists them.
# Usage: formatted_long_folders.sh OUTDIR
source "$(dirname "$0")/lib.sh"
need mkfs.fat mcopy mmd convert
begin_image "$1"
IMG="$OUT/image.img"
truncate -s 64M "$IMG"
format_card() {
    mkfs.fat -F 32 -s 1 -n LONGDIRS -i 1c0ffee1 "$IMG" >/dev/null 2>&1
}
format_card
mmd -i "$IMG" ::DCIM ::DCIM/100DATA ::DCIM/101ENTRY
mkdir -p "$OUT/expected/DCIM/100DATA" "$OUT/expected/DCIM/101ENTRY"
: > "$OUT/empty"
for folder in 100DATA 101ENTRY; do
    for i in $(seq 1 24); do
        rel="DCIM/$folder/holiday photo number $i from the $folder camera.jpg"
        make_jpeg "$OUT/expected/$rel" "$i${#folder}" $(( 64 + i * 4 )) $(( 48 + i * 3 ))
        # An empty file first makes the entry before its data is allocated.
        if [ "$folder" = 101ENTRY ]; then mcopy -i "$IMG" "$OUT/empty" "::$rel"; fi
        mcopy -o -i "$IMG" "$OUT/expected/$rel" "::$rel"
        manifest_add deleted "$rel"
    done
done
rm -f "$OUT/empty"
format_card
