#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Prints which folder includes which (one "from -> to  (count)" line per pair), from the quoted
# includes of the sources. Usage: scripts/include-graph.sh [ROOT]. The layers run downwards
# only; a line whose target sits above its source is a wrong-way include.
set -uo pipefail
root="$(cd "${1:-$(dirname "$0")/..}" && pwd)"
cd "$root"
# A file's folder: src/X -> X, gui/X -> gui/X, anything else -> its top folder.
folder_of() {
    case "$1" in
        src/*/*) echo "${1#src/}" | cut -d/ -f1 ;;
        gui/*/*) echo "$1" | cut -d/ -f1-2 ;;
        *) echo "$1" | cut -d/ -f1 ;;
    esac
}
git ls-files -co --exclude-standard '*.cpp' '*.h' | grep -v '^tests/\|^bench/\|^fuzz/' | while read -r f; do
    from="$(folder_of "$f")"
    { grep -ho '^#include "[^"]*"' "$f" || true; } | sed 's/#include "\(.*\)"/\1/' | while read -r inc; do
        case "$inc" in
            */*) to="$(echo "$inc" | cut -d/ -f1)"
                 # GUI folders are spelt from gui/ (app/..., search/..., widgets/...).
                 case "$from" in gui/*|app|search) [ -d "gui/$to" ] && to="gui/$to";; esac
                 ;;
            *) to="$from" ;;
        esac
        [ "$to" = "$from" ] || echo "$from -> $to"
    done
done | sort | uniq -c | awk '{ printf "%-28s (%d)\n", $2 " " $3 " " $4, $1 }'
