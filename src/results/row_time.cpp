// SPDX-License-Identifier: GPL-3.0-or-later
#include "results/row_time.h"

#include "support/iso_time.h"
#include "support/text.h"

namespace pellorin {

namespace {

// 100 ns intervals from 1601-01-01 to 1970-01-01.
constexpr std::uint64_t kFileTimeUnixEpoch = 116444736000000000ull;

// Splits the packed FAT words into fields and formats them. For example, timeWord 0x6000 gives
// hour 12, minute 0 and second 0, because the two-second count is doubled.
std::string fatTime(std::uint64_t dateWord, std::uint64_t timeWord) {
    // FAT date: year since 1980 (7 bits), month (4), day (5); time: hours (5), minutes (6),
    // two-second units (5).
    const unsigned year = 1980 + ((dateWord >> 9) & 0x7F);
    const unsigned month = (dateWord >> 5) & 0x0F;
    const unsigned day = dateWord & 0x1F;
    const unsigned hour = (timeWord >> 11) & 0x1F;
    const unsigned minute = (timeWord >> 5) & 0x3F;
    const unsigned second = (timeWord & 0x1F) * 2;
    // A word wider than 16 bits, month 0 or 13 to 15, day 0, hour 24 to 31, minute 60 to 63, or
    // seconds 60 to 62 all give empty text.
    if (dateWord > 0xFFFF || timeWord > 0xFFFF || month < 1 || month > 12 || day < 1 || hour > 23 ||
        minute > 59 || second > 59)
        return {};
    return format("%04u-%02u-%02uT%02u:%02u:%02u", year, month, day, hour, minute, second);
}

}  // namespace

std::string rowModifiedIso(const ListRow& row) {
    if (row.kind == FsKind::Ntfs) {
        // Times before the Unix epoch give empty text. The 100 ns count is divided by 10^7 to get
        // whole seconds, so any fraction is dropped.
        if (row.dateWord < kFileTimeUnixEpoch) return {};
        return isoUtcTime(static_cast<std::time_t>((row.dateWord - kFileTimeUnixEpoch) / 10000000));
    }
    // For FAT and exFAT rows, a zero date word means the entry has no date.
    if (row.dateWord == 0) return {};
    return fatTime(row.dateWord, row.timeWord);
}

}  // namespace pellorin
