// SPDX-License-Identifier: GPL-3.0-or-later
#include "save/body_file.h"

#include <ctime>

#include "support/text.h"

namespace pellorin {

namespace {

// Unknown and non-positive times both become "0", which mactime reads as not known: an absent time
// and a time of -5 seconds each give "0".
std::string seconds(const std::optional<Timestamp>& t) {
    return t && t->seconds > 0 ? std::to_string(t->seconds) : "0";
}

}  // namespace

// The MD5, UID, GID and ctime fields are always written as 0. The created time fills the last
// field, crtime, so the order of the time fields is atime, mtime, 0, crtime.
std::string bodyFileLine(const BodyEntry& e) {
    std::string name;
    // Each character is handled once, after control characters are escaped. For example, "a|b%"
    // becomes "a%7Cb%25".
    for (char c : escapeControlCharacters(e.path)) {
        if (c == '%')
            name += "%25";
        else if (c == '|')
            name += "%7C";
        else
            name += c;
    }
    if (e.deleted) name += " (deleted)";
    const char* mode = e.folder ? "d/drwxrwxrwx" : "r/rrwxrwxrwx";
    return "0|" + name + "|" + std::to_string(e.number) + "|" + mode + "|0|0|" +
           std::to_string(e.size) + "|" + seconds(e.times.accessed) + "|" +
           seconds(e.times.modified) + "|0|" + seconds(e.times.created) + "\n";
}

std::string listingTime(const std::optional<Timestamp>& t) {
    if (!t) return "-";
    const auto when = static_cast<std::time_t>(t->seconds);
    std::tm tm{};
    // When localtime_r cannot convert the time, for example because it is out of range, the result
    // is "-", the same as for a missing time.
    if (!::localtime_r(&when, &tm)) return "-";
    return format("%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
}

}  // namespace pellorin
