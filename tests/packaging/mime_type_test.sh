#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The recovery log's file type beside the system's own database, where RealMedia claims *.rmx
# as well: a log is one by its first bytes under any name, and a RealMedia file or a disk image
# named .rmx or .RMX keeps its own type. Asked of GIO (the GNOME and Xfce file managers) and of
# File::MimeInfo (what xdg-mime asks outside a known desktop).
# Usage: mime_type_test.sh MIME-XML LOG-FILE
set -euo pipefail
xml="$(realpath "$1")"
log="$(realpath "$2")"
for tool in update-mime-database gio mimetype mkfs.vfat; do
    command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/install-deps.sh" >&2; exit 1; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/share/mime/packages" "$work/home" "$work/files"
cp /usr/share/mime/packages/freedesktop.org.xml "$work/share/mime/packages/"
cp "$xml" "$work/share/mime/packages/pellorin.xml"
update-mime-database "$work/share/mime" 2>/dev/null
export XDG_DATA_HOME="$work/home" XDG_DATA_DIRS="$work/share"

cd "$work/files"
cp "$log" card.RMX
cp "$log" card.rmx
cp "$log" card-log
# A RealMedia file begins with its .RMF chunk.
{ printf '.RMF\0\0\0\x12\0\1\0\0\0\0\0\x08PROP'; head -c 4096 /dev/zero; } >movie.rmx
cp movie.rmx movie.RMX
mkfs.vfat -C disk.RMX 1024 >/dev/null
cp disk.RMX disk.rmx

log_type=application/x-pellorin-recovery-log
fail=0
check() {  # FILE EXPECTED|!NOT-EXPECTED
    local file="$1" want="$2" got
    for how in gio perl; do
        if [ "$how" = gio ]; then
            got="$(gio info -a standard::content-type "$file" | sed -n 's/.*standard::content-type: //p')"
        else
            got="$(mimetype -b "$file")"
        fi
        if [ "${want#!}" != "$want" ]; then
            [ "$got" != "${want#!}" ] || { echo "FAIL ($how): $file is $got" >&2; fail=1; }
        else
            [ "$got" = "$want" ] || { echo "FAIL ($how): $file is $got, not $want" >&2; fail=1; }
        fi
    done
}
check card.RMX "$log_type"
check card.rmx "$log_type"
check card-log "$log_type"
check movie.rmx application/vnd.rn-realmedia
check movie.RMX application/vnd.rn-realmedia
check disk.RMX "!$log_type"
check disk.rmx "!$log_type"
exit "$fail"
