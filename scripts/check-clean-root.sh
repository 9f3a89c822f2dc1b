#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What a user of a plain Debian 12 gets from the packages: a minimal root made with debootstrap,
# `apt-get install ./pellorin_*.deb` there (the packages it pulls are listed, none may be Qt),
# the sample card recovered by the installed pellorin, then pellorin-gui installed beside it.
# Needs root, debootstrap and Debian's mirror; not run by CI (it downloads a whole system).
# With PELLORIN_BUILD_IN_ROOT=1 it then builds the packages from the sources in that root, with
# only what `apt-get build-dep` installs from debian/control (Build-Depends complete).
# Usage: scripts/check-clean-root.sh [DEBDIR] [ROOT]
#   DEBDIR: where scripts/check-deb.sh left the packages (default /var/tmp/pellorin-deb)
#   ROOT: the root to make, laid anew from the first debootstrap each run
#   (default /var/tmp/pellorin-deboot)
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
debs="$(realpath "${1:-/var/tmp/pellorin-deb}")"
root="$(realpath -m "${2:-/var/tmp/pellorin-deboot}")"
mirror="${PELLORIN_MIRROR:-http://deb.debian.org/debian}"
case "$root" in /|/var|/var/tmp|/tmp) echo "check-clean-root: refusing ROOT $root" >&2; exit 1 ;; esac
fail() { echo "check-clean-root: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "needs root (debootstrap, chroot)"
command -v debootstrap >/dev/null || fail "missing debootstrap: apt-get install debootstrap"
cli="$(ls "$debs"/pellorin_*.deb 2>/dev/null | head -n1)"
gui="$(ls "$debs"/pellorin-gui_*.deb 2>/dev/null | head -n1)"
[ -n "$cli" ] && [ -n "$gui" ] || fail "no packages in $debs: run scripts/check-deb.sh first"

# debootstrap runs once; its result is kept as a tarball and every run starts from a copy.
base="$root.base.tar"
if [ ! -e "$base" ]; then
    rm -rf "$root"
    debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.debootstrap.log" 2>&1 ||
        { tail -n 20 "$root.debootstrap.log" >&2; fail "debootstrap failed"; }
    printf 'deb %s bookworm main\ndeb %s bookworm-updates main\n' "$mirror" "$mirror" \
        >"$root/etc/apt/sources.list"
    tar -C "$root" -cf "$base.part" . && mv "$base.part" "$base"
fi
rm -rf "$root" && mkdir -p "$root" && tar -C "$root" -xf "$base"
mount -t proc proc "$root/proc"
trap 'umount "$root/proc"' EXIT
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
    DEBIAN_FRONTEND=noninteractive HOME=/root "$@"; }
in_root apt-get -qq update

rm -rf "$root/tmp/pellorin" && mkdir -p "$root/tmp/pellorin"
cp "$cli" "$gui" "$root/tmp/pellorin/"
sample="$debs/sample_card"
[ -e "$sample/.done" ] || bash "$repo/tests/images/make.sh" sample_card "$sample" >/dev/null
cp -a "$sample" "$root/tmp/pellorin/sample"

report="$root.report"
mkdir -p "$report"
in_root dpkg-query -W -f='${Package}\n' | sort >"$report/before.txt"
in_root sh -c "cd /tmp/pellorin && apt-get install -y ./$(basename "$cli")" >"$report/cli-install.log" 2>&1 ||
    { cat "$report/cli-install.log" >&2; fail "apt-get install of pellorin failed"; }
in_root dpkg-query -W -f='${Package} ${Installed-Size}\n' | sort >"$report/after-cli.txt"
comm -13 "$report/before.txt" <(cut -d' ' -f1 "$report/after-cli.txt") >"$report/cli-pulled.txt"
echo "check-clean-root: pellorin pulled $(wc -l <"$report/cli-pulled.txt") packages:" \
     "$(tr '\n' ' ' <"$report/cli-pulled.txt")"
! grep -E '^(libqt|qt6|libx11|libxcb|libwayland|libgl|libegl|libgtk)' "$report/cli-pulled.txt" ||
    fail "pellorin pulled desktop packages"

in_root pellorin --version | head -n1
in_root pellorin basic /tmp/pellorin/sample/image.img --out /tmp/pellorin/recovered \
    >/dev/null 2>"$report/basic.log" || { cat "$report/basic.log" >&2; fail "the sample recovery failed"; }
live=0
while IFS=$'\t' read -r state path _; do
    [ "$state" = live ] || continue
    cmp -s "$sample/expected/$path" "$root/tmp/pellorin/recovered/$path" ||
        fail "$path not recovered byte-exact"
    live=$((live + 1))
done <"$sample/manifest.txt"
[ "$live" -gt 0 ] || fail "the sample manifest lists no live file"
in_root pellorin photo /tmp/pellorin/sample/image.img --out /tmp/pellorin/carved \
    >/dev/null 2>"$report/photo.log" || { cat "$report/photo.log" >&2; fail "Photo Search failed"; }
carved="$(find "$root/tmp/pellorin/carved" -type f -iname '*.jpg' | wc -l)"
[ "$carved" -gt 0 ] || fail "Photo Search found no photo"
echo "check-clean-root: the installed pellorin recovered $live files byte-exact, carved $carved photos"

in_root sh -c "cd /tmp/pellorin && apt-get install -y ./$(basename "$gui")" >"$report/gui-install.log" 2>&1 ||
    { cat "$report/gui-install.log" >&2; fail "apt-get install of pellorin-gui failed"; }
in_root dpkg-query -W -f='${Package}\n' | sort >"$report/after-gui.txt"
comm -13 <(cut -d' ' -f1 "$report/after-cli.txt") "$report/after-gui.txt" >"$report/gui-pulled.txt"
echo "check-clean-root: pellorin-gui pulled $(wc -l <"$report/gui-pulled.txt") more packages"
in_root env QT_QPA_PLATFORM=offscreen pellorin-gui --version | head -n1 ||
    fail "the installed pellorin-gui does not start"
echo "check-clean-root: both packages install and run on a clean Debian 12 (lists in $report)"

[ "${PELLORIN_BUILD_IN_ROOT:-0}" = 1 ] || exit 0
src="$root/tmp/pellorin/src/pellorin"
mkdir -p "$src"
(cd "$repo" && git ls-files -z --cached --others --exclude-standard |
    xargs -0 tar -cf - --ignore-failed-read 2>/dev/null) | tar -xf - -C "$src"
in_root sh -c 'cd /tmp/pellorin/src/pellorin && apt-get build-dep -y ./' >"$report/build-dep.log" 2>&1 ||
    { tail -n 30 "$report/build-dep.log" >&2; fail "apt-get build-dep failed"; }
start=$SECONDS
in_root sh -c 'cd /tmp/pellorin/src/pellorin && DEB_BUILD_OPTIONS=parallel=2 dpkg-buildpackage -us -uc -b' \
    >"$report/build.log" 2>&1 || { tail -n 40 "$report/build.log" >&2; fail "the build in the clean root failed"; }
ls "$root"/tmp/pellorin/src/pellorin_*.deb "$root"/tmp/pellorin/src/pellorin-gui_*.deb >/dev/null ||
    fail "the build in the clean root made no packages"
echo "check-clean-root: built from the sources in the clean root with its Build-Depends only" \
     "($((SECONDS - start)) s)"
