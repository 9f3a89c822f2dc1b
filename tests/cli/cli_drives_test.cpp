// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "support/test_images.h"

namespace pellorin {
namespace {

using test::runCli;

// The zeroed layout carries no partition table, so every volume listed here must come from
// scanning for boot sectors, and both search modes are held to the same lines.
TEST(CliPartitions, ZeroedTableRecoveredByBothSearchModes) {
    const std::string img = test::imagePath("partition_layouts", {"zeroed"});
    ASSERT_FALSE(img.empty());
    // The mode is streamed into the first failure message so a mismatch shows which of the two
    // scans produced it.
    for (const char* mode : {"standard", "advanced"}) {
        auto r = runCli({"partitions", img, "--search", mode});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find("partition table: none"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Partition - 1 ( FAT32 )  [Recognised]  start 2048  end 83968"),
                  std::string::npos)
            << mode << "\n"
            << r.out;
        EXPECT_NE(r.out.find("Partition - 2 ( NTFS )  [Recognised]  start 86016  end 147455"),
                  std::string::npos);
        EXPECT_NE(r.out.find("Partition - 3 ( FAT16 )  [Recognised]  start 160713"),
                  std::string::npos);
        EXPECT_NE(r.out.find("Found 3 more partitions in selected Image ( Image - image.img )"),
                  std::string::npos);
        // A backup copy of a boot sector found during the scan must not be counted as a fourth
        // volume.
        EXPECT_EQ(r.out.find("Partition - 4"), std::string::npos) << "no backup boot sector listed";
    }
    // The JSON form of the same scan: index 1 is the second volume found, and its origin is
    // "search" because no table described it.
    auto j = runCli({"partitions", img, "--search", "advanced", "--json"});
    ASSERT_EQ(j.exitCode, 0) << j.err;
    const auto doc = nlohmann::json::parse(j.out);
    EXPECT_EQ(doc["scheme"], "none") << j.out;
    ASSERT_EQ(doc["found"].size(), 3u) << j.out;
    EXPECT_EQ(doc["found"][1]["fileSystem"], "NTFS");
    EXPECT_EQ(doc["found"][1]["startSector"], 86016);
    EXPECT_EQ(doc["found"][1]["origin"], "search");
}

// With a table present and no --search, volumes come only from the MBR, including logical
// partition 5 from the extended chain, tagged [Part] rather than [Recognised].
TEST(CliPartitions, TableOfAnImage) {
    const std::string img = test::imagePath("partition_layouts", {"mbr_extended"});
    ASSERT_FALSE(img.empty());
    auto r = runCli({"partitions", img});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("partition table: MBR"), std::string::npos);
    EXPECT_NE(r.out.find("Partition - 5 ( FAT16 )  [Part]  start 253952  end 262144"),
              std::string::npos)
        << r.out;
    // Any "Found" line would mean a scan ran even though none was requested.
    EXPECT_EQ(r.out.find("Found"), std::string::npos) << "no search unless asked";
}

TEST(CliDrives, ImagesUnderDiskImagesWithDetails) {
    const std::string gpt = test::imagePath("partition_layouts", {"gpt"});
    ASSERT_FALSE(gpt.empty());
    auto r = runCli({"drives", "--image", gpt, "--details"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // rfind with position 0 can only match at offset 0, so this checks that the output begins with
    // the Computer and Physical Drives headings.
    EXPECT_EQ(r.out.rfind("Computer\n  Physical Drives\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("  Logical Drives\n"), std::string::npos);
    EXPECT_NE(r.out.find("  Disk Images\n    image.img (Image - 128.00 MB)  [Hard Disk]"),
              std::string::npos)
        << r.out;
    // With --details, each partition gets numbered fields; field 13 carries the image path and
    // field 6 the end sector.
    EXPECT_NE(r.out.find("13. Physical Device ID :    " + gpt), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Partition - 2 ( NTFS )  [Part]"), std::string::npos);
    EXPECT_NE(r.out.find("6. End Sector :        157695"), std::string::npos) << r.out;

    auto j = runCli({"drives", "--image", gpt, "--json"});
    ASSERT_EQ(j.exitCode, 0) << j.err;
    const auto doc = nlohmann::json::parse(j.out);
    ASSERT_EQ(doc["disks"].size(), 1u) << j.out;
    EXPECT_EQ(doc["disks"][0]["label"], "image.img (Image - 128.00 MB)");
    // The JSON marks whether a partition's end value names its last sector itself; for the second
    // partition it does.
    EXPECT_EQ(doc["disks"][0]["partitions"][1]["endInclusive"], true);
}

// Problems with the source exit with 1 and name the file on stderr, while bad arguments exit with
// 2.
TEST(CliDrives, BadInputIsNamedWithNonZeroExit) {
    test::TempDir tmp;
    const std::string missing = (tmp / "missing.img").string();
    auto r = runCli({"drives", "--image", missing});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("missing.img"), std::string::npos) << r.err;

    auto p = runCli({"partitions", missing});
    EXPECT_EQ(p.exitCode, 1);
    EXPECT_NE(p.err.find("missing.img"), std::string::npos);

    const std::string tiny = (tmp / "tiny.img").string();
    // Five bytes: less than one sector, so there is nothing to read a table from.
    std::ofstream(tiny) << "short";
    auto t = runCli({"partitions", tiny});
    EXPECT_EQ(t.exitCode, 1);
    EXPECT_NE(t.err.find("shorter than one sector"), std::string::npos) << t.err;

    const std::string empty = (tmp / "empty.img").string();
    // A zero-length file.
    std::ofstream{empty};
    EXPECT_EQ(runCli({"partitions", empty}).exitCode, 1);

    // Exit 2 rather than 1 shows the unknown mode is rejected as a usage error before the
    // undersized file is examined.
    auto usage = runCli({"partitions", tiny, "--search", "quick"});
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_NE(usage.err.find("'standard' or 'advanced'"), std::string::npos);
    // A missing image argument and a stray positional argument are both usage errors.
    EXPECT_EQ(runCli({"partitions"}).exitCode, 2);
    EXPECT_EQ(runCli({"drives", "stray"}).exitCode, 2);
}

TEST(CliPartitions, TruncatedImageStillListsWhatItHolds) {
    const std::string img = test::imagePath("partition_layouts", {"mbr_extended"});
    ASSERT_FALSE(img.empty());
    test::TempDir tmp;
    const std::string cut = (tmp / "cut.img").string();
    // Keep the first 100,000 sectors: the first primary and part of the second remain. The
    // second starts within the last 24,576 sectors, so the table ends before it; the search
    // still finds its boot sector.
    ASSERT_EQ(
        test::runShell("head -c 51200000 " + test::shellQuote(img) + " > " + test::shellQuote(cut))
            .exitCode,
        0);
    // Advanced search is needed here because the table alone cannot describe the second volume
    // once the image is cut.
    auto r = runCli({"partitions", cut, "--search", "advanced"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Partition - 1 ( FAT32 )  [Part]  start 2048"), std::string::npos)
        << r.out;
    // The reported end, 165888, lies past the 100,000 sectors kept, so the end is taken from the
    // found boot sector rather than limited to the file's length.
    EXPECT_NE(r.out.find("Partition - 2 ( FAT32 )  [Recognised]  start 83968  end 165888"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Found 1 more partition"), std::string::npos);
}

}  // namespace
}  // namespace pellorin
