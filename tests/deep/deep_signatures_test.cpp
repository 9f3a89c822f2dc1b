// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "deep/deep_records.h"
#include "deep/deep_signatures.h"
#include "deep_bytes.h"

namespace pellorin {
namespace {

using namespace test;

TEST(DeepBootSector, Fat32ColumnsDeriveFromItsOwnSector) {
    // A boot sector found at sector 4096: every sector column is absolute.
    auto boot = fat32Boot(8, 32, 1000, 2000000, 2);
    auto fs = parseDeepBootSector(boot, 4096);
    ASSERT_TRUE(fs);
    EXPECT_EQ(bootSecCells(*fs),
              (std::vector<std::string>{"4096", "1000", "8", "0", "2", "32",
                                        std::to_string(4096 + 32 + 2000 - 16), "4128", "5128",
                                        std::to_string(4096 + 2000000), "FAT32"}));
}

TEST(DeepBootSector, Fat16UsesRootAreaAndEitherTotalField) {
    // 512 root entries = 32 sectors; the data area starts after them.
    auto boot = fat16Boot(4, 1, 200, 512, 60000);
    auto fs = parseDeepBootSector(boot, 1100);  // after the first 1024-sector read
    ASSERT_TRUE(fs);
    EXPECT_EQ(fs->partType, FsKind::Fat16);
    EXPECT_EQ(fs->rootSectors, 32u);
    EXPECT_EQ(fs->rootStart, 1100u + 1 + 400);
    EXPECT_EQ(fs->cluster0Start, 1100u + 1 + 400 + 32 - 8);
    EXPECT_EQ(fs->firstFat, 1101u);
    EXPECT_EQ(fs->secondFat, 1301u);
    EXPECT_EQ(fs->totalSectors, 1100u + 60000);

    // With the 16-bit total 0 the 32-bit one counts.
    auto big = fat16Boot(32, 4, 250, 512, 0, 1500000);
    EXPECT_EQ(parseDeepBootSector(big, 63)->totalSectors, 63u + 1500000);
}

TEST(DeepBootSector, EachSignatureByteMatters) {
    const auto good32 = fat32Boot(8, 32, 1000, 2000000);
    for (std::size_t off : {std::size_t{510}, std::size_t{511}}) {
        auto b = good32;
        b[off] ^= 0xFF;
        EXPECT_FALSE(parseDeepBootSector(b, 0)) << "offset " << off;
    }
    // "FAT32" label without its digits, and a FAT16 label with a wrong digit.
    auto noLabel = good32;
    noLabel[0x56] = ' ';
    EXPECT_FALSE(parseDeepBootSector(noLabel, 0));
    auto bad16 = fat16Boot(4, 1, 200, 512, 60000);
    bad16[0x3A] = '7';
    EXPECT_FALSE(parseDeepBootSector(bad16, 0));
    // The FAT32 test comes first: a sector that carries both labels is FAT32.
    auto both = good32;
    putText(both, 0x36, "FAT16   ");
    EXPECT_EQ(parseDeepBootSector(both, 0)->partType, FsKind::Fat32);
}

TEST(DeepBootSector, IllegalClusterSizeOrNegativeClusterZeroIsNotABootSector) {
    for (std::uint8_t spc : {0, 3, 255}) {
        EXPECT_FALSE(parseDeepBootSector(fat32Boot(spc, 32, 1000, 100000), 0)) << int(spc);
    }
    // reserved 1, SPF 0, 0 root sectors, SPC 128: cluster 0 would lie before sector 0.
    EXPECT_FALSE(parseDeepBootSector(fat16Boot(128, 1, 0, 0, 1000), 0));
    EXPECT_FALSE(parseDeepBootSector(std::vector<std::uint8_t>(100), 0)) << "short buffer";
}

TEST(DeepDirectoryStart, ReadsBothClusterWordsDateAndTime) {
    auto s = dirStart(0x00012345, 0x00010002, 0x4A21, 0x7BCD);
    auto d = parseDirectoryClusterStart(s);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->selfCluster, 0x00012345u);
    EXPECT_EQ(d->parentCluster, 0x00010002u);
    EXPECT_EQ(d->date, 0x4A21);
    EXPECT_EQ(d->time, 0x7BCD);
    EXPECT_EQ(parseDirectoryClusterStart(dirStart(7, 0))->parentCluster, 0u) << "child of the root";
}

TEST(DeepDirectoryStart, EachMarkerByteMatters) {
    const auto good = dirStart(5, 3);
    for (std::size_t off : {0, 1, 0x20, 0x21, 0x22}) {
        auto b = good;
        b[off] = 'X';
        EXPECT_FALSE(parseDirectoryClusterStart(b)) << "offset " << off;
    }
}

TEST(DeepNtfsSignatures, FileRecordNeedsAllocatedSize1024) {
    std::vector<std::uint8_t> rec(512);
    putText(rec, 0, "FILE");
    put16(rec, 0x1C, 1024);
    EXPECT_TRUE(isDeepFileRecordStart(rec));
    put16(rec, 0x1C, 4096);
    EXPECT_FALSE(isDeepFileRecordStart(rec));
    put16(rec, 0x1C, 1024);
    rec[3] = 'X';
    EXPECT_FALSE(isDeepFileRecordStart(rec));

    std::vector<std::uint8_t> indx(512);
    putText(indx, 0, "INDX");
    EXPECT_TRUE(isIndexBlockStart(indx));
    EXPECT_FALSE(isIndexBlockStart(rec));
}

}  // namespace
}  // namespace pellorin
