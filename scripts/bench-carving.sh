#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Compares Photo Search with PhotoRec and foremost on a 2 GiB camera card full of JPEGs that
# was re-formatted, all read from the page cache, and with a plain copy of the image.
# Usage: scripts/bench-carving.sh [--card-only] [BUILD_DIR] (default build); --card-only makes
# the card and stops (scripts/bench-gui-carving.sh needs only the card). Work files go to
# $PELLORIN_BENCH_DIR (default /var/tmp/pellorin-bench); the card is made once and reused.
# Recovered files go to $PELLORIN_BENCH_OUT (default: a folder there; /dev/shm/... keeps a
# busy disk out of the figures). Each tool runs with the options a user would give it:
# PhotoRec in batch mode with its default (paranoid) checks and the picture types, foremost
# with the picture types it knows. $PELLORIN_PHOTO_ARGS adds options to 'pellorin photo'
# (for example "--fragments off" to measure without the fragment search).
set -euo pipefail
export LC_ALL=C MTOOLS_SKIP_CHECK=1
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
CARD_ONLY=0
if [ "${1:-}" = "--card-only" ]; then CARD_ONLY=1; shift; fi
BUILD="$(realpath -m "${1:-$ROOT/build}")"
PELLORIN="$BUILD/cli/pellorin"
WORK="$(realpath -m "${PELLORIN_BENCH_DIR:-/var/tmp/pellorin-bench}")"
CARD="$WORK/camera-card-2g.img"
[ "$CARD_ONLY" = 1 ] || [ -x "$PELLORIN" ] || { echo "build pellorin first: $PELLORIN" >&2; exit 2; }

need_pkg() {  # need_pkg COMMAND PACKAGE
    command -v "$1" >/dev/null 2>&1 && return
    echo "installing $2 ..." >&2
    apt-get install -y -qq "$2" >/dev/null || { apt-get update -qq && apt-get install -y -qq "$2" >/dev/null; }
}
if [ "$CARD_ONLY" = 0 ]; then
    need_pkg photorec testdisk
    need_pkg foremost foremost
fi
need_pkg mkfs.fat dosfstools
need_pkg mcopy mtools
need_pkg convert imagemagick
mkdir -p "$WORK"

# The card: MBR, FAT32 with 8 KiB clusters at 4 MiB, filled with
# JPEGs of 2-6 MB, then formatted again (the data area keeps the photos).
if [ ! -e "$CARD.done" ]; then
    echo "making the 2 GiB card (once) ..." >&2
    JPG="$WORK/jpeg"
    mkdir -p "$JPG"
    for i in $(seq 1 32); do
        f="$JPG/base_$i.jpg"
        [ -e "$f" ] && continue
        w=$(( 2400 + (i * 37) % 1200 )); h=$(( 1600 + (i * 53) % 800 ))
        blur=$(awk -v i="$i" 'BEGIN { printf "%.2f", 0.55 + (i % 5) * 0.12 }')
        convert -seed "$i" -size "${w}x${h}" xc:gray +noise Random -blur "0x$blur" \
            -quality $(( 85 + i % 10 )) "$f"
    done
    rm -f "$CARD"
    truncate -s 2G "$CARD"
    printf 'label: dos\nstart=8192, type=c\n' | sfdisk -q "$CARD"
    PART_KB=$(( (2 * 1024 * 2048 - 8192) / 2 ))
    mkfs.fat -F 32 -s 16 -n CAMERA --offset 8192 "$CARD" $PART_KB >/dev/null
    M="$CARD@@$(( 8192 * 512 ))"
    mmd -i "$M" ::DCIM ::DCIM/100CAMRA
    STAGE="$WORK/stage"
    rm -rf "$STAGE"; mkdir -p "$STAGE"
    total=0; n=0
    limit=$(( 2000 * 1024 * 1024 ))
    while :; do
        n=$(( n + 1 ))
        src="$JPG/base_$(( (n - 1) % 32 + 1 )).jpg"
        size=$(stat -c %s "$src")
        [ $(( total + size )) -gt $limit ] && break
        ln -s "$src" "$STAGE/$(printf 'IMG_%04d.JPG' "$n")"
        total=$(( total + size ))
    done
    mcopy -i "$M" "$STAGE"/* ::DCIM/100CAMRA/
    rm -rf "$STAGE"
    mkfs.fat -F 32 -s 16 -n CAMERA --offset 8192 "$CARD" $PART_KB >/dev/null
    echo "$(( n - 1 )) photos, $(( total / 1048576 )) MiB" > "$CARD.done"
fi
[ "$CARD_ONLY" = 1 ] && { echo "card: $CARD ($(cat "$CARD.done"))"; exit 0; }
OUT="$(realpath -m "${PELLORIN_BENCH_OUT:-$WORK/out}")"
echo "card: $CARD ($(cat "$CARD.done")), output to $OUT, load: $(cut -d' ' -f1-3 /proc/loadavg)"
now() { date +%s.%N; }
# run TIMES COMMAND...: the best of TIMES timings, the output folder emptied before each.
run() {
    local times="$1"; shift
    local best=""
    for _ in $(seq 1 "$times"); do
        rm -rf "$OUT"; mkdir -p "$OUT"; sync
        local t0 t1 d
        t0=$(now); "$@" >/dev/null 2>&1 || true; t1=$(now)
        d=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')
        if [ -z "$best" ] || awk -v d="$d" -v b="$best" 'BEGIN { exit !(d < b) }'; then best="$d"; fi
    done
    echo "$best"
}
cat "$CARD" > /dev/null; cat "$CARD" > /dev/null
# PhotoRec writes photorec.log into the current folder: keep it with the other work files.
cd "$WORK"

t_cat=$(run 3 sh -c "cat '$CARD' > /dev/null")
t_copy=$(run 3 sh -c "cat '$CARD' > /dev/null; cat '$CARD' > '$OUT/copy.img'")
# shellcheck disable=SC2086
t_pellorin=$(run 3 "$PELLORIN" photo "$CARD" --out "$OUT" ${PELLORIN_PHOTO_ARGS:-})
found_pellorin=$(find "$OUT" -type f | wc -l)
t_foremost=$(run 2 foremost -q -t jpg,png,gif,bmp -i "$CARD" -o "$OUT/fm")
found_foremost=$(find "$OUT/fm" -type f ! -name audit.txt | wc -l)
# PhotoRec takes long enough that one run says enough.
t_photorec=$(run 1 photorec /log /d "$OUT/rec" /cmd "$CARD" partition_none,fileopt,everything,disable,jpg,enable,png,enable,gif,enable,bmp,enable,tif,enable,search)
found_photorec=$(find "$OUT" -path "$OUT/rec*" -type f ! -name report.xml | wc -l)
rm -rf "$OUT"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo
printf '%-34s %8s s  %s\n' "cat image > /dev/null" "$t_cat" ""
printf '%-34s %8s s  %s\n' "cat > /dev/null + copy written out" "$t_copy" ""
printf '%-34s %8s s  %s files\n' "pellorin photo ${PELLORIN_PHOTO_ARGS:-(both passes)}" "$t_pellorin" "$found_pellorin"
printf '%-34s %8s s  %s files\n' "foremost -t jpg,png,gif,bmp" "$t_foremost" "$found_foremost"
printf '%-34s %8s s  %s files\n' "photorec (jpg,png,gif,bmp,tif)" "$t_photorec" "$found_photorec"
echo
echo "photorec / pellorin:  $(ratio "$t_photorec" "$t_pellorin")  (goal >= 5)"
echo "foremost / pellorin:  $(ratio "$t_foremost" "$t_pellorin")  (goal >= 2)"
echo "pellorin / (cat + write): $(ratio "$t_pellorin" "$t_copy")  (goal <= 3)"
