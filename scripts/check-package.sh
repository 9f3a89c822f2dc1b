#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package, checks it with lintian (errors fail, warnings are listed), unpacks
# it into a temporary root with dpkg-deb -x and runs the unpacked programs: --version, the
# sample recovery (Basic Search, every live file byte-exact) and a Photo Search, which needs
# the signature files of the package. A file the package misses fails here.
# Usage: scripts/check-package.sh [BUILDDIR]      (default: ./build, already built)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath "${1:-$root/build}")"
for tool in cpack dpkg-deb dpkg-shlibdeps lintian; do
    command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/install-deps.sh" >&2; exit 1; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

(cd "$build" && cpack -G DEB -B "$work/pkg" >"$work/cpack.log" 2>&1) ||
    { cat "$work/cpack.log" >&2; echo "check-package: cpack failed" >&2; exit 1; }
deb="$(ls "$work"/pkg/*.deb)"
echo "check-package: built $(basename "$deb")"
dpkg-deb -f "$deb" Depends

# lintian refuses nothing as root but says so; its own warnings and notes are listed.
lintian --allow-root --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>&1 || true
cat "$work/lintian.txt"
if grep -q '^E: ' "$work/lintian.txt"; then
    echo "check-package: lintian reports errors" >&2
    exit 1
fi

# Its dependencies can be met from the configured archives (a dry run: nothing is installed).
apt-get install --simulate --no-install-recommends "$deb" >"$work/apt.txt" 2>&1 ||
    { cat "$work/apt.txt" >&2; echo "check-package: apt cannot install the package" >&2; exit 1; }

rootfs="$work/root"
dpkg-deb -x "$deb" "$rootfs"
pellorin="$rootfs/usr/bin/pellorin"
"$pellorin" --version
[ -x "$rootfs/usr/bin/pellorin-gui" ] || { echo "check-package: pellorin-gui missing" >&2; exit 1; }

sample="$build/test-images/sample_card"
bash "$root/tests/images/make.sh" sample_card "$sample" >/dev/null
"$pellorin" basic "$sample/image.img" --out "$work/recovered" >/dev/null 2>"$work/basic.log" ||
    { cat "$work/basic.log" >&2; echo "check-package: the sample recovery failed" >&2; exit 1; }
live=0
while IFS=$'\t' read -r state path _; do
    [ "$state" = live ] || continue
    cmp -s "$sample/expected/$path" "$work/recovered/$path" ||
        { echo "check-package: $path not recovered byte-exact" >&2; exit 1; }
    live=$((live + 1))
done <"$sample/manifest.txt"
[ "$live" -gt 0 ] || { echo "check-package: the sample manifest lists no live file" >&2; exit 1; }

"$pellorin" photo "$sample/image.img" --out "$work/carved" >/dev/null 2>"$work/photo.log" ||
    { cat "$work/photo.log" >&2; echo "check-package: Photo Search from the package failed" >&2; exit 1; }
carved="$(find "$work/carved" -type f -iname '*.jpg' | wc -l)"
[ "$carved" -gt 0 ] || { echo "check-package: Photo Search found no photo" >&2; exit 1; }
echo "check-package: the unpacked package recovered $live files byte-exact and carved $carved photos"
