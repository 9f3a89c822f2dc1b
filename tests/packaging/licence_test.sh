#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# One licence everywhere a user or a distribution reads it: COPYING, the machine-readable
# debian/copyright, the AppStream metadata and the program's --version.
# Usage: licence_test.sh SOURCE-DIR PELLORIN-BINARY
set -euo pipefail
src="$1"
pellorin="$2"
fail=0
problem() { echo "FAIL: $*" >&2; fail=1; }

grep -q 'GNU GENERAL PUBLIC LICENSE' "$src/COPYING" && grep -q 'Version 3, 29 June 2007' "$src/COPYING" ||
    problem "COPYING is not the GNU GPL version 3"
copyright="$src/debian/copyright"
head -n1 "$copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' ||
    problem "debian/copyright is not in the machine-readable format"
# The paragraph for every file names GPL-3+, and GPL-3+ has its text.
awk '/^Files: \*$/ {files = 1; next} files && /^License:/ {print $2; exit}' "$copyright" |
    grep -qx 'GPL-3+' || problem "debian/copyright: Files: * is not GPL-3+"
[ "$(grep -c '^License: GPL-3+$' "$copyright")" -ge 2 ] ||
    problem "debian/copyright has no stand-alone GPL-3+ licence paragraph"
grep -q 'either version 3 of the License, or (at your option)' "$copyright" ||
    problem "debian/copyright does not say 'or any later version'"
grep -q '<project_license>GPL-3.0-or-later</project_license>' \
    "$src/packaging/org.pellorin.Pellorin.metainfo.xml.in" || problem "AppStream project_license"
"$pellorin" --version | grep -q 'GNU GPL version 3 or later' || problem "pellorin --version"
exit "$fail"
