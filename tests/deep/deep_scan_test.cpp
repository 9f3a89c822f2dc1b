// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "deep/deep_fat.h"
#include "deep/deep_records.h"
#include "deep/deep_scan.h"
#include "deep_bytes.h"
#include "support/memory_source.h"
#include "support/scripted.h"

namespace pellorin {
namespace {

using namespace test;

// Copies the bytes into the image at sector * 512, and the caller must keep sector and length
// inside the image.
void place(std::vector<std::uint8_t>& image, std::uint64_t sector,
           const std::vector<std::uint8_t>& bytes) {
    std::copy(bytes.begin(), bytes.end(),
              image.begin() + static_cast<std::ptrdiff_t>(sector * 512));
}

// job is declared after reporter and decisions because members are built in declaration order and
// its initializer takes both.
struct ScanFixture : ::testing::Test {
    MemoryOpener opener;
    RecordingReporter reporter;
    ScriptedDecisions decisions;
    JobContext job{reporter, decisions};
    WorkingStores stores;

    // Registers the image under "card" and opens it, so each test opens one image.
    SectorReader open(std::vector<std::uint8_t> image) {
        opener.add("card", std::move(image));
        return std::move(SectorReader::open(opener, "card").value());
    }
};

TEST_F(ScanFixture, FindsRowsInEveryReadWithAbsoluteSectors) {
    std::vector<std::uint8_t> image(3000 * 512);
    // This boot sector has 4 sectors per cluster, 1 reserved sector, 200 sectors per FAT, 512 root
    // entries and 60000 sectors; sector 1100 lies in the read of sectors 1024 to 2047.
    place(image, 1100, fat16Boot(4, 1, 200, 512, 60000));  // in the second 1024-sector read
    place(image, 2999, dirStart(9, 0));                    // the last, shortened read
    // One sector that is both a boot sector and a directory start gives a row of each.
    auto both = fat32Boot(8, 32, 1000, 100000);
    // The first 64 bytes hold the "." and ".." entries; copying them over the boot sector's start
    // also overwrites the fields at 0x0D and 0x0E, which the next lines set back.
    auto dir = dirStart(3, 0);
    std::copy(dir.begin(), dir.begin() + 64, both.begin());
    both[0x0D] = 8;  // the "." entry's creation-time bytes double as the cluster size
    // The reserved-sector count also lies inside the "." entry and is written back as 32.
    put16(both, 0x0E, 32);
    place(image, 5, both);
    SectorReader reader = open(image);

    // The range {0, 3000} is read in pieces of 1024, 1024 and 952 sectors.
    ASSERT_TRUE(runFatSectorScan(job, reader, {0, 3000}, stores));
    const WorkingStore& boots = stores.get(StoreId::BootSectors);
    const WorkingStore& dirs = stores.get(StoreId::DeepDir);
    ASSERT_EQ(boots.rowCount(), 2u);
    // Rows come out in sector order, so the boot sector at sector 5 comes before the one at 1100.
    EXPECT_EQ(boots.cell(0, bootcol::kSector), "5");
    EXPECT_EQ(boots.cell(1, bootcol::kSector), "1100");
    // The first FAT follows the single reserved sector: 1100 + 1.
    EXPECT_EQ(boots.cell(1, bootcol::kFirstFat), "1101");
    ASSERT_EQ(dirs.rowCount(), 2u);
    EXPECT_EQ(dirs.cell(0, deepdircol::kSector), "5");
    EXPECT_EQ(dirs.cell(1, deepdircol::kSector), "2999");
    EXPECT_EQ(dirs.cell(1, deepdircol::kSelfCluster), "9");
    // No analysis has run yet, so no file system is assigned; the inference test below sees "1"
    // after analyseFatFindings.
    EXPECT_EQ(dirs.cell(1, deepdircol::kFileSystem), "0");
    // Three reads: 1024, 1024 and the 952 sectors left.
    EXPECT_EQ(opener.openCount, 1);
    ASSERT_FALSE(reporter.progressCalls.empty());
    // The last progress report covers the full 3000 of 3000.
    EXPECT_EQ(reporter.progressCalls.back().first, 3000u);
    EXPECT_EQ(reporter.progressCalls.back().second, 3000u);
    EXPECT_EQ(reporter.statuses.front(), "Searching for lost data...");
}

TEST_F(ScanFixture, UnreadableSectorCostsItselfNotItsUnit) {
    std::vector<std::uint8_t> image(3072 * 512);
    place(image, 10, dirStart(4, 0));
    place(image, 1500, dirStart(5, 0));  // in the unit with the bad sectors
    place(image, 1600, dirStart(7, 0));  // itself unreadable
    place(image, 2100, dirStart(6, 0));
    // Both bad sectors fall in the unit of sectors 1024 to 2047.
    opener.faults->addBad(1024);
    opener.faults->addBad(1600);
    SectorReader reader = open(image);
    MediumState medium;
    // With the opener and a MediumState passed, a failed unit costs only its bad sectors: sector
    // 1500 in that unit is still found, and the bad sectors land in medium.unreadable.
    ASSERT_TRUE(runFatSectorScan(job, reader, {0, 3072}, stores, &opener, &medium));
    const WorkingStore& dirs = stores.get(StoreId::DeepDir);
    ASSERT_EQ(dirs.rowCount(), 3u);
    EXPECT_EQ(dirs.cell(0, deepdircol::kSector), "10");
    EXPECT_EQ(dirs.cell(1, deepdircol::kSector), "1500");
    EXPECT_EQ(dirs.cell(2, deepdircol::kSector), "2100");
    // Each bad sector is recorded as its own one-sector span.
    EXPECT_EQ(medium.unreadable.ranges(), (std::vector<SectorSpan>{{1024, 1}, {1600, 1}}));
    // No question about the read errors was put to the user.
    EXPECT_TRUE(decisions.asked.empty());
}

TEST_F(ScanFixture, RangeIsStartInclusiveEndExclusiveAndStopEndsTheScan) {
    std::vector<std::uint8_t> image(4096 * 512);
    for (std::uint64_t s : {99, 100, 2000, 2047, 2048})
        place(image, s, dirStart(static_cast<std::uint32_t>(s), 0));
    SectorReader reader = open(image);
    // Start 100 is included and end 2048 is not, so 99 and 2048 are left out, giving 100, 2000 and
    // 2047.
    ASSERT_TRUE(runFatSectorScan(job, reader, {100, 2048}, stores));
    const WorkingStore& dirs = stores.get(StoreId::DeepDir);
    ASSERT_EQ(dirs.rowCount(), 3u);
    EXPECT_EQ(dirs.cell(0, deepdircol::kSector), "100");
    EXPECT_EQ(dirs.cell(2, deepdircol::kSector), "2047");

    WorkingStores fresh;
    std::stop_source stop;
    JobContext stopped(reporter, decisions, stop);
    // Stop is requested before the scan starts, so it returns false and adds no rows; fresh stores
    // keep the earlier rows out of the count.
    stop.request_stop();
    EXPECT_FALSE(runFatSectorScan(stopped, reader, {0, 4096}, fresh));
    EXPECT_EQ(fresh.get(StoreId::DeepDir).rowCount(), 0u);
}

TEST_F(ScanFixture, InferredFileSystemFindsItsFatCopiesBeforeClusterZero) {
    // A FAT16 volume without boot sector: FATs at 40 and 240 (SPF 200), 32 root sectors at 440,
    // 4 sectors per cluster, cluster 2 at 472, so cluster 0 at 464.
    std::vector<std::uint8_t> image(2048 * 512);
    for (std::uint64_t fat : {40, 240}) {
        std::vector<std::uint8_t> first(512);
        // Both FAT copies start the same way, and the analysis reports them at 40 and 240.
        first[0] = 0xF8, first[1] = 0xFF, first[2] = 0xFF, first[3] = 0xFF;
        place(image, fat, first);
    }
    // The directories at clusters 3, 7 and 9 lie at sectors 476, 492 and 500; the last two name
    // cluster 3 as their parent.
    place(image, 464 + 3 * 4, dirStart(3, 0));
    place(image, 464 + 7 * 4, dirStart(7, 3));
    place(image, 464 + 9 * 4, dirStart(9, 3));
    SectorReader reader = open(image);
    ASSERT_TRUE(runFatSectorScan(job, reader, {0, 2048}, stores));
    // One file system is inferred from the directories and the FAT copies.
    ASSERT_EQ(analyseFatFindings(job, reader, stores, FsKind::Fat16, 2048), 1u);
    const WorkingStore& fs = stores.get(StoreId::FileSystems);
    EXPECT_EQ(fs.cell(0, fscol::kSector), "0");
    EXPECT_EQ(fs.cell(0, fscol::kSpc), "4");
    // 464 = root start 440 + 32 root sectors - 2 clusters * 4 sectors.
    EXPECT_EQ(fs.cell(0, fscol::kCluster0Start), "464");
    EXPECT_EQ(fs.cell(0, fscol::kReadFatZero), "1");
    EXPECT_EQ(fs.cell(0, fscol::kFirstFat), "40");
    EXPECT_EQ(fs.cell(0, fscol::kSecondFat), "240");
    EXPECT_EQ(fs.cell(0, fscol::kSpf), "200");
    // Root start 440 = second FAT at 240 + 200 sectors per FAT.
    EXPECT_EQ(fs.cell(0, fscol::kRootStart), "440");
    EXPECT_EQ(fs.cell(0, fscol::kRootSectors), "32");
    EXPECT_EQ(fs.cell(0, fscol::kPartType), "FAT16");
    const WorkingStore& dirs = stores.get(StoreId::DeepDir);
    // After analysis, every directory row points at file system 1 and carries its cluster-0
    // sector.
    for (std::size_t r = 0; r < dirs.rowCount(); ++r) {
        EXPECT_EQ(dirs.cell(r, deepdircol::kFileSystem), "1");
        EXPECT_EQ(dirs.cell(r, deepdircol::kCluster0Start), "464");
    }
}

TEST_F(ScanFixture, BootSectorAloneStandsForTheFileSystemWhenNoDirectoryIsFound) {
    std::vector<std::uint8_t> image(1024 * 512);
    // The file system covers 900 sectors from sector 63.
    place(image, 63, fat16Boot(4, 1, 100, 512, 900));
    SectorReader reader = open(image);
    ASSERT_TRUE(runFatSectorScan(job, reader, {0, 1024}, stores));
    // With no directory rows, the boot sector alone yields the one file system.
    ASSERT_EQ(analyseFatFindings(job, reader, stores, FsKind::Fat16, 1024), 1u);
    const WorkingStore& fs = stores.get(StoreId::FileSystems);
    EXPECT_EQ(fs.cell(0, fscol::kSector), "63");
    // End sector 963 = 63 + 900 total sectors.
    EXPECT_EQ(fs.cell(0, fscol::kEndSector), "963");
}

}  // namespace
}  // namespace pellorin
