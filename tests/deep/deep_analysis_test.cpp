// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <random>

#include "deep/deep_analysis.h"

namespace pellorin {
namespace {

// Tests the deep-search analysis that groups directory findings into FAT file systems.
// inferFileSystems derives sectors per cluster and the sector of cluster 0 from pairs of
// directories; confirmBootSectors attaches directories to boot sectors that were found;
// fatSearchWindow, applyFatStarts and inferredEndSector place the FATs, the root and the volume
// end. dir and boot build minimal records. A fileSystem of 0 marks an unassigned directory, and
// any other value is the 1-based position in fss. inferByPairs is a direct pair search that the
// randomized test uses as the reference for inferFileSystems.
DeepDirectory dir(std::uint64_t sector, std::uint32_t cluster, std::uint32_t parent = 0) {
    DeepDirectory d;
    d.sector = sector;
    d.selfCluster = cluster;
    d.parentCluster = parent;
    return d;
}

// Only the cluster size, cluster 0, the total sectors and the kind vary; the boot sector and first
// FAT positions are fixed.
DeepFileSystem boot(std::uint64_t c0, std::uint32_t spc, std::uint64_t total) {
    DeepFileSystem fs;
    fs.sector = 100;
    fs.spc = spc;
    fs.cluster0Start = c0;
    fs.totalSectors = total;
    fs.firstFat = 132;
    fs.partType = FsKind::Fat32;
    return fs;
}

// The pair search as written: every unassigned later row tested against the first one.
void inferByPairs(std::vector<DeepDirectory>& dirs, std::vector<DeepFileSystem>& fss) {
    // Each unassigned row is paired with the first later unassigned row that fits its grid; rows
    // already joined are skipped on both sides.
    for (std::size_t i = 0; i < dirs.size(); ++i) {
        if (dirs[i].fileSystem != 0) continue;
        const std::uint64_t si = dirs[i].sector, ci = dirs[i].selfCluster;
        for (std::size_t j = i + 1; j < dirs.size(); ++j) {
            if (dirs[j].fileSystem != 0) continue;
            const std::uint64_t sj = dirs[j].sector, cj = dirs[j].selfCluster;
            // The partner must have both a higher cluster and a higher sector, and the sector gap
            // must divide evenly by the cluster gap.
            if (cj <= ci || sj <= si || (sj - si) % (cj - ci) != 0) continue;
            // Sectors per cluster: directories at (10000, 3) and (10064, 5) give 64 / 2 = 32.
            const std::uint64_t k = (sj - si) / (cj - ci);
            // Only powers of two up to 128 are accepted; k & (k - 1) is zero only for a power of
            // two, and k is at least 1 here.
            if (k > 128 || (k & (k - 1)) != 0) continue;
            // Cluster 0 must lie above sector 0; for clusters 10 and 12 at sectors 80 and 96, 80 -
            // 10 * 8 = 0, so the pair is refused.
            if (si <= ci * k || si - ci * k != sj - cj * k) continue;
            DeepFileSystem fs;
            fs.spc = static_cast<std::uint32_t>(k);
            fs.cluster0Start = si - ci * k;
            fs.partType = FsKind::Fat32;
            fss.push_back(fs);
            const auto n = static_cast<std::uint32_t>(fss.size());
            // Every unassigned row on the new grid joins, including rows i and j, and takes the
            // new 1-based number.
            for (auto& d : dirs)
                if (d.fileSystem == 0 &&
                    d.sector == fs.cluster0Start + std::uint64_t{d.selfCluster} * k) {
                    d.fileSystem = n;
                    d.cluster0Start = fs.cluster0Start;
                }
            // Only the first fitting partner is used; row i tries no further pairs.
            break;
        }
    }
}

TEST(DeepPhase2, TwoClustersGiveClusterSizeAndClusterZero) {
    std::vector<DeepDirectory> dirs{dir(10000, 3), dir(10064, 5)};
    std::vector<DeepFileSystem> fss;
    inferFileSystems(dirs, fss, FsKind::Fat16);
    ASSERT_EQ(fss.size(), 1u);
    EXPECT_EQ(fss[0].spc, 32u);
    // 10000 - 3 * 32 = 9904; an inferred file system has no boot sector, so its sector stays 0.
    EXPECT_EQ(fss[0].cluster0Start, 9904u);
    EXPECT_EQ(fss[0].partType, FsKind::Fat16);
    EXPECT_EQ(fss[0].sector, 0u);
    for (const auto& d : dirs) {
        EXPECT_EQ(d.fileSystem, 1u);
        EXPECT_EQ(d.cluster0Start, 9904u);
    }
}

TEST(DeepPhase2, QuotientsOutsideThePowersOfTwoFormNothing) {
    // 3 and 48 are not powers of two, and 256 is above 128.
    for (std::uint64_t k : {3u, 256u, 48u}) {
        std::vector<DeepDirectory> dirs{dir(10000, 3), dir(10000 + 2 * k, 5)};
        std::vector<DeepFileSystem> fss;
        inferFileSystems(dirs, fss, FsKind::Fat32);
        EXPECT_TRUE(fss.empty()) << "K = " << k;
        EXPECT_EQ(dirs[0].fileSystem, 0u);
    }
    // Not divisible: 65 sectors over 2 clusters.
    std::vector<DeepDirectory> dirs{dir(10000, 3), dir(10065, 5)};
    std::vector<DeepFileSystem> fss;
    inferFileSystems(dirs, fss, FsKind::Fat32);
    EXPECT_TRUE(fss.empty());
}

TEST(DeepPhase2, ClusterZeroMustLieAfterSectorZero) {
    // Clusters 10 and 12 at sectors 80 and 96: K = 8, cluster 0 at sector 0, refused.
    std::vector<DeepDirectory> dirs{dir(80, 10), dir(96, 12)};
    std::vector<DeepFileSystem> fss;
    inferFileSystems(dirs, fss, FsKind::Fat32);
    EXPECT_TRUE(fss.empty());
}

TEST(DeepPhase2, LaterDirectoriesOnTheGridJoinAndOthersFormTheirOwn) {
    // (2000, 3) and (2016, 5) give 8 sectors per cluster with cluster 0 at 1976; (5000, 7) and
    // (5016, 9) form a second grid at 4944; (7777, 4) fits neither.
    std::vector<DeepDirectory> dirs{dir(2000, 3),  dir(5000, 7), dir(2016, 5),
                                    dir(2376, 50), dir(5016, 9), dir(7777, 4)};
    std::vector<DeepFileSystem> fss;
    inferFileSystems(dirs, fss, FsKind::Fat32);
    ASSERT_EQ(fss.size(), 2u);
    EXPECT_EQ(fss[0].cluster0Start, 2000u - 3 * 8);
    EXPECT_EQ(fss[0].spc, 8u);
    EXPECT_EQ(dirs[1].fileSystem, 2u) << "a second grid";
    EXPECT_EQ(dirs[3].fileSystem, 1u) << "cluster 50 at 1976 + 400";
    EXPECT_EQ(dirs[5].fileSystem, 0u) << "no partner";
}

TEST(DeepPhase2, SameResultAsThePairSearchOnRandomFindings) {
    std::mt19937_64 rng(7);
    for (int round = 0; round < 200; ++round) {
        std::vector<DeepDirectory> dirs;
        const int grids = 1 + static_cast<int>(rng() % 3);
        for (int g = 0; g < grids; ++g) {
            const std::uint64_t c0 = 1000 + rng() % 5000;
            // 1 to 128 sectors per cluster, always a power of two.
            const std::uint32_t k = 1u << (rng() % 8);
            for (int n = 0; n < 12; ++n) {
                const auto c = static_cast<std::uint32_t>(2 + rng() % 40);
                dirs.push_back(dir(c0 + std::uint64_t{c} * k, c));
            }
        }
        for (int n = 0; n < 10; ++n)  // strays
            dirs.push_back(dir(rng() % 20000, static_cast<std::uint32_t>(rng() % 60)));
        // Half the rounds are shuffled and half sorted by sector, since which rows pair up first
        // depends on row order.
        if (round % 2)
            std::shuffle(dirs.begin(), dirs.end(), rng);
        else
            std::sort(dirs.begin(), dirs.end(),
                      [](auto& a, auto& b) { return a.sector < b.sector; });

        // The reference works on its own copy made before either search, so both start unassigned.
        auto expected = dirs;
        std::vector<DeepFileSystem> expectedFs, actualFs;
        inferByPairs(expected, expectedFs);
        inferFileSystems(dirs, actualFs, FsKind::Fat32);
        ASSERT_EQ(actualFs.size(), expectedFs.size()) << "round " << round;
        for (std::size_t f = 0; f < actualFs.size(); ++f) {
            EXPECT_EQ(actualFs[f].spc, expectedFs[f].spc);
            EXPECT_EQ(actualFs[f].cluster0Start, expectedFs[f].cluster0Start);
        }
        for (std::size_t r = 0; r < dirs.size(); ++r)
            ASSERT_EQ(dirs[r].fileSystem, expected[r].fileSystem)
                << "round " << round << " row " << r;
    }
}

TEST(DeepPhase1, DirectoriesOnTheGridWithinTheVolumeJoinTheBootSector) {
    // Cluster 0 at 1000, 8 sectors per cluster, the volume ends at 2000.
    std::vector<DeepDirectory> dirs{dir(1040, 5), dir(1041, 5), dir(1992, 124), dir(2008, 126),
                                    dir(996, 0)};
    std::vector<DeepFileSystem> boots{boot(1000, 8, 2000)}, fss;
    confirmBootSectors(boots, dirs, fss);
    ASSERT_EQ(fss.size(), 1u);
    EXPECT_EQ(dirs[0].fileSystem, 1u);
    EXPECT_EQ(dirs[0].cluster0Start, 1000u);
    EXPECT_EQ(dirs[1].fileSystem, 0u) << "off the grid";
    EXPECT_EQ(dirs[2].fileSystem, 1u);
    EXPECT_EQ(dirs[3].fileSystem, 0u) << "past TotalSectors";
    EXPECT_EQ(dirs[4].fileSystem, 0u) << "before Cluster0Start";
}

TEST(DeepPhase1, BootSectorWithoutDirectoriesIsNoFileSystemAndNumbersFollowOrder) {
    std::vector<DeepDirectory> dirs{dir(5016, 2), dir(1016, 2)};
    // The boot at 300 ends at 900 and no directory lies on its grid, so it is dropped; the boots
    // at 5000 and 1000 become file systems 1 and 2 in the order they are listed.
    std::vector<DeepFileSystem> boots{boot(300, 8, 900), boot(5000, 8, 9000), boot(1000, 8, 2000)};
    std::vector<DeepFileSystem> fss;
    confirmBootSectors(boots, dirs, fss);
    ASSERT_EQ(fss.size(), 2u);
    EXPECT_EQ(fss[0].cluster0Start, 5000u);
    EXPECT_EQ(dirs[0].fileSystem, 1u);
    EXPECT_EQ(dirs[1].fileSystem, 2u);
}

TEST(DeepFatPositions, WindowAndFatStarts) {
    DeepFileSystem fs;
    fs.partType = FsKind::Fat16;
    fs.spc = 4;
    fs.cluster0Start = 10000;
    // The FAT16 window starts 550 sectors before cluster 0: 9450.
    EXPECT_EQ(fatSearchWindow(fs).first, 10000u - 550);
    fs.partType = FsKind::Fat32;
    EXPECT_EQ(fatSearchWindow(fs).first, 0u) << "a window reaching before sector 0 starts there";
    EXPECT_EQ(fatSearchWindow(fs).end, 10000u);

    fs.partType = FsKind::Fat16;
    EXPECT_FALSE(applyFatStarts(fs, {9500}));
    // Two FAT starts 200 apart give 200 sectors per FAT and put the root at 9900. Data starts at
    // cluster 2, at 10000 + 2 * 4 = 10008, so the root covers 108 sectors.
    ASSERT_TRUE(applyFatStarts(fs, {9500, 9700}));
    EXPECT_EQ(fs.spf, 200u);
    EXPECT_EQ(fs.rootStart, 9900u) << "the root follows the second FAT";
    EXPECT_EQ(fs.rootSectors, 10000u + 8 - 9900);

    DeepFileSystem f32;
    f32.partType = FsKind::Fat32;
    f32.spc = 8;
    f32.cluster0Start = 20000;
    // FATs at 32 and 10016 give 9984 sectors per FAT; for FAT32 the root is given as a cluster
    // number, 2.
    ASSERT_TRUE(applyFatStarts(f32, {32, 10016}));
    EXPECT_EQ(f32.spf, 9984u);
    EXPECT_EQ(f32.rootStart, 2u);
    // Each 512-byte FAT sector holds 128 four-byte entries of 8 sectors each, so the volume would
    // end at 20000 + 9984 * 1024 = 10243616, which is below the 2^30 limit.
    EXPECT_EQ(inferredEndSector(f32, 1u << 30), 20000u + 9984ull * 128 * 8);
    EXPECT_EQ(inferredEndSector(f32, 50000), 50000u) << "bounded by the medium";
}

}  // namespace
}  // namespace pellorin
