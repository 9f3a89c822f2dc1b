#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Saves a PNG of every screen of the desktop program: the main screen, each search dialog with
# its drive tree, a running Photo Search with thumbnails, a finished Video Search with its list
# (both at 1024x600 and larger), the support dialogs and the error report.
# Usage: scripts/screenshots.sh [--screen WxH] [OUTDIR] [BUILDDIR]
#        (defaults: 1280x900, ./screenshots, ./build; PELLORIN_SCREEN=WxH does as --screen)
# At --screen 1024x600 the virtual screen is a small laptop's, and every window is shot as it
# opens there: a dialog cut by the screen's edge shows cut in its picture.
# Generated disk images (a camera card and a disk with an extended partition table) are
# attached as sources; the program runs under Xvfb and grabs its own windows, and the whole
# virtual screen is captured once as well.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
screen="${PELLORIN_SCREEN:-1280x900}"
if [ "${1:-}" = "--screen" ]; then
    screen="${2:?--screen needs WxH}"
    shift 2
fi
[[ "$screen" =~ ^[0-9]+x[0-9]+$ ]] || { echo "--screen wants WxH, not $screen" >&2; exit 2; }
out="$(realpath -m "${1:-$root/screenshots}")"
build="$(realpath -m "${2:-$root/build}")"
gui="$build/app/pellorin-gui"
tour="$build/app/pellorin-gui-screenshots"
for tool in Xvfb import; do
    command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/install-deps.sh" >&2; exit 1; }
done
if [ ! -x "$gui" ] || [ ! -x "$tour" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DPELLORIN_BUILD_GUI=ON >/dev/null
    ninja -C "$build" -j2 pellorin-gui pellorin-gui-screenshots
fi

images="$build/test-images/screenshots"
bash "$root/tests/images/make.sh" sample_card "$images/card"
bash "$root/tests/images/make.sh" partition_layouts "$images/layouts" mbr_extended
# The re-formatted camera card (96 MB) holds videos for the finished Video Search.
bash "$root/tests/images/make.sh" formatted_card "$images/formatted"

# The program refuses to start without its six signature files. When this build carries none
# yet, empty stand-ins let the screens be seen; no carving reads them on this tour.
sigdir=""
if [ ! -e "$build/app/RMXExt2.dll" ]; then
    sigdir="$(mktemp -d)"
    for f in RMXExt2.dll RMXExt2Adv.dll RMXVideo.dll RMXVideoAdv.dll RMXRaw.dll RMXRawAdv.dll; do
        : > "$sigdir/$f"
    done
fi

display=":$(( 90 + RANDOM % 9 ))"
Xvfb "$display" -screen 0 "${screen}x24" -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
cleanup() {
    kill "$xvfb_pid" 2>/dev/null || true
    if [ -n "$sigdir" ]; then rm -rf "$sigdir"; fi
}
trap cleanup EXIT
for _ in $(seq 1 50); do
    DISPLAY="$display" xdpyinfo >/dev/null 2>&1 && break
    [ -e "/tmp/.X11-unix/X${display#:}" ] && break
    sleep 0.1
done

mkdir -p "$out"
sources=(--image "$images/card/image.img" --image "$images/layouts/image.img"
         --image "$images/formatted/image.img")
[ -n "$sigdir" ] && sources+=(--signature-dir "$sigdir")
export DISPLAY="$display" QT_QPA_PLATFORM=xcb

# Every screen, grabbed by the program itself (the tour tool starts it as a user would).
"$tour" "${sources[@]}" --screenshot-dir "$out" 2> "$out/tour.log"

# The whole virtual screen with the main window on it, as a user would first see it.
"$gui" "${sources[@]}" 2>/dev/null &
gui_pid=$!
sleep 2
import -window root "$out/00-desktop.png"
kill "$gui_pid" 2>/dev/null || true
wait "$gui_pid" 2>/dev/null || true
echo "Screenshots are in $out"
