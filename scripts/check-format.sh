#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks that every C++ source of the project follows its .clang-format; lists the files that
# do not and fails. Usage: check-format.sh [--fix]   (--fix formats them in place)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
command -v clang-format >/dev/null || { echo "missing clang-format: run scripts/install-deps.sh" >&2; exit 1; }
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
    clang-format -i --style=file "${files[@]}"
    exit 0
fi
# Every source names its licence in its first lines.
mapfile -t sources < <(git ls-files '*.cpp' '*.h' '*.sh' '*.py' '*.cmake' 'CMakeLists.txt' '**/CMakeLists.txt')
unlicensed=()
for f in "${sources[@]}"; do
    head -n 3 "$f" | grep -q 'SPDX-License-Identifier: GPL-3.0-or-later' || unlicensed+=("$f")
done
if [ ${#unlicensed[@]} -gt 0 ]; then
    printf 'no SPDX-License-Identifier line: %s\n' "${unlicensed[@]}" >&2
    exit 1
fi
if ! clang-format --dry-run -Werror --style=file "${files[@]}"; then
    echo "formatting differs from .clang-format; run scripts/check-format.sh --fix" >&2
    exit 1
fi
