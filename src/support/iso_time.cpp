// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/iso_time.h"

#include <cstdlib>

#include "support/text.h"

namespace pellorin {

namespace {

std::string isoText(const std::tm& tm, long offsetSeconds) {
    // ISO 8601 without its expanded form has four-digit years.
    if (tm.tm_year < -1900 || tm.tm_year > 9999 - 1900) return {};
    const char sign = offsetSeconds < 0 ? '-' : '+';
    // The offset is taken in whole minutes after dropping its sign; for example, -16200 s gives
    // '-' and 270 minutes, printed as "-04:30".
    const long off = std::labs(offsetSeconds) / 60;
    return format("%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, sign, off / 60, off % 60);
}

}  // namespace

std::string isoLocalTime(std::time_t t) {
    std::tm tm{};
    // localtime_r returns null when t cannot be broken down, giving empty text.
    if (!localtime_r(&t, &tm)) return {};
    // tm_gmtoff, a glibc and BSD field, holds the zone's seconds east of UTC, daylight saving
    // included.
    return isoText(tm, tm.tm_gmtoff);
}

std::string isoUtcTime(std::time_t t) {
    std::tm tm{};
    if (!gmtime_r(&t, &tm)) return {};
    return isoText(tm, 0);
}

}  // namespace pellorin
