#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs a build into a temporary prefix and checks what a desktop sees of it: every file of
# the layout, the validators of the desktop entry, AppStream metadata and manual pages, and the
# recovery log's file type (a .RMX, and a log under another name by its first bytes, are
# application/x-pellorin-recovery-log and open with Pellorin), asked through xdg-mime with the
# XDG folders pointing into the prefix only; and that the JSON Schemas installed are the ones
# --json-schema prints.
# Usage: scripts/check-install.sh [BUILDDIR]      (default: ./build, already built)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath "${1:-$root/build}")"
for tool in desktop-file-validate appstreamcli man update-mime-database update-desktop-database \
            xdg-mime mimetype zsh; do
    command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/install-deps.sh" >&2; exit 1; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/usr"
cmake --install "$build" --prefix "$prefix" >/dev/null

fail=0
problem() { echo "check-install: $*" >&2; fail=1; }
app=org.pellorin.Pellorin
for f in bin/pellorin bin/pellorin-gui \
         share/pellorin/RMXExt2.dll share/pellorin/RMXExt2Adv.dll share/pellorin/RMXVideo.dll \
         share/pellorin/RMXVideoAdv.dll share/pellorin/RMXRaw.dll share/pellorin/RMXRawAdv.dll \
         share/pellorin/translations/pellorin_en.qm \
         share/pellorin/schema/basic.schema.json share/pellorin/schema/carve.schema.json \
         share/pellorin/schema/deep.schema.json share/pellorin/schema/drives.schema.json \
         share/pellorin/schema/load-log.schema.json share/pellorin/schema/partitions.schema.json \
         share/pellorin/schema/read.schema.json \
         "share/applications/$app.desktop" "share/metainfo/$app.metainfo.xml" \
         share/mime/packages/pellorin.xml share/icons/hicolor/scalable/apps/pellorin.svg \
         share/icons/hicolor/48x48/apps/pellorin.png share/icons/hicolor/256x256/apps/pellorin.png \
         share/man/man1/pellorin.1.gz share/man/man1/pellorin-gui.1.gz \
         share/bash-completion/completions/pellorin share/zsh/vendor-completions/_pellorin; do
    [ -e "$prefix/$f" ] || problem "not installed: $f"
done

# Compiled translations start with Qt's .qm magic number (QTranslator refuses anything else).
for qm in "$prefix"/share/pellorin/translations/*.qm; do
    [ "$(od -An -tx1 -N16 "$qm" | tr -d ' \n')" = 3cb86418caef9c95cd211cbf60a1bddd ] ||
        problem "not a compiled translation: $qm"
done

desktop-file-validate "$prefix/share/applications/$app.desktop" || problem "desktop entry"
appstreamcli validate --no-net "$prefix/share/metainfo/$app.metainfo.xml" >"$work/as.txt" 2>&1 ||
    { cat "$work/as.txt" >&2; problem "AppStream metadata"; }
for page in pellorin pellorin-gui; do
    warnings="$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
        man --warnings -l "$prefix/share/man/man1/$page.1.gz" 2>&1 >/dev/null)"
    [ -z "$warnings" ] || { echo "$warnings" >&2; problem "manual page $page.1"; }
done
bash -n "$prefix/share/bash-completion/completions/pellorin" || problem "bash completion"
zsh -n "$prefix/share/zsh/vendor-completions/_pellorin" || problem "zsh completion"

# The programs run from the prefix and find their data there, not in the build tree.
"$prefix/bin/pellorin" --version >/dev/null || problem "pellorin --version"
mkdir -p "$work/elsewhere"
cp -a "$prefix" "$work/elsewhere/"
"$work/elsewhere/usr/bin/pellorin" raw --list-types >/dev/null 2>"$work/types.txt" ||
    { cat "$work/types.txt" >&2; problem "a relocated install does not find its signature files"; }

# The installed JSON Schemas are the ones the program prints.
for schema in basic carve deep drives load-log partitions read; do
    "$prefix/bin/pellorin" --json-schema "$schema" |
        cmp -s - "$prefix/share/pellorin/schema/$schema.schema.json" ||
        problem "pellorin --json-schema $schema differs from the installed schema"
done

# The file type, as the file manager sees it.
bash "$root/tests/images/make.sh" sample_card "$build/test-images/sample_card" >/dev/null
"$prefix/bin/pellorin" basic "$build/test-images/sample_card/image.img" --list \
    --log "$work/card.RMX" >/dev/null 2>&1 || problem "pellorin basic --log"
cp "$work/card.RMX" "$work/card-log"
export XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config"
export XDG_DATA_DIRS="$prefix/share" XDG_CONFIG_DIRS="$work/etc-xdg" XDG_CURRENT_DESKTOP=""
unset KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID DESKTOP_SESSION
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
update-mime-database "$prefix/share/mime"
update-desktop-database "$prefix/share/applications"
type=application/x-pellorin-recovery-log
for f in card.RMX card-log; do
    got="$(xdg-mime query filetype "$work/$f")"
    [ "$got" = "$type" ] || problem "$f is '$got', not $type"
done
got="$(xdg-mime query default "$type")"
[ "$got" = "$app.desktop" ] || problem "$type opens with '$got', not $app.desktop"
grep -q '^Exec=pellorin-gui %f$' "$prefix/share/applications/$app.desktop" ||
    problem "the desktop entry does not pass the file to pellorin-gui"

[ "$fail" -eq 0 ] && echo "check-install: the installed layout is complete and valid"
exit "$fail"
