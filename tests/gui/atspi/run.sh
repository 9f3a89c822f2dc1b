#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the AT-SPI tests of the desktop program: a private session bus (dbus-run-session) that
# starts the accessibility bus on demand, an Xvfb screen (Qt's offscreen platform has no
# accessibility bridge) and a generated camera card as the source.
# Usage: run.sh PELLORIN_GUI IMAGE_CACHE_DIR
# Exit 77 (skipped) only when the buses or the screen cannot be started here.
set -euo pipefail
gui="$1"
cache="$2"
here="$(cd "$(dirname "$0")" && pwd)"
images="$(cd "$here/../../images" && pwd)"
python=/usr/bin/python3  # Debian's, with the gi bindings; a pyenv python3 on PATH has none

missing=()
for tool in Xvfb dbus-run-session /usr/libexec/at-spi-bus-launcher; do
    command -v "$tool" >/dev/null || missing+=("$tool")
done
"$python" -c 'import gi; gi.require_version("Atspi", "2.0"); import pyatspi' 2>/dev/null ||
    missing+=("python3-pyatspi gir1.2-atspi-2.0 python3-gi")
if [ ${#missing[@]} -gt 0 ]; then
    echo "missing: ${missing[*]} (scripts/install-deps.sh installs them)" >&2
    exit 1
fi

# The same card the other tests use, under a name that changes with its script.
key="$(cat "$images/sample_card.sh" "$images/lib.sh" | sha256sum | cut -c1-16)"
card="$cache/atspi-sample_card-$key"
bash "$images/make.sh" sample_card "$card" >/dev/null

work="$(mktemp -d)"
xvfb_pid=""
cleanup() {
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display and writes its number to fd 3.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 1 100); do
    [ -s "$work/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
done
if [ ! -s "$work/display" ]; then
    echo "SKIPPED: Xvfb did not start: $(tail -n 3 "$work/xvfb.log")"
    exit 77
fi

mkdir -p "$work/runtime" "$work/home"
chmod 700 "$work/runtime"
export DISPLAY=":$(head -n 1 "$work/display")"
export XDG_RUNTIME_DIR="$work/runtime" HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
export PELLORIN_ATSPI_WORK="$work" PELLORIN_ATSPI_CARD="$card/image.img"
kill -0 "$xvfb_pid" 2>/dev/null || { echo "SKIPPED: Xvfb ended: $(tail -n 3 "$work/xvfb.log")"; exit 77; }
status=0
timeout -k 10 540 dbus-run-session -- "$python" "$here/result_view_test.py" \
    "$gui" "$card/image.img" || status=$?
exit "$status"
