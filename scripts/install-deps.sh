#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages Pellorin needs to build, test and generate its test images.
# Run as root on Debian 12; packages already present are left alone.
set -euo pipefail
PACKAGES=(
    # build
    g++ cmake ninja-build pkg-config git ccache nlohmann-json3-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    qt6-base-dev libudev-dev libblkid-dev libturbojpeg0-dev qt6-tools-dev qt6-l10n-tools
    # E01 images (libewf), and ewfacquire to make them in the tests
    libewf-dev ewf-tools
    # fuzzing and sanitizers
    clang libclang-rt-14-dev clang-format
    # test images: FAT, NTFS, partition tables, pictures, loop devices
    dosfstools mtools ntfs-3g fdisk util-linux imagemagick file xxd python3
    # --json output checked against its schemas
    python3-jsonschema
    # body files: The Sleuth Kit's mactime reads them in the tests
    sleuthkit
    # exFAT images: mkfs.exfat, and files written through exfat-fuse on a loop device
    exfatprogs exfat-fuse
    # a card with bad sectors: a FUSE file that fails chosen sectors, under a loop device
    python3-fusepy
    # disk images of failing cards: GNU ddrescue, to compare maps and first-pass times with
    gddrescue
    # GUI tests and screenshots
    xvfb xauth
    # GUI tests over the accessibility bus: the AT-SPI bus and its Python client (Debian's python3)
    at-spi2-core python3-pyatspi gir1.2-atspi-2.0 python3-gi
    # install layout and Debian package: validators, the file type database, the .deb checks
    desktop-file-utils appstream man-db shared-mime-info xdg-utils libfile-mimeinfo-perl
    librsvg2-bin lintian dpkg-dev fakeroot zsh bash-completion libglib2.0-bin
    # the Debian packages built from debian/ (scripts/check-deb.sh)
    debhelper
    # raw devices through UDisks2: sd-bus, and a private bus for the tests
    libsystemd-dev dbus
)
missing=()
for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages: ${missing[*]}" >&2
        echo "Run this script as root (or: sudo apt-get install ${missing[*]})." >&2
        exit 1
    fi
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
