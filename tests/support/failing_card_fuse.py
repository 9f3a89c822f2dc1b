#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# A card with bad sectors: serves IMAGE as MOUNTPOINT/card.img through FUSE with direct I/O, and
# fails with EIO every read that touches one of the sector ranges FIRST:COUNT. A loop device
# over the file passes each read on as it comes, as a card reader does. --delay-ms N makes every
# read take N ms more, as a slow reader would, so that a test can pull the card mid-scan.
# Usage: failing_card_fuse.py [--delay-ms N] IMAGE MOUNTPOINT [FIRST:COUNT...]
import errno
import os
import stat
import sys
import time

from fusepy import FUSE, FuseOSError, Operations

SECTOR = 512


class FailingCard(Operations):
    def __init__(self, image, bad, delay):
        self.fd = os.open(image, os.O_RDONLY)
        self.size = os.fstat(self.fd).st_size
        self.bad = bad
        self.delay = delay

    def getattr(self, path, fh=None):
        if path == "/":
            return {"st_mode": stat.S_IFDIR | 0o755, "st_nlink": 2}
        if path == "/card.img":
            return {"st_mode": stat.S_IFREG | 0o444, "st_nlink": 1, "st_size": self.size}
        raise FuseOSError(errno.ENOENT)

    def readdir(self, path, fh):
        return [".", "..", "card.img"]

    def open(self, path, flags):
        if path != "/card.img":
            raise FuseOSError(errno.ENOENT)
        if flags & (os.O_WRONLY | os.O_RDWR):
            raise FuseOSError(errno.EROFS)
        return 0

    def read(self, path, size, offset, fh):
        if size == 0:
            return b""
        if self.delay:
            time.sleep(self.delay)
        first, last = offset // SECTOR, (offset + size - 1) // SECTOR
        for start, count in self.bad:
            if first < start + count and last >= start:
                raise FuseOSError(errno.EIO)
        return os.pread(self.fd, size, offset)


def main():
    args = sys.argv[1:]
    delay = 0.0
    if len(args) >= 2 and args[0] == "--delay-ms":
        delay = int(args[1]) / 1000.0
        args = args[2:]
    if len(args) < 2:
        sys.exit("usage: failing_card_fuse.py [--delay-ms N] IMAGE MOUNTPOINT [FIRST:COUNT...]")
    bad = [tuple(int(v) for v in arg.split(":")) for arg in args[2:]]
    FUSE(FailingCard(args[0], bad, delay), args[1], foreground=True, nothreads=True, ro=True,
         direct_io=True)


if __name__ == "__main__":
    main()
