// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/entry_times.h"

#include <ctime>

namespace pellorin {

namespace {

constexpr std::int64_t kFiletimeUnixEpoch = 116444736000000000;  // 1970-01-01 as a FILETIME
constexpr std::int64_t kFiletimeStepsPerSecond = 10000000;
constexpr std::int64_t kLatestSeconds = 7258118400;  // 2200-01-01

bool leapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Expects month 1..12; dosFields checks the range first, and the short-circuit keeps an
    // out-of-range month from indexing the table.
    return month == 2 && leapYear(year) ? 29 : kDays[month - 1];
}

// The broken-down DOS date and time, when every field is possible.
std::optional<std::tm> dosFields(std::uint16_t date, std::uint16_t time) {
    // A zero date word means the entry recorded no date.
    if (date == 0) return std::nullopt;
    // Bits 15-9 hold years after 1980, 8-5 the month, 4-0 the day; for example, 0x5821 gives 44 +
    // 1980 = 2024, month 1, day 1.
    const int year = 1980 + (date >> 9), month = (date >> 5) & 0x0F, day = date & 0x1F;
    // Seconds are stored halved, so the clock has two-second steps; for example, 0x6000 gives
    // 12:00:00.
    const int hour = time >> 11, minute = (time >> 5) & 0x3F, second = (time & 0x1F) * 2;
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return std::nullopt;
    // The five-bit field can reach 31, which is 62 seconds; 58 is the largest even second that
    // exists.
    if (hour > 23 || minute > 59 || second > 58) return std::nullopt;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // -1 lets mktime decide whether daylight saving applied on that date.
    tm.tm_isdst = -1;
    return tm;
}

std::optional<Timestamp> withTenMs(std::int64_t seconds, std::uint8_t tenMs) {
    // 0..199 covers the up to 1.99 s that the two-second step leaves out.
    if (tenMs > 199) return std::nullopt;
    // For example, tenMs 150 adds 1 second and 50 hundredths, giving 500,000,000 ns.
    return Timestamp{seconds + tenMs / 100, static_cast<std::uint32_t>(tenMs % 100) * 10000000u};
}

}  // namespace

std::optional<Timestamp> fatTimestamp(std::uint16_t date, std::uint16_t time, std::uint8_t tenMs) {
    auto tm = dosFields(date, time);
    if (!tm) return std::nullopt;
    const std::time_t t = std::mktime(&*tm);
    if (t == static_cast<std::time_t>(-1)) return std::nullopt;
    return withTenMs(static_cast<std::int64_t>(t), tenMs);
}

std::optional<Timestamp> exfatTimestamp(std::uint32_t dos, std::uint8_t tenMs,
                                        std::uint8_t utcOffset) {
    const auto date = static_cast<std::uint16_t>(dos >> 16);
    const auto time = static_cast<std::uint16_t>(dos & 0xFFFF);
    // With bit 7 clear, the offset byte is not valid, so the fields are read as this machine's
    // local time.
    if ((utcOffset & 0x80) == 0) return fatTimestamp(date, time, tenMs);
    auto tm = dosFields(date, time);
    if (!tm) return std::nullopt;
    // Seven-bit two's complement count of 15-minute steps east of UTC.
    int steps = utcOffset & 0x7F;
    // For example, 0xF8 leaves 0x78 = 120; bit 6 is set, so 120 - 128 = -8, which is two hours
    // west, and the UTC result is 7200 s later than the fields read as UTC.
    if (steps & 0x40) steps -= 0x80;
    // timegm reads the fields as UTC, so the recorded offset alone moves them, whatever zone this
    // machine is in.
    const std::time_t utc = ::timegm(&*tm);
    if (utc == static_cast<std::time_t>(-1)) return std::nullopt;
    return withTenMs(static_cast<std::int64_t>(utc) - std::int64_t{steps} * 15 * 60, tenMs);
}

std::optional<Timestamp> filetimeTimestamp(std::uint64_t filetime) {
    // Rejecting anything before 1970 keeps the unsigned subtraction below from wrapping.
    if (filetime < static_cast<std::uint64_t>(kFiletimeUnixEpoch)) return std::nullopt;
    const std::uint64_t since = filetime - static_cast<std::uint64_t>(kFiletimeUnixEpoch);
    const auto seconds = static_cast<std::int64_t>(since / kFiletimeStepsPerSecond);
    if (seconds >= kLatestSeconds) return std::nullopt;
    return Timestamp{seconds, static_cast<std::uint32_t>(since % kFiletimeStepsPerSecond) * 100u};
}

std::uint64_t toFiletime(const Timestamp& t) {
    // Nanoseconds below 100 are dropped, so a round trip through filetimeTimestamp keeps 100 ns
    // precision only.
    const std::int64_t steps = t.seconds * kFiletimeStepsPerSecond + t.nanoseconds / 100;
    return static_cast<std::uint64_t>(steps + kFiletimeUnixEpoch);
}

}  // namespace pellorin
