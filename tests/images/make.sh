#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds one cached test image: make.sh SCRIPT OUTDIR [ARGS...]. A lock in the cache folder
# keeps parallel test processes from building the same image twice; OUTDIR/.done marks a
# finished image.
set -euo pipefail
script="$1"; out="$2"; shift 2
cache="$(dirname "$out")"
mkdir -p "$cache"
exec 9>"$cache/.lock"
flock 9
[ -e "$out/.done" ] && exit 0
bash "$(dirname "$0")/$script.sh" "$out" "$@"
touch "$out/.done"
