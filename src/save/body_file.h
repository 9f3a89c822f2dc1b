// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The listing as a body file, the line format that The Sleuth Kit's `fls -m` writes and its
// `mactime` reads into a timeline:
//   MD5|name|inode|mode_as_string|UID|GID|size|atime|mtime|ctime|crtime
// with times as Unix seconds (0: not known) and the entry's number (first cluster or MFT
// record) as the inode.

#include <cstdint>
#include <string>
#include <string_view>

#include "support/entry_times.h"

namespace pellorin {

struct BodyEntry {
    std::string_view path;  // "/DCIM/100CAMRA/IMG_0001.JPG"
    std::uint64_t number = 0;
    bool folder = false;
    bool deleted = false;
    std::uint64_t size = 0;
    EntryTimes times;
};

// One line, newline included. The name is escaped as the listing escapes it, then '%' and '|'
// become %25 and %7C, which mactime turns back; a deleted entry is marked "(deleted)" as fls
// marks it.
std::string bodyFileLine(const BodyEntry& entry);

// A time as the long listing shows it, in local time ("2024-05-01 12:30:15"), or "-".
std::string listingTime(const std::optional<Timestamp>& t);

}  // namespace pellorin
