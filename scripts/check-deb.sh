#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian packages from debian/ with dpkg-buildpackage, as a distribution would, and
# checks them: lintian --pedantic on the .debs, .changes and .buildinfo (an error, a warning or
# a hardening tag fails), the command line package depends on no Qt library, no file of either
# package names the configure-time /usr/local, and the programs unpacked with dpkg-deb -x
# recover the sample card byte-exact and carve its photos with the packaged signature files.
# Usage: scripts/check-deb.sh [OUTDIR]
#   OUTDIR (default /var/tmp/pellorin-deb) is emptied and gets the sources, the build and the
#   packages. The path is fixed so the compiler cache hits from one run to the next (the build
#   flags name the source folder).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$(realpath -m "${1:-/var/tmp/pellorin-deb}")"
for tool in dpkg-buildpackage dh lintian dpkg-deb fakeroot; do
    command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/install-deps.sh" >&2; exit 1; }
done
fail() { echo "check-deb: $*" >&2; exit 1; }

version="$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)"
project="$(sed -n 's/^project(Pellorin VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
[ "$version" = "$project" ] ||
    fail "debian/changelog is at $version, CMakeLists.txt at $project: add a changelog entry"

# The files git knows of (committed or not), not the build trees of the checkout.
rm -rf "$out"
src="$out/pellorin-$version"
mkdir -p "$src"
if git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
    (cd "$root" && git ls-files -z --cached --others --exclude-standard |
        xargs -0 tar -cf - --ignore-failed-read 2>/dev/null) | tar -xf - -C "$src"
else
    tar -C "$root" --exclude='./build*' --exclude=./.cache -cf - . | tar -xf - -C "$src"
fi

# debhelper gives the build a HOME of its own: name the cache the caller uses.
if command -v ccache >/dev/null; then
    CCACHE_DIR="${CCACHE_DIR:-$(ccache -k cache_dir)}"
    export CCACHE_DIR CCACHE_BASEDIR="$src" CCACHE_NOHASHDIR=1
fi
start=$SECONDS
(cd "$src" && DEB_BUILD_OPTIONS="parallel=${PELLORIN_JOBS:-2}" \
    dpkg-buildpackage -us -uc -b >"$out/build.log" 2>&1) ||
    { tail -n 60 "$out/build.log" >&2; fail "dpkg-buildpackage failed (log: $out/build.log)"; }
echo "check-deb: dpkg-buildpackage took $((SECONDS - start)) s"

arch="$(dpkg --print-architecture)"
cli="$out/pellorin_${version}_${arch}.deb"
gui="$out/pellorin-gui_${version}_${arch}.deb"
changes="$out/pellorin_${version}_${arch}.changes"
buildinfo="$out/pellorin_${version}_${arch}.buildinfo"
for f in "$cli" "$gui" "$changes" "$buildinfo"; do [ -f "$f" ] || fail "not built: $f"; done
for deb in "$cli" "$gui"; do
    echo "check-deb: $(basename "$deb"): Depends: $(dpkg-deb -f "$deb" Depends)"
done

# The command line needs no desktop stack.
if dpkg-deb -f "$cli" Depends Pre-Depends Recommends | grep -Eq 'libqt|qt6'; then
    fail "pellorin depends on Qt: $(dpkg-deb -f "$cli" Depends)"
fi
dpkg-deb -f "$gui" Depends | grep -Eq "(^|, )pellorin \(= $version\)" ||
    fail "pellorin-gui does not depend on pellorin (= $version)"

# lintian as a distribution runs it; informational and pedantic notes are listed, not fatal,
# except that no hardening tag is tolerated at any level.
lintian --pedantic --allow-root --tag-display-limit 0 "$changes" "$buildinfo" \
    >"$out/lintian.txt" 2>&1 || true
cat "$out/lintian.txt"
if grep -Eq '^[EW]: ' "$out/lintian.txt"; then fail "lintian reports errors or warnings"; fi
if grep -q 'hardening' "$out/lintian.txt"; then fail "lintian reports missing hardening"; fi

# Their dependencies can be met from the configured archives (a dry run: nothing is installed).
apt-get install --simulate --no-install-recommends "$cli" "$gui" >"$out/apt.txt" 2>&1 ||
    { cat "$out/apt.txt" >&2; fail "apt cannot install the packages"; }

# What was configured for the package is what it installs: nothing names /usr/local.
root_fs="$out/root"
dpkg-deb -x "$cli" "$root_fs"
dpkg-deb -x "$gui" "$root_fs"
for f in "$root_fs"/usr/share/man/man1/*.gz; do
    ! zgrep -q '/usr/local' "$f" || fail "$(basename "$f") names /usr/local"
done
for f in "$root_fs"/usr/bin/*; do
    ! grep -aq '/usr/local/share' "$f" || fail "$(basename "$f") has /usr/local/share built in"
done
zgrep -q '/usr/share/pellorin' "$root_fs/usr/share/man/man1/pellorin.1.gz" ||
    fail "pellorin(1) does not name /usr/share/pellorin"

# The unpacked programs, with only the packages' data files.
pellorin="$root_fs/usr/bin/pellorin"
"$pellorin" --version | grep -q 'GPL' || fail "pellorin --version names no licence"
sample="$out/sample_card"
bash "$root/tests/images/make.sh" sample_card "$sample" >/dev/null
"$pellorin" basic "$sample/image.img" --out "$out/recovered" >/dev/null 2>"$out/basic.log" ||
    { cat "$out/basic.log" >&2; fail "the sample recovery failed"; }
live=0
while IFS=$'\t' read -r state path _; do
    [ "$state" = live ] || continue
    cmp -s "$sample/expected/$path" "$out/recovered/$path" || fail "$path not recovered byte-exact"
    live=$((live + 1))
done <"$sample/manifest.txt"
[ "$live" -gt 0 ] || fail "the sample manifest lists no live file"
"$pellorin" photo "$sample/image.img" --out "$out/carved" >/dev/null 2>"$out/photo.log" ||
    { cat "$out/photo.log" >&2; fail "Photo Search from the package failed"; }
carved="$(find "$out/carved" -type f -iname '*.jpg' | wc -l)"
[ "$carved" -gt 0 ] || fail "Photo Search found no photo"
echo "check-deb: both packages built and lint-clean; the unpacked pellorin recovered $live files" \
     "byte-exact and carved $carved photos"
