#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Photo + Video + Raw Search against PhotoRec on a card of real camera and phone files, the way
# a used card holds them: some written whole, some deleted, one written in pieces around the
# holes of deleted files, some deleted and partly overwritten, then the card quick-formatted.
# Counts, for each tool, how many of the files written to the card come back byte-exact, how
# many files it wrote and how many bytes, and (for Pellorin) how many it marked possibly
# incomplete.
# Usage: scripts/compare-real-card.sh SAMPLE_DIR [BUILD_DIR]
#   SAMPLE_DIR: real files to put on the card (for example the test images of a metadata
#   library); files are taken in name order, so the card is the same for the same folder.
# Work files go to $PELLORIN_REAL_DIR (default /var/tmp/pellorin-real).
set -euo pipefail
export LC_ALL=C MTOOLS_SKIP_CHECK=1
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
SAMPLES="$(realpath "${1:?usage: compare-real-card.sh SAMPLE_DIR [BUILD_DIR]}")"
BUILD="$(realpath -m "${2:-$ROOT/build}")"
PELLORIN="$BUILD/cli/pellorin"
WORK="$(realpath -m "${PELLORIN_REAL_DIR:-/var/tmp/pellorin-real}")"
[ -x "$PELLORIN" ] || { echo "build pellorin first: $PELLORIN" >&2; exit 2; }
for tool in photorec mkfs.fat mcopy sfdisk sha256sum; do
    command -v "$tool" >/dev/null || { echo "needs $tool (scripts/install-deps.sh)" >&2; exit 2; }
done

CARD="$WORK/real-card.img"
WRITTEN="$WORK/written.sha256"
mkdir -p "$WORK"
rm -f "$CARD" "$WRITTEN"
truncate -s 320M "$CARD"
printf 'label: dos\nstart=2048, type=c\n' | sfdisk -q "$CARD"
mkfs.fat -F 32 -s 8 -n CAMERA --offset 2048 "$CARD" $(( (320 * 2048 - 2048) / 2 )) >/dev/null
M="$CARD@@$(( 2048 * 512 ))"
mmd -i "$M" ::DCIM ::DCIM/100CAMRA ::DCIM/101PHONE

mapfile -t files < <(find "$SAMPLES" -maxdepth 1 -type f -size +0 | sort)
[ "${#files[@]}" -ge 8 ] || { echo "too few files in $SAMPLES" >&2; exit 2; }
put() {  # put FILE FOLDER: write FILE to the card and remember its hash
    mcopy -i "$M" -o "$1" "::DCIM/$2/$(basename "$1")"
    sha256sum < "$1" | cut -d' ' -f1 >> "$WRITTEN"
}
n=${#files[@]}
half=$(( n / 2 ))
# The first half whole; every fourth of them deleted afterwards.
for i in $(seq 0 $(( half - 1 ))); do put "${files[$i]}" 100CAMRA; done
for i in $(seq 0 4 $(( half - 1 ))); do mdel -i "$M" "::DCIM/100CAMRA/$(basename "${files[$i]}")"; done
# The largest of the rest is written in pieces: the holes left by the deleted files come first
# in the free list. Then the others, into the phone folder.
largest=""
for i in $(seq "$half" $(( n - 1 ))); do
    f="${files[$i]}"
    if [ -z "$largest" ] || [ "$(stat -c %s "$f")" -gt "$(stat -c %s "$largest")" ]; then largest="$f"; fi
done
put "$largest" 101PHONE
for i in $(seq "$half" $(( n - 1 ))); do
    [ "${files[$i]}" = "$largest" ] || put "${files[$i]}" 101PHONE
done
# Partly overwritten: two files deleted, and a copy of a third written over their clusters.
victims=("${files[1]}" "${files[2]}")
for v in "${victims[@]}"; do mdel -i "$M" "::DCIM/100CAMRA/$(basename "$v")" 2>/dev/null || true; done
head -c 6000 "${files[3]}" > "$WORK/overwrite.bin"
mcopy -i "$M" -o "$WORK/overwrite.bin" ::DCIM/100CAMRA/OVER.BIN
# Quick format: new FATs and root, the data area untouched.
mkfs.fat -F 32 -s 8 -n CAMERA --offset 2048 "$CARD" $(( (320 * 2048 - 2048) / 2 )) >/dev/null
sort -u "$WRITTEN" -o "$WRITTEN"
echo "card: $CARD, ${n} files of $(du -sb "$SAMPLES" | cut -f1) bytes written ($(wc -l < "$WRITTEN") distinct), $largest in pieces"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"

# count DIR: files, bytes, and how many distinct written files are among them byte-exact.
count() {
    local dir="$1"
    local files bytes exact
    files=$(find "$dir" -type f ! -name report.xml ! -name report.json | wc -l)
    bytes=$(find "$dir" -type f ! -name report.xml ! -name report.json -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')
    exact=$(find "$dir" -type f ! -name report.xml -exec sha256sum {} + | cut -d' ' -f1 | sort -u |
        comm -12 - "$WRITTEN" | wc -l)
    echo "$exact $files $bytes"
}

OUT="$WORK/pellorin"
rm -rf "$OUT"; mkdir -p "$OUT"
t0=$(date +%s.%N)
for search in photo video raw; do
    "$PELLORIN" "$search" "$CARD" --out "$OUT/$search" --quiet > "$WORK/$search.txt" 2>&1 || true
done
t1=$(date +%s.%N)
read -r p_exact p_files p_bytes < <(count "$OUT")
p_incomplete=$(cat "$OUT"/*.txt "$WORK"/{photo,video,raw}.txt 2>/dev/null | grep -c '^Possibly incomplete' || true)

REC="$WORK/photorec"
rm -rf "$REC"*; mkdir -p "$REC"
t2=$(date +%s.%N)
(cd "$WORK" && photorec /log /d "$REC/rec" /cmd "$CARD" partition_none,options,paranoid,fileopt,everything,enable,search >/dev/null 2>&1) || true
t3=$(date +%s.%N)
read -r r_exact r_files r_bytes < <(count "$REC")

secs() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }
echo
printf '%-28s %6s %6s %12s %8s\n' "" "exact" "files" "bytes" "seconds"
printf '%-28s %6s %6s %12s %8s\n' "Pellorin photo+video+raw" "$p_exact" "$p_files" "$p_bytes" "$(secs "$t0" "$t1")"
printf '%-28s %6s %6s %12s %8s\n' "PhotoRec (everything)" "$r_exact" "$r_files" "$r_bytes" "$(secs "$t2" "$t3")"
echo "written to the card: $(wc -l < "$WRITTEN") distinct files, $(du -sb "$SAMPLES" | cut -f1) bytes"
echo "Pellorin files marked possibly incomplete: $p_incomplete"
# What only one of the two brought back, by the name it had on the card.
only() {  # only DIR_A DIR_B: written files exact in A and not in B
    comm -23 <(find "$1" -type f -exec sha256sum {} + | cut -d' ' -f1 | sort -u | comm -12 - "$WRITTEN") \
        <(find "$2" -type f -exec sha256sum {} + | cut -d' ' -f1 | sort -u)
}
name_of() { for f in "${files[@]}"; do [ "$(sha256sum < "$f" | cut -d' ' -f1)" = "$1" ] && basename "$f"; done; }
echo "only Pellorin: $(only "$OUT" "$REC" | while read -r h; do name_of "$h"; done | tr '\n' ' ')"
echo "only PhotoRec: $(only "$REC" "$OUT" | while read -r h; do name_of "$h"; done | tr '\n' ' ')"
