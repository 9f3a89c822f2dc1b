// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Windows recycle bin on NTFS: a deleted file is moved into $RECYCLE.BIN\<SID>\ as
// "$R<id>.<ext>", and beside it "$I<id>.<ext>" records where it came from. Version 1 (Vista to
// 8.1) keeps the path in a fixed 260-character field at 0x18; version 2 (Windows 10 on) keeps
// its length at 0x18 and the path from 0x1C.

#include <cstdint>
#include <optional>
#include <string>

#include "support/bytes.h"

namespace pellorin {

struct RecycleBinInfo {
    std::uint64_t size = 0;         // the file's size when it was deleted
    std::uint64_t deletedTime = 0;  // FILETIME
    std::string originalPath;       // UTF-8 as stored, "C:\Holiday\IMG_0042.JPG"
};

// The contents of a "$I" file; nothing for an unknown version, a path that leaves the data or
// is empty.
std::optional<RecycleBinInfo> parseRecycleBinInfo(ByteSpan bytes);

// The original path below its drive, '/'-separated ("Holiday/IMG_0042.JPG"); "." and ".."
// pieces are dropped so the path can only name a place below a folder.
std::string recycledRelativePath(const std::string& originalPath);

// "$IABC123.JPG" for "$RABC123.JPG"; empty when the name is not a recycled file's.
std::string recycleInfoNameFor(const std::string& recycledName);

}  // namespace pellorin
