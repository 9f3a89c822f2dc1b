#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Photo Search of the 2 GiB bench card in the desktop program, with the thumbnail grid shown,
# against the same search from the command line. The card is the one scripts/bench-carving.sh
# makes (made here when missing). Each side runs $PELLORIN_BENCH_ROUNDS times (default 5),
# alternating, from the page cache; the medians and the bests of each are compared (one run of
# two seconds is at the mercy of whatever else the machine does). Then the dialog runs once more with its reads throttled to
# $PELLORIN_THROTTLE_MBPS (default 100) MB/s, as a card reader would deliver them. The search
# ends when its last pass does; each dialog run reports how many found photos showed their
# picture then (thumbnails still being decoded are counted as not shown, not waited for) and
# how long its GUI thread was busy.
# Usage: scripts/bench-gui-carving.sh [BUILD_DIR] (default build)
set -euo pipefail
export LC_ALL=C
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${1:-$ROOT/build}"
PELLORIN="$BUILD/cli/pellorin"
GUI_BENCH="$BUILD/app/pellorin-gui-carve-bench"
WORK="${PELLORIN_BENCH_DIR:-/var/tmp/pellorin-bench}"
CARD="$WORK/camera-card-2g.img"
OUT="${PELLORIN_BENCH_OUT:-$WORK/gui-out}"
for f in "$PELLORIN" "$GUI_BENCH"; do
    [ -x "$f" ] || { echo "build it first: $f" >&2; exit 2; }
done
[ -e "$CARD.done" ] || bash "$ROOT/scripts/bench-carving.sh" --card-only "$BUILD"
MBPS="${PELLORIN_THROTTLE_MBPS:-100}"
SIGS="$ROOT/data/signatures"
now() { date +%s.%N; }
cat "$CARD" > /dev/null
echo "card: $CARD ($(cat "$CARD.done")); load before: $(cut -d' ' -f1-3 /proc/loadavg)"

ROUNDS="${PELLORIN_BENCH_ROUNDS:-5}"
best_cli=""; best_gui=""; gui_line=""; cli_times=(); gui_times=(); gui_busy=()
for round in $(seq "$ROUNDS"); do
    rm -rf "$OUT"; mkdir -p "$OUT"; sync
    t0=$(now); "$PELLORIN" photo "$CARD" --out "$OUT" >/dev/null 2>&1 || true; t1=$(now)
    d=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')
    cli_files=$(find "$OUT" -type f | wc -l)
    echo "round $round: cli $d s ($cli_files files)"
    cli_times+=("$d")
    if [ -z "$best_cli" ] || awk -v d="$d" -v b="$best_cli" 'BEGIN { exit !(d < b) }'; then best_cli="$d"; fi

    rm -rf "$OUT"; mkdir -p "$OUT"; sync
    line=$(QT_QPA_PLATFORM=offscreen "$GUI_BENCH" "$CARD" "$OUT" "$SIGS" 2>/dev/null | tail -1)
    d=${line%% s *}
    gui_files=$(find "$OUT" -type f | wc -l)
    echo "round $round: gui $line ($gui_files files)"
    gui_times+=("$d")
    gui_busy+=("$(sed -n 's/.*GUI thread busy \([0-9.]*\) s.*/\1/p' <<<"$line")")
    if [ -z "$best_gui" ] || awk -v d="$d" -v b="$best_gui" 'BEGIN { exit !(d < b) }'; then best_gui="$d"; gui_line="$line"; fi
done
echo "load before the throttled run: $(cut -d' ' -f1-3 /proc/loadavg)"
rm -rf "$OUT"; mkdir -p "$OUT"; sync
slow_line=$(QT_QPA_PLATFORM=offscreen "$GUI_BENCH" --throttle-mbps "$MBPS" "$CARD" "$OUT" "$SIGS" 2>/dev/null | tail -1)
rm -rf "$OUT"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
shown() { sed -n 's/.* \([0-9]*\/[0-9]*\) pictures shown at end.*(\([0-9.]*%\)).*/\1 (\2)/p' <<<"$1"; }
echo
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
med_cli=$(median "${cli_times[@]}"); med_gui=$(median "${gui_times[@]}")
echo "command line, $ROUNDS runs:           median $med_cli s, best $best_cli s"
echo "dialog with thumbnails, $ROUNDS runs: median $med_gui s, best $best_gui s  ($gui_line)"
awk -v g="$med_gui" -v c="$med_cli" 'BEGIN { printf "dialog / command line, medians: %.3f  (goal <= 1.10)\n", g / c }'
awk -v g="$best_gui" -v c="$best_cli" 'BEGIN { printf "dialog / command line, bests:   %.3f\n", g / c }'
echo "GUI thread busy during the search, median: $(median "${gui_busy[@]}") s"
echo "pictures shown at end / found, page cache:   $(shown "$gui_line")"
echo "pictures shown at end / found, $MBPS MB/s:     $(shown "$slow_line")  (goal >= 90%)"
echo "  ($slow_line)"
