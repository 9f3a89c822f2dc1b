// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "deep_bytes.h"
#include "save/save_selection.h"
#include "session/deep_search.h"
#include "session/session.h"
#include "support/memory_source.h"
#include "support/scripted.h"

namespace pellorin {
namespace {

using namespace test;

// A directory cluster's first sector with one subdirectory entry after "." and "..".
std::vector<std::uint8_t> dirWithChild(std::uint32_t self, std::uint32_t parent,
                                       const std::string& childName, std::uint32_t child) {
    // The "." and ".." entries fill bytes 0 to 63, so the child becomes the third 32-byte entry at
    // 0x40.
    auto s = dirStart(self, parent);
    std::string name = childName;
    // Pads the name with spaces to the 11-byte short-name field, and longer names are cut.
    name.resize(11, ' ');
    putText(s, 0x40, name);
    // Attribute byte 0x10 marks the entry as a directory.
    s[0x40 + 11] = 0x10;
    // The time goes at +22 and the date at +24 of the entry.
    put16(s, 0x40 + 22, 0x6C40);
    put16(s, 0x40 + 24, 0x5A21);
    // Only the low 16 bits of the child cluster go in at +26; the high word at +20 stays zero.
    put16(s, 0x40 + 26, static_cast<std::uint16_t>(child));
    return s;
}

struct DeepTreeFixture : ::testing::Test {
    // Declared before session because session is built from it.
    std::shared_ptr<MemoryOpener> opener = std::make_shared<MemoryOpener>();
    Session session{opener};
    RecordingReporter reporter;
    ScriptedDecisions decisions;

    // Registers the image as "card", selects it and runs the search for the given type name; on
    // failure the EXPECT reports it and an empty outcome comes back.
    DeepSearchOutcome run(std::vector<std::uint8_t> image, const std::string& type) {
        opener->add("card", std::move(image));
        session.selection.drivePath = "card";
        JobContext job = session.makeJob(reporter, decisions);
        auto out = runDeepSearch(session, job, parseFsKind(type));
        EXPECT_TRUE(out.ok());
        return out.ok() ? *out : DeepSearchOutcome{};
    }
    void put(std::vector<std::uint8_t>& image, std::uint64_t sector,
             const std::vector<std::uint8_t>& b) {
        std::copy(b.begin(), b.end(), image.begin() + static_cast<std::ptrdiff_t>(sector * 512));
    }
};

TEST_F(DeepTreeFixture, TwoFileSystemsWithTheSameClusterNumbersKeepTheirOwnTrees) {
    std::vector<std::uint8_t> image(8192 * 512);
    // File system A: cluster 0 at 1000, 4 sectors per cluster. B: cluster 0 at 5000, 8 per cluster.
    put(image, 1000 + 3 * 4, dirWithChild(3, 0, "ALPHA", 5));
    put(image, 1000 + 5 * 4, dirStart(5, 3));
    put(image, 5000 + 3 * 8, dirWithChild(3, 0, "BETA", 5));
    put(image, 5000 + 5 * 8, dirStart(5, 3));
    const DeepSearchOutcome out = run(image, "FAT16");
    EXPECT_EQ(out.fileSystems, 2u);
    // Four directories: clusters 3 and 5 in each file system.
    EXPECT_EQ(out.directories, 4u);

    ResultTree& tree = session.tree;
    const TreeItemId alpha = tree.findByPath("Root/DIR1/ALPHA");
    const TreeItemId beta = tree.findByPath("Root/DIR3/BETA");
    // DIR numbers run over the whole search; ALPHA was DIR2 before its parent's entry named it.
    ASSERT_NE(alpha, kNoTreeItem);
    ASSERT_NE(beta, kNoTreeItem);
    // fsKey is the cluster-0 sector of the file system the folder belongs to.
    EXPECT_EQ(tree.nodeOf(alpha)->fsKey, 1000u);
    EXPECT_EQ(tree.nodeOf(beta)->fsKey, 5000u);
    // BETA's parent is the cluster-3 folder of B, not of A.
    EXPECT_EQ(tree.nodeOf(tree.parentOf(beta))->selfCluster, 3u);
    EXPECT_NE(tree.findByPath("Root/PXT_Miscellaneous"), kNoTreeItem);
    // Every DIR row was claimed and every Dir List row consumed by the placement.
    EXPECT_EQ(session.stores.get(StoreId::DirList).rowCount(), 0u);
    EXPECT_EQ(session.stores.get(StoreId::FileSystems).rowCount(), 2u);
}

TEST_F(DeepTreeFixture, DirectoryWhoseParentIsLostGoesUnderMiscellaneousAndStraysAreNotPlaced) {
    std::vector<std::uint8_t> image(4096 * 512);
    // With cluster 0 at 2000 and 4 sectors per cluster, cluster 3 is at 2012 and cluster 9 at
    // 2036.
    put(image, 2000 + 3 * 4, dirStart(3, 0));
    put(image, 2000 + 9 * 4, dirStart(9, 77));  // parent cluster 77 was never found
    // (3333 - 2000) / 4 is 333.25, so this sector is off the grid.
    put(image, 3333, dirStart(40, 0));          // on no grid: claimed by no file system
    const DeepSearchOutcome out = run(image, "FAT16");
    EXPECT_EQ(out.fileSystems, 1u);
    ResultTree& tree = session.tree;
    // The orphan at cluster 9 goes under the miscellaneous folder.
    EXPECT_NE(tree.findByPath("Root/PXT_Miscellaneous/DIR2"), kNoTreeItem);
    EXPECT_NE(tree.findByPath("Root/DIR1"), kNoTreeItem);
    EXPECT_EQ(tree.findByCluster(40), kNoTreeItem);
    // The stray at 3333 gets no node.
    EXPECT_EQ(session.nodes.size(), 3u) << "DIR1, DIR2 and PXT_Miscellaneous";
}

TEST_F(DeepTreeFixture, EachFileSystemsOrphansHangUnderItsOwnMiscellaneousFolder) {
    std::vector<std::uint8_t> image(8192 * 512);
    // A: cluster 0 at 1000, 4 per cluster; B: cluster 0 at 5000, 8 per cluster. In each, the
    // folder at cluster 9 names a parent (77) that was never found.
    for (auto [c0, spc] : {std::pair{1000u, 4u}, std::pair{5000u, 8u}}) {
        // A puts clusters 3 and 9 at sectors 1012 and 1036, and B puts them at 5024 and 5072.
        put(image, c0 + 3 * spc, dirStart(3, 0));
        put(image, c0 + 9 * spc, dirStart(9, 77));
    }
    EXPECT_EQ(run(image, "FAT16").fileSystems, 2u);
    ResultTree& tree = session.tree;
    const TreeItemId miscA = tree.findByPath("Root/PXT_Miscellaneous");
    // The second miscellaneous folder gets " (1)" appended to its name.
    const TreeItemId miscB = tree.findByPath("Root/PXT_Miscellaneous (1)");
    ASSERT_NE(miscA, kNoTreeItem);
    ASSERT_NE(miscB, kNoTreeItem);
    EXPECT_EQ(tree.nodeOf(miscA)->fsKey, 1000u);
    EXPECT_EQ(tree.nodeOf(miscB)->fsKey, 5000u);
    // The cluster lookup finds the first miscellaneous folder.
    EXPECT_EQ(tree.findByCluster(kMiscellaneousCluster), miscA);
    auto reader = session.openSelected();
    ASSERT_TRUE(reader.ok());
    // DIR numbers run over the whole search: A yields DIR1 and DIR2 and B yields DIR3 and DIR4, so
    // the orphans are DIR2 and DIR4.
    for (auto [misc, orphan, key] : {std::tuple{miscA, "DIR2", 1000u}, {miscB, "DIR4", 5000u}}) {
        const std::vector<ListRow> rows = folderRows(session, *reader, misc);
        ASSERT_EQ(rows.size(), 1u) << tree.textOf(misc);
        EXPECT_EQ(rows[0].name, orphan);
        EXPECT_EQ(rows[0].fsKey, key);
    }
}

TEST_F(DeepTreeFixture, StopKeepsAndArrangesWhatWasFound) {
    std::vector<std::uint8_t> image(8192 * 512);
    put(image, 1000 + 3 * 4, dirStart(3, 0));
    put(image, 1000 + 5 * 4, dirStart(5, 3));
    // Sector 6000 lies in a unit that would be read after Stop.
    put(image, 6000, dirStart(9, 3));  // in a read after the Stop
    opener->add("card", std::move(image));
    session.selection.drivePath = "card";
    std::stop_source stop;
    // The user presses Stop while the third unit is being read.
    opener->allowRead = [&](std::uint64_t offset) {
        if (offset >= 2048ull * 512) stop.request_stop();
        return true;
    };
    JobContext job = session.makeJob(reporter, decisions, stop);
    auto out = runDeepSearch(session, job, FsKind::Fat16);
    ASSERT_TRUE(out.ok());
    // A stopped search still succeeds, with the stopped flag set and the two folders found before
    // Stop placed.
    EXPECT_TRUE(out->stopped);
    EXPECT_EQ(out->directories, 2u);
    EXPECT_NE(session.tree.findByPath("Root/DIR1/DIR2"), kNoTreeItem);
    EXPECT_EQ(session.tree.findByCluster(9), kNoTreeItem);
}

TEST_F(DeepTreeFixture, NothingFoundGivesAnEmptyResultAndBadTypeIsRefused) {
    // An all-zero image gives an empty outcome, not an error.
    const DeepSearchOutcome out = run(std::vector<std::uint8_t>(2048 * 512), "FAT32");
    EXPECT_TRUE(out.empty);
    EXPECT_EQ(out.fileSystems, 0u);

    JobContext job = session.makeJob(reporter, decisions);
    // std::nullopt means no type was chosen, and the search refuses with the message below.
    auto refused = runDeepSearch(session, job, std::nullopt);  // no type chosen
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "Select file system type for recovery of selected drive.");
}

}  // namespace
}  // namespace pellorin
