// SPDX-License-Identifier: GPL-3.0-or-later
// Entry times from their on-disk encodings, and the body-file line built from them.

#include <gtest/gtest.h>

#include <cstdlib>

#include "save/body_file.h"
#include "support/entry_times.h"

namespace pellorin {
namespace {

constexpr std::uint16_t dosDate(int y, int m, int d) {
    return static_cast<std::uint16_t>(((y - 1980) << 9) | (m << 5) | d);
}
constexpr std::uint16_t dosTime(int h, int m, int s) {
    return static_cast<std::uint16_t>((h << 11) | (m << 5) | (s / 2));
}

TEST(EntryTimes, ExfatOffsetsAndFiletimesGiveUtc) {
    const std::uint32_t dos = (std::uint32_t{dosDate(2024, 5, 1)} << 16) | dosTime(12, 30, 14);
    // 1714566614 is 2024-05-01 12:30:14 UTC; +02:00 is 8 steps of 15 minutes, marked valid.
    EXPECT_EQ(exfatTimestamp(dos, 0, 0x80 | 8), (Timestamp{1714566614 - 7200, 0}));
    // -05:00: seven-bit two's complement.
    EXPECT_EQ(exfatTimestamp(dos, 0, 0x80 | (0x80 - 20)), (Timestamp{1714566614 + 18000, 0}));
    // The 10 ms count adds whole seconds and the rest as nanoseconds; past 199 it is garbage.
    EXPECT_EQ(exfatTimestamp(dos, 150, 0x80), (Timestamp{1714566615, 500000000}));
    EXPECT_EQ(exfatTimestamp(dos, 200, 0x80), std::nullopt);

    EXPECT_EQ(filetimeTimestamp(133590402140000000ull), (Timestamp{1714566614, 0}));
    EXPECT_EQ(filetimeTimestamp(0), std::nullopt);
    EXPECT_EQ(filetimeTimestamp(UINT64_MAX), std::nullopt);
    EXPECT_EQ(toFiletime(Timestamp{1714566614, 0}), 133590402140000000ull);
}

TEST(EntryTimes, ImpossibleFatDatesAreNotApplied) {
    EXPECT_TRUE(fatTimestamp(dosDate(2024, 2, 29), dosTime(23, 59, 58)).has_value());
    EXPECT_EQ(fatTimestamp(0, dosTime(12, 0, 0)), std::nullopt);  // unset
    EXPECT_EQ(fatTimestamp(dosDate(2023, 2, 29), 0), std::nullopt);
    EXPECT_EQ(fatTimestamp(dosDate(2024, 4, 31), 0), std::nullopt);
    EXPECT_EQ(fatTimestamp(static_cast<std::uint16_t>(dosDate(2024, 1, 1) | (13 << 5)), 0),
              std::nullopt);  // month 13
    EXPECT_EQ(fatTimestamp(dosDate(2024, 1, 1), static_cast<std::uint16_t>(24 << 11)),
              std::nullopt);
    EXPECT_EQ(fatTimestamp(dosDate(2024, 1, 1), static_cast<std::uint16_t>(60 << 5)), std::nullopt);
    EXPECT_EQ(fatTimestamp(dosDate(2024, 1, 1), 30), std::nullopt);  // 60 seconds
}

TEST(BodyFile, LinesCarryNumberSizeAndTimesWithNamesEscaped) {
    BodyEntry e;
    e.path = "/DCIM/a|b%c\x1b.JPG";
    e.number = 1234;
    e.size = 99;
    e.deleted = true;
    e.times.modified = Timestamp{1700000000, 5};
    e.times.created = Timestamp{1600000000, 0};
    // '|' would split the line and '%' start an escape for mactime; ESC must not reach a
    // terminal.
    EXPECT_EQ(bodyFileLine(e),
              "0|/DCIM/a%7Cb%25c\\x1B.JPG (deleted)|1234|r/rrwxrwxrwx|0|0|99|0|1700000000|0|"
              "1600000000\n");
    e.folder = true;
    e.deleted = false;
    e.times = {};
    EXPECT_EQ(bodyFileLine(e).substr(0, 2), "0|");
    EXPECT_NE(bodyFileLine(e).find("|1234|d/drwxrwxrwx|0|0|99|0|0|0|0\n"), std::string::npos);
}

}  // namespace
}  // namespace pellorin
