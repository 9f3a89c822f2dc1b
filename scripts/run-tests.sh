#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds and runs every test.
# Usage: run-tests.sh [--sanitize]   (--sanitize: AddressSanitizer + UBSan build in build-asan)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
if [ "${1:-}" = "--sanitize" ]; then
    dir="$root/build-asan"
    bash "$root/scripts/build.sh" "$dir" -DPELLORIN_SANITIZE=ON -DPELLORIN_BUILD_BENCH=OFF \
        -DPELLORIN_WERROR=ON
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")" && pwd)/lsan.supp"
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
else
    dir="$root/build"
    bash "$root/scripts/build.sh" "$dir" -DPELLORIN_WERROR=ON
fi
export QT_QPA_PLATFORM=offscreen
cd "$dir"
ctest -j2 --output-on-failure --timeout 1200
# The installed layout and the Debian packages (a plain build only: the sanitizer build is not
# what gets installed; the packages are built from the sources by dpkg-buildpackage).
if [ "$dir" = "$root/build" ]; then
    bash "$root/scripts/check-install.sh" "$dir"
    bash "$root/scripts/check-deb.sh"
fi
