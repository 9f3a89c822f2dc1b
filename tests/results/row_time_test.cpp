// SPDX-License-Identifier: GPL-3.0-or-later
// A listed file's time in ISO 8601: FAT's wall-clock words without a zone, NTFS's UTC with one.

#include <gtest/gtest.h>

#include "results/row_time.h"

namespace pellorin {
namespace {

ListRow fatRow(std::uint64_t date, std::uint64_t time) {
    ListRow row;
    row.kind = FsKind::Fat32;
    row.dateWord = date;
    row.timeWord = time;
    return row;
}

TEST(RowTime, FatWordsAndNtfsFileTimes) {
    // 2024-05-01 12:30:14: (44 << 9 | 5 << 5 | 1), (12 << 11 | 30 << 5 | 7).
    EXPECT_EQ(rowModifiedIso(fatRow(44 << 9 | 5 << 5 | 1, 12 << 11 | 30 << 5 | 7)),
              "2024-05-01T12:30:14");
    EXPECT_EQ(rowModifiedIso(fatRow(0, 0)), "") << "no date recorded";
    EXPECT_EQ(rowModifiedIso(fatRow(44 << 9 | 13 << 5 | 1, 0)), "") << "month 13";
    EXPECT_EQ(rowModifiedIso(fatRow(44 << 9 | 5 << 5 | 0, 0)), "") << "day 0";
    EXPECT_EQ(rowModifiedIso(fatRow(44 << 9 | 5 << 5 | 1, 24 << 11)), "") << "hour 24";

    ListRow ntfs;
    ntfs.kind = FsKind::Ntfs;
    ntfs.dateWord = 116444736000000000ull + 1714566615ull * 10000000;  // 2024-05-01 12:30:15Z
    EXPECT_EQ(rowModifiedIso(ntfs), "2024-05-01T12:30:15+00:00");
    ntfs.dateWord = 5;  // before 1970: not a time any NTFS driver writes
    EXPECT_EQ(rowModifiedIso(ntfs), "");
}

}  // namespace
}  // namespace pellorin
