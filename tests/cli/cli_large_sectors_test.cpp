// SPDX-License-Identifier: GPL-3.0-or-later
// An image of a disk with 4096-byte logical sectors, through the command line: the table is
// read in the disk's own units and the FAT32 volume, 4096 bytes per sector, is read file by
// file.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_images.h"

namespace pellorin {
namespace {

namespace fs = std::filesystem;
using test::runCli;

TEST(CliLargeSectors, PartitionsAndBasicSearchOfA4096ByteSectorDisk) {
    const fs::path dir = test::imageDir("gpt_4k");
    ASSERT_FALSE(dir.empty());
    const std::string img = (dir / "image.img").string();

    auto parts = runCli({"partitions", img});
    ASSERT_EQ(parts.exitCode, 0) << parts.err;
    EXPECT_NE(parts.out.find("partition table: GPT, in 4096-byte logical sectors"),
              std::string::npos)
        << parts.out;
    EXPECT_NE(parts.out.find("Partition - 1 ( FAT32 )"), std::string::npos) << parts.out;
    EXPECT_NE(parts.out.find("start 2048  end 657407"), std::string::npos) << parts.out;
    // The same bytes taken for a 512-byte disk hold no GPT at LBA 1.
    auto as512 = runCli({"partitions", img, "--sector-size", "512"});
    ASSERT_EQ(as512.exitCode, 0) << as512.err;
    EXPECT_NE(as512.out.find("no FAT12, FAT16, FAT32, exFAT or NTFS partition"), std::string::npos)
        << as512.out;
    EXPECT_EQ(runCli({"partitions", img, "--sector-size", "1000"}).exitCode, 2);

    auto drives = runCli({"drives", "--image", img, "--details", "--sector-size", "4096"});
    ASSERT_EQ(drives.exitCode, 0) << drives.err;
    EXPECT_NE(drives.out.find("Partition - 1 ( FAT32 )"), std::string::npos) << drives.out;
    EXPECT_NE(drives.out.find("4096"), std::string::npos) << drives.out;

    test::TempDir tmp;
    const fs::path out = tmp / "out";
    auto saved = runCli({"basic", img, "--out", out.string(), "--quiet"});
    ASSERT_EQ(saved.exitCode, 0) << saved.err;
    const auto manifest = test::readManifest(dir);
    ASSERT_EQ(manifest.size(), 3u);
    for (const auto& entry : manifest) {
        const fs::path got = out / entry.path;
        ASSERT_TRUE(fs::exists(got)) << entry.path << "\n" << saved.out << saved.err;
        EXPECT_EQ(test::readFileBytes(got), test::readFileBytes(dir / "expected" / entry.path))
            << entry.path;
    }
}

}  // namespace
}  // namespace pellorin
