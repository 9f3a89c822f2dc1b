#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Quick start: installs what is missing, builds, generates a sample camera card image (FAT32,
# DCIM/100CAMRA with photos, some deleted) and recovers its photos into ./recovered.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" "$root/build"
sample="$root/build/sample-card"
bash "$root/tests/images/make.sh" sample_card "$sample"
img="$sample/image.img"
pellorin="$root/build/cli/pellorin"
echo
echo "Sample card: $img"
if "$pellorin" --help | grep -q '^  basic '; then
    out="$root/recovered"
    rm -rf "$out"
    "$pellorin" basic "$img" --list
    "$pellorin" basic "$img" --out "$out"
    echo "Recovered files are in $out"
else
    "$pellorin" read "$img" --sector 0
    "$pellorin" read "$img" --sector 2048
fi
