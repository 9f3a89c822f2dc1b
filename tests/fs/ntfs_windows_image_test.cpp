// SPDX-License-Identifier: GPL-3.0-or-later
// NTFS volumes as Windows writes them, made with ntfs-3g: a compressed folder (LZNT1 units,
// stored units, sparse units), clusters of 2 MiB, and a deleted file whose folder's record
// was reused by a new folder. Saved files are compared byte for byte with what was written,
// through the Basic Search, the Deep Search and a recovery log.

#include <gtest/gtest.h>

#include <filesystem>

#include "fs/ntfs_file.h"
#include "fs/ntfs_kind.h"
#include "results/result_list.h"
#include "save/listing.h"
#include "session/basic_search.h"
#include "session/session.h"
#include "support/scripted.h"
#include "support/test_images.h"

namespace pellorin {
namespace {

namespace fs = std::filesystem;
using test::imageDir;
using test::readFileBytes;
using test::readManifest;
using test::runCli;
using test::runShell;
using test::TempDir;

bool ntfsToolsPresent() {
    return fs::exists("/dev/fuse") &&
           runShell("command -v mkntfs >/dev/null && command -v ntfs-3g >/dev/null").exitCode == 0;
}

// Old/lost.txt lost its folder to a new one: it is an orphan.
fs::path savedPath(const fs::path& out, const std::string& rel) {
    if (rel == "Old/lost.txt") return out / "PXT_Miscellaneous" / "lost.txt";
    return out / rel;
}

// Each recycled file is saved a second time under the name its "$I" record gives.
void expectRecycledUnderTheirNames(const fs::path& image, const fs::path& out) {
    const fs::path bin = fs::path("$RECYCLE.BIN") / "S-1-5-21-19-1001";
    EXPECT_EQ(readFileBytes(out / bin / "IMG_0042.JPG"),
              readFileBytes(image / "expected" / bin / "$RXK4Q2A.JPG"));
    EXPECT_EQ(readFileBytes(out / bin / "old plan.txt"),
              readFileBytes(image / "expected" / bin / "$RB7Z1.txt"));
}

void expectSavedExactly(const fs::path& image, const fs::path& out) {
    const auto manifest = readManifest(image);
    ASSERT_GE(manifest.size(), 6u);
    for (const auto& e : manifest) {
        const fs::path saved = savedPath(out, e.path);
        ASSERT_TRUE(fs::exists(saved)) << e.path;
        EXPECT_EQ(readFileBytes(saved), readFileBytes(image / "expected" / e.path)) << e.path;
    }
}

TEST(NtfsCompressedImage, EveryFileSavesByteExactFromBasicDeepAndTheLog) {
    if (!ntfsToolsPresent()) GTEST_SKIP() << "FUSE, mkntfs or ntfs-3g missing";
    const fs::path dir = imageDir("ntfs_compressed");
    ASSERT_FALSE(dir.empty());
    const std::string img = (dir / "image.img").string();
    TempDir work;

    auto basic = runCli(
        {"basic", img, "--log", (work / "c.rmx").string(), "--out", (work / "basic").string()});
    ASSERT_EQ(basic.exitCode, 0) << basic.err;
    EXPECT_NE(basic.out.find("Invalid (not saved) Entries : 0"), std::string::npos) << basic.out;
    expectSavedExactly(dir, work / "basic");
    expectRecycledUnderTheirNames(dir, work / "basic");
    EXPECT_FALSE(fs::exists(work / "basic" / "New" / "lost.txt"));
    auto list = runCli({"basic", img, "--list"});
    EXPECT_NE(list.out.find("[was Holiday/IMG_0042.JPG]"), std::string::npos) << list.out;

    auto loaded = runCli({"load-log", (work / "c.rmx").string(), "--out", (work / "log").string()});
    ASSERT_EQ(loaded.exitCode, 0) << loaded.err;
    expectSavedExactly(dir, work / "log");

    auto deep = runCli({"deep", img, "--fs", "NTFS", "--out", (work / "deep").string()});
    ASSERT_EQ(deep.exitCode, 0) << deep.err;
    expectSavedExactly(dir, work / "deep");
    expectRecycledUnderTheirNames(dir, work / "deep");
    EXPECT_FALSE(fs::exists(work / "deep" / "New" / "lost.txt"));
}

TEST(NtfsCompressedImage, TheImageHoldsCompressedStoredAndSparseUnits) {
    if (!ntfsToolsPresent()) GTEST_SKIP() << "FUSE, mkntfs or ntfs-3g missing";
    const fs::path dir = imageDir("ntfs_compressed");
    ASSERT_FALSE(dir.empty());
    Session session;
    test::RecordingReporter reporter;
    test::ScriptedDecisions decisions;
    session.selection.drivePath = (dir / "image.img").string();
    session.selection.fsKind = FsKind::Ntfs;
    session.selection.range = {0, fs::file_size(dir / "image.img") / 512};
    JobContext job = session.makeJob(reporter, decisions);
    ASSERT_TRUE(runBasicSearch(session, job));
    auto reader = session.openSelected();
    ASSERT_TRUE(reader);
    ListContext ctx{session, *reader};
    auto kinds = [&](const std::string& name) {
        int packed = 0, stored = 0, zeros = 0;
        for (auto& row : listFiles(ctx, session.tree.findByPath("Root/Packed"))) {
            if (row.name != name) continue;
            auto data = readNtfsFileData(*reader, session.ntfsParams, row.entrySector);
            EXPECT_TRUE(data) << name;
            if (!data) break;
            for (const auto& e : data->extents)
                ++(!e.compressed.empty() ? packed : e.zeros ? zeros : stored);
        }
        return std::tuple{packed, stored, zeros};
    };
    auto [textPacked, textStored, textZeros] = kinds("text.log");
    EXPECT_GT(textPacked, 0);
    auto [mixedPacked, mixedStored, mixedZeros] = kinds("mixed.bin");
    EXPECT_GT(mixedPacked, 0);
    EXPECT_GT(mixedStored, 0);
    auto [sparsePacked, sparseStored, sparseZeros] = kinds("sparse.bin");
    EXPECT_GT(sparsePacked, 0);
    EXPECT_GT(sparseZeros, 0);
    (void)textStored, (void)textZeros, (void)mixedZeros, (void)sparseStored;
}

TEST(NtfsBigClusterImage, TwoMebibyteClustersListAndSave) {
    if (!ntfsToolsPresent()) GTEST_SKIP() << "FUSE, mkntfs or ntfs-3g missing";
    const fs::path dir = imageDir("ntfs_big_clusters");
    ASSERT_FALSE(dir.empty());
    const std::string img = (dir / "image.img").string();
    TempDir work;
    auto list = runCli({"basic", img, "--list"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    EXPECT_NE(list.out.find("video.bin"), std::string::npos) << list.out;
    for (const char* mode : {"basic", "deep"}) {
        SCOPED_TRACE(mode);
        const fs::path out = work / mode;
        auto run = std::string(mode) == "basic"
                       ? runCli({"basic", img, "--out", out.string()})
                       : runCli({"deep", img, "--fs", "NTFS", "--out", out.string()});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        expectSavedExactly(dir, out);
    }
}

// Both boot sectors gone and the volume behind a partition table at 1 MiB: the Deep Search
// places the volume from the two copies of MFT record 0, 4096 sectors to a cluster, and finds
// each 2-sector record inside a cluster.
TEST(NtfsBigClusterImage, DeepSearchSavesFromTheMftCopiesWhenBothBootSectorsAreGone) {
    if (!ntfsToolsPresent()) GTEST_SKIP() << "FUSE, mkntfs or ntfs-3g missing";
    const fs::path dir = imageDir("ntfs_big_clusters");
    ASSERT_FALSE(dir.empty());
    TempDir work;
    const std::string img = (work / "disk.img").string();
    const std::string volume = (dir / "image.img").string();
    const auto sectors = fs::file_size(volume) / 512;
    auto made =
        runShell("set -e; truncate -s 1M '" + img + "'; cat '" + volume + "' >> '" + img +
                 "'; printf 'label: dos\\nstart=2048, type=7\\n' | sfdisk -q '" + img +
                 "'; dd if=/dev/zero of='" + img +
                 "' bs=512 seek=2048 count=1 conv=notrunc 2>/dev/null; dd if=/dev/zero of='" + img +
                 "' bs=512 seek=" + std::to_string(2048 + sectors - 1) +
                 " count=1 conv=notrunc 2>/dev/null");
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::string log = (work / "deep.rmx").string();
    auto run =
        runCli({"deep", img, "--fs", "NTFS", "--log", log, "--out", (work / "deep").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("SPC 4096  Cluster0Start 2048"), std::string::npos) << run.out;
    expectSavedExactly(dir, work / "deep");
    // The log keeps no MFT fragments and no boot sector is left to read them again from.
    auto loaded = runCli({"load-log", log, "--out", (work / "log").string()});
    ASSERT_EQ(loaded.exitCode, 0) << loaded.err << loaded.out;
    expectSavedExactly(dir, work / "log");
}

}  // namespace
}  // namespace pellorin
