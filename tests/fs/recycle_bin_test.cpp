// SPDX-License-Identifier: GPL-3.0-or-later
// "$I" records of the recycle bin, versions 1 and 2, and the damaged ones a medium can hold.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fs/recycle_bin.h"

namespace pellorin {
namespace {

// Builds a "$I" record: a 0x18-byte header with the version in byte 0 and 12345 as a little-endian
// size at byte 8, then for version 2 a 4-byte little-endian character count, then the path as
// UTF-16LE with a two-byte terminator. A zero v2Chars counts the path plus its terminator, so
// "C:\a.txt" gets 9.
std::vector<std::uint8_t> info(std::uint64_t version, const std::u16string& path,
                               std::uint32_t v2Chars = 0) {
    std::vector<std::uint8_t> b(0x18, 0);
    b[0] = static_cast<std::uint8_t>(version);
    b[8] = 0x39, b[9] = 0x30;  // 12345 bytes
    if (version == 2) {
        const std::uint32_t n = v2Chars ? v2Chars : static_cast<std::uint32_t>(path.size() + 1);
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    }
    for (char16_t c : path) b.push_back(static_cast<std::uint8_t>(c)), b.push_back(c >> 8);
    b.push_back(0), b.push_back(0);
    // Version 1 has a fixed path field of 520 bytes (260 UTF-16 units) after the header, so the
    // record is zero-padded to that length.
    if (version == 1) b.resize(0x18 + 520, 0);
    return b;
}

TEST(RecycleBin, BothVersionsGiveTheOriginalPathBelowItsDrive) {
    for (std::uint64_t v : {1u, 2u}) {
        auto parsed = parseRecycleBinInfo(info(v, u"C:\\Holiday\\IMG_0042.JPG"));
        ASSERT_TRUE(parsed) << v;
        EXPECT_EQ(parsed->size, 12345u);
        EXPECT_EQ(recycledRelativePath(parsed->originalPath), "Holiday/IMG_0042.JPG");
    }
    EXPECT_EQ(recycledRelativePath("\\\\server\\share\\a\\b.txt"), "a/b.txt");
    // "." parts are dropped and ".." cannot climb above the drive root, so only "etc/passwd" is
    // left.
    EXPECT_EQ(recycledRelativePath("C:\\..\\..\\etc\\.\\passwd"), "etc/passwd");
    EXPECT_EQ(recycleInfoNameFor("$RABC123.JPG"), "$IABC123.JPG");
    EXPECT_EQ(recycleInfoNameFor("IMG.JPG"), "");
}

TEST(RecycleBin, DamagedRecordsGiveNothing) {
    EXPECT_FALSE(parseRecycleBinInfo(info(3, u"C:\\a.txt")));
    // An empty path still gets a count of 1 (the terminator alone), and that is refused.
    EXPECT_FALSE(parseRecycleBinInfo(info(2, u"")));
    auto cut = info(2, u"C:\\a.txt", 5000);  // a length beyond the record
    // Dropping the terminator as well leaves the record shorter than even the real path.
    cut.resize(cut.size() - 2);
    EXPECT_FALSE(parseRecycleBinInfo(cut));
    // The record is whole here; only the count of 0x10000 characters is out of bounds.
    EXPECT_FALSE(parseRecycleBinInfo(info(2, u"C:\\a.txt", 0x10000)));
    // Ten bytes are fewer than the 0x18-byte header.
    EXPECT_FALSE(parseRecycleBinInfo(std::vector<std::uint8_t>(10, 1)));
}

}  // namespace
}  // namespace pellorin
