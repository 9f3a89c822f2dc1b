// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "log/log_texts.h"
#include "support/test_images.h"

namespace pellorin {
namespace {

namespace fs = std::filesystem;
using test::runCli;

// Every file below `root`, relative path -> content.
std::map<std::string, std::string> treeOf(const fs::path& root) {
    // Keys are paths relative to `root`, so two trees saved under different folders compare equal
    // when they hold the same files with the same bytes.
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        // Folders themselves are not entries; an empty folder adds nothing to the map.
        if (!e.is_regular_file()) continue;
        // Binary mode keeps the bytes as they are, so the comparison is byte-exact.
        std::ifstream in(e.path(), std::ios::binary);
        files[fs::relative(e.path(), root).string()] =
            std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

TEST(LoadLogCli, SavesTheSameFilesAsTheSearchItCameFrom) {
    const std::string image = test::imagePath("sample_card", {"fat32"});
    test::TempDir dir;
    const std::string log = (dir / "scan.RMX").string();

    // One run both searches the image and writes the log beside the saved files.
    auto direct = runCli({"basic", image, "--log", log, "--out", (dir / "direct").string()});
    ASSERT_EQ(direct.exitCode, 0) << direct.err;
    EXPECT_NE(direct.err.find(std::string(logtext::kSaved)), std::string::npos);

    // No image is named here; load-log finds the source medium from what the log recorded.
    auto loaded = runCli({"load-log", log, "--out", (dir / "loaded").string()});
    ASSERT_EQ(loaded.exitCode, 0) << loaded.err;
    EXPECT_NE(loaded.err.find(std::string(logtext::kLoaded)), std::string::npos);
    const auto a = treeOf(dir / "direct"), b = treeOf(dir / "loaded");
    // Two empty trees would also be equal, so the direct save must first hold more than 20 files.
    EXPECT_GT(a.size(), 20u);
    EXPECT_TRUE(a == b) << "the log's result saves byte-exact what the scan saved";

    // The listings go to stdout, and the one rebuilt from the log must match the scan's line for
    // line.
    auto listed = runCli({"basic", image, "--list"});
    auto listedFromLog = runCli({"load-log", log, "--list"});
    EXPECT_EQ(listed.out, listedFromLog.out);

    // With --only naming a single file path, exactly one file is saved.
    auto only = runCli({"load-log", log, "--out", (dir / "only").string(), "--only",
                        "DCIM/100CAMRA/IMG_0001.JPG"});
    ASSERT_EQ(only.exitCode, 0) << only.err;
    EXPECT_EQ(treeOf(dir / "only").size(), 1u);
}

TEST(LoadLogCli, AMovedImageIsFollowedOnlyWhereTheUserSaysItIs) {
    const std::string image = test::imagePath("sample_card", {"fat16"});
    test::TempDir dir;
    const fs::path copy = dir / "card.img";
    fs::copy_file(image, copy);
    const std::string log = (dir / "scan.RMX").string();
    // The log is taken from a copy, so the copy can be moved away without touching the shared
    // sample image.
    ASSERT_EQ(runCli({"basic", copy.string(), "--log", log, "--list"}).exitCode, 0);

    const fs::path moved = dir / "moved.img";
    fs::rename(copy, moved);
    // The logged path no longer exists, so without --source the command fails with exit 1.
    auto gone = runCli({"load-log", log, "--list"});
    EXPECT_EQ(gone.exitCode, 1);
    EXPECT_NE(gone.err.find("Original Media has been moved or removed."), std::string::npos);

    auto followed = runCli({"load-log", log, "--source", moved.string(), "--list"});
    EXPECT_EQ(followed.exitCode, 0) << followed.err;
    // An image has no serial: of the same size it is the logged one, read without a question.
    EXPECT_EQ(followed.err.find("Do you want to continue?"), std::string::npos) << followed.err;
    // The listing shows folders from the image, so the moved medium was actually read.
    EXPECT_NE(followed.out.find("Root/DCIM/100CAMRA/"), std::string::npos);

    // Another card of the same size in its place: its own file system, not the logged one. The
    // log's clusters would read the wrong bytes there, so it is refused, not offered.
    const fs::path other = dir / "other.img";
    fs::copy_file(test::imagePath("sample_card", {"fat32"}), other);
    // Resizing to the moved image's size means size alone cannot tell the two cards apart; only
    // the file system check can.
    fs::resize_file(other, fs::file_size(moved));
    auto different = runCli({"load-log", log, "--source", other.string(), "--list"});
    EXPECT_EQ(different.exitCode, 1);
    EXPECT_NE(different.err.find("is not the one the selected recovery Log"), std::string::npos)
        << different.err;
    // The mismatch ends the run without a prompt, and nothing from the log is listed.
    EXPECT_EQ(different.err.find("Do you want to continue?"), std::string::npos);
    EXPECT_EQ(different.out.find("Root/DCIM"), std::string::npos);

    // At 1 << 20 = 1048576 bytes, the image is smaller than the area the log covers.
    fs::resize_file(moved, 1 << 20);
    auto tooSmall = runCli({"load-log", log, "--source", moved.string()});
    EXPECT_EQ(tooSmall.exitCode, 1) << "a medium smaller than the scanned area is refused";
}

TEST(LoadLogCli, DamagedOrMissingLogsAreRefusedClearly) {
    test::TempDir dir;
    const std::string bad = (dir / "bad.RMX").string();
    // The explicit length of 10 keeps the embedded zero bytes, which a plain C string would cut
    // off at the first one.
    std::ofstream(bad, std::ios::binary) << std::string("\xFF\xFE\xFF\x07L\0o\0g\0", 10);
    auto r = runCli({"load-log", bad});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("invalid or corrupted"), std::string::npos) << r.err;

    // A missing log is a runtime failure (1) whose message names the file.
    auto missing = runCli({"load-log", (dir / "none.RMX").string()});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("none.RMX"), std::string::npos);

    // Usage errors give 2: no log path, or --only with no --out, which is refused before the
    // damaged log would give 1.
    EXPECT_EQ(runCli({"load-log"}).exitCode, 2);
    EXPECT_EQ(runCli({"load-log", bad, "--only", "x"}).exitCode, 2);
}

}  // namespace
}  // namespace pellorin

namespace pellorin {
namespace {

// The folder ("D ") and file ("F ") lines of a listing, without the deep command's summary.
std::string treeListing(const std::string& out) {
    // A line is kept when rfind(prefix, 0) == 0, that is, when it starts with "D " or "F ".
    std::string tree, line;
    std::istringstream in(out);
    while (std::getline(in, line))
        if (line.rfind("D ", 0) == 0 || line.rfind("F ", 0) == 0) tree += line + "\n";
    return tree;
}

TEST(LoadLogCli, ADeepResultComesBackAsTheDeepSearchLeftIt) {
    for (const char* kind : {"FAT32", "NTFS"}) {
        SCOPED_TRACE(kind);
        // The NTFS pass reads its own image; FAT32 reads the other.
        const std::string image = std::string(kind) == "NTFS" ? test::imagePath("deep_ntfs_zeroed")
                                                              : test::imagePath("deep_disk_zeroed");
        test::TempDir dir;
        const std::string log = (dir / "deep.RMX").string();
        auto deep = runCli({"deep", image, "--fs", kind, "--log", log, "--list"});
        ASSERT_EQ(deep.exitCode, 0) << deep.err;
        auto loaded = runCli({"load-log", log, "--list"});
        ASSERT_EQ(loaded.exitCode, 0) << loaded.err;
        // The loaded result says on stderr that it came from a Deep Search.
        EXPECT_NE(loaded.err.find("Deep Search"), std::string::npos);
        const std::string tree = treeListing(deep.out);
        EXPECT_FALSE(tree.empty());
        // The summary lines are dropped first, so only the recovered tree has to match.
        EXPECT_EQ(treeListing(loaded.out), tree);

        // Saving from the log writes what the deep command saves, byte for byte.
        auto direct = runCli({"deep", image, "--fs", kind, "--out", (dir / "direct").string()});
        ASSERT_EQ(direct.exitCode, 0) << direct.err;
        auto fromLog = runCli({"load-log", log, "--out", (dir / "fromlog").string()});
        ASSERT_EQ(fromLog.exitCode, 0) << fromLog.err;
        const auto a = treeOf(dir / "direct");
        // The direct save must hold files, or two empty trees would pass the comparison.
        EXPECT_FALSE(a.empty());
        EXPECT_TRUE(a == treeOf(dir / "fromlog"));
    }
}

}  // namespace
}  // namespace pellorin
