# SPDX-License-Identifier: GPL-3.0-or-later
# Shared helpers for the test-image scripts. Each script takes an output folder, writes
# image.img there and, for content checks, the files it put in under expected/ plus a
# manifest.txt of "state<TAB>path<TAB>size" lines (state: live or deleted).
set -euo pipefail
export LC_ALL=C
export MTOOLS_SKIP_CHECK=1
export MTOOLS_NO_VFAT=0

need() {
    for t in "$@"; do
        command -v "$t" >/dev/null 2>&1 || { echo "missing tool: $t" >&2; exit 3; }
    done
}

# make_jpeg OUT SEED WIDTH HEIGHT: a real, deterministic camera-like JPEG.
make_jpeg() {
    convert -seed "$2" -size "${3}x${4}" plasma:fractal -blur 0x1 \
        -quality 88 -strip -define jpeg:dct-method=integer "$1"
}
# make_png OUT SEED WIDTH HEIGHT
make_png() {
    convert -seed "$2" -size "${3}x${4}" plasma:fractal -strip \
        -define png:exclude-chunks=date,time "$1"
}

# manifest_add STATE RELPATH: records a file of expected/ in the manifest.
manifest_add() {
    printf '%s\t%s\t%s\n' "$1" "$2" "$(stat -c %s "$OUT/expected/$2")" >> "$OUT/manifest.txt"
}

# Start a fresh output folder.
begin_image() {
    OUT="$1"
    rm -rf "$OUT"
    mkdir -p "$OUT/expected"
    : > "$OUT/manifest.txt"
}
