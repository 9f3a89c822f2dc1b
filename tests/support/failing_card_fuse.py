#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# A card with bad sectors: serves IMAGE as MOUNTPOINT/card.img through FUSE with direct I/O, and
# fails with EIO every read that touches one of the sector ranges FIRST:COUNT. A loop device
# over the file passes each read on as it comes, as a card reader does.
# Usage: failing_card_fuse.py IMAGE MOUNTPOINT FIRST:COUNT...
import errno
import os
import stat
import sys

from fusepy import FUSE, FuseOSError, Operations

SECTOR = 512


class FailingCard(Operations):
    def __init__(self, image, bad):
        self.fd = os.open(image, os.O_RDONLY)
        self.size = os.fstat(self.fd).st_size
        self.bad = bad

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
        first, last = offset // SECTOR, (offset + size - 1) // SECTOR
        for start, count in self.bad:
            if first < start + count and last >= start:
                raise FuseOSError(errno.EIO)
        return os.pread(self.fd, size, offset)


def main():
    if len(sys.argv) < 4:
        sys.exit("usage: failing_card_fuse.py IMAGE MOUNTPOINT FIRST:COUNT...")
    bad = [tuple(int(v) for v in arg.split(":")) for arg in sys.argv[3:]]
    FUSE(FailingCard(sys.argv[1], bad), sys.argv[2], foreground=True, nothreads=True, ro=True,
         direct_io=True)


if __name__ == "__main__":
    main()
