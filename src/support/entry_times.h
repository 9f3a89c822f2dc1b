// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The times a directory entry records (made, last written, last read) as Unix times, from the
// FAT, exFAT and NTFS encodings. A field that holds no possible date gives nothing: a damaged
// entry's garbage is never applied to a saved file.

#include <cstdint>
#include <optional>

namespace pellorin {

struct Timestamp {
    std::int64_t seconds = 0;  // since 1970-01-01 00:00 UTC
    std::uint32_t nanoseconds = 0;
    friend bool operator==(const Timestamp&, const Timestamp&) = default;
};

struct EntryTimes {
    std::optional<Timestamp> modified;
    std::optional<Timestamp> accessed;
    std::optional<Timestamp> created;
    bool empty() const { return !modified && !accessed && !created; }
};

// A FAT date and time word pair with the creation time's 10 ms count (0-199). FAT keeps local
// time without a zone: it is read as this computer's local time. Nothing for a zero date or an
// impossible one (month 13, 30 February, 25:00).
std::optional<Timestamp> fatTimestamp(std::uint16_t date, std::uint16_t time,
                                      std::uint8_t tenMs = 0);
// An exFAT timestamp: the DOS date and time, the 10 ms count and the UTC offset byte (bit 7
// marks it valid). Without a valid offset it is local time, as on FAT.
std::optional<Timestamp> exfatTimestamp(std::uint32_t dos, std::uint8_t tenMs,
                                        std::uint8_t utcOffset);
// An NTFS FILETIME (100 ns steps since 1601, UTC); nothing before 1970 or after 2200, which no
// camera or computer wrote.
std::optional<Timestamp> filetimeTimestamp(std::uint64_t filetime);
// The FILETIME of a Unix time (for destinations that keep a creation time as one).
std::uint64_t toFiletime(const Timestamp& t);

}  // namespace pellorin
