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

# An MBR disk image IMG of SIZE_MB MiB whose one partition, at sector PART_START (2048), is a
# fresh exFAT volume of 4 KiB clusters called LABEL, on the loop device LOOP and mounted through
# exfat-fuse at MNT; both are undone when the script exits (`cleanup`). Sets PART_START,
# PART_SECTORS, LOOP and MNT.
begin_exfat_card() {  # begin_exfat_card IMG SIZE_MB LABEL_ID LABEL
    PART_START=2048
    PART_SECTORS=$(( $2 * 2048 - PART_START ))
    truncate -s "$2M" "$1"
    printf 'label: dos\nlabel-id: %s\nstart=%s, type=7\n' "$3" "$PART_START" | sfdisk -q "$1"
    LOOP=$(losetup -f --show -o $(( PART_START * 512 )) --sizelimit $(( PART_SECTORS * 512 )) "$1")
    MNT="$(mktemp -d)"
    cleanup() { umount "$MNT" 2>/dev/null || true; losetup -d "$LOOP" 2>/dev/null || true; rmdir "$MNT" 2>/dev/null || true; }
    trap cleanup EXIT
    mkfs.exfat -c 4096 -L "$4" "$LOOP" >/dev/null
    mount.exfat-fuse -o uid=0,gid=0 "$LOOP" "$MNT" 2>/dev/null
}
