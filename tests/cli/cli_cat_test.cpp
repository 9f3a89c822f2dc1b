// SPDX-License-Identifier: GPL-3.0-or-later
// `pellorin cat`: one file of the recovered tree on stdout, read as a save reads it; and
// `basic --offset`, the volume at a given sector, which `cat` shares.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/test_images.h"

namespace pellorin {
namespace {

namespace fs = std::filesystem;
using test::runCli;

std::string fileText(const fs::path& p) {
    const auto bytes = test::readFileBytes(p);
    return std::string(bytes.begin(), bytes.end());
}

// Where `file`'s bytes from `fileOffset` on lie in `image` (the sample card's files are
// written contiguously), in bytes.
std::uint64_t offsetInImage(const fs::path& image, const std::string& file,
                            std::size_t fileOffset) {
    const std::string all = fileText(image);
    const std::size_t at = all.find(file.substr(fileOffset, 512));
    EXPECT_NE(at, std::string::npos);
    return at == std::string::npos ? 0 : at;
}

TEST(CliCat, WritesDeletedAndLiveFilesByteExactAndNothingElse) {
    const fs::path dir = test::imageDir("sample_card");
    ASSERT_FALSE(dir.empty());
    const std::string img = (dir / "image.img").string();

    // IMG_0003.JPG was deleted: its first letter is gone and the tree names it _MG_0003.JPG.
    auto deleted = runCli({"cat", img, "DCIM/100CAMRA/_MG_0003.JPG"});
    ASSERT_EQ(deleted.exitCode, 0) << deleted.err;
    EXPECT_TRUE(deleted.out == fileText(dir / "expected/DCIM/100CAMRA/IMG_0003.JPG"))
        << "stdout holds " << deleted.out.size() << " bytes";

    auto live = runCli({"cat", img, "Root/README.TXT", "--partition", "1", "-q"});
    ASSERT_EQ(live.exitCode, 0) << live.err;
    EXPECT_EQ(live.out, "Holiday photos\n");

    auto atOffset = runCli({"cat", img, "README.TXT", "--offset", "2048"});
    ASSERT_EQ(atOffset.exitCode, 0) << atOffset.err;
    EXPECT_EQ(atOffset.out, "Holiday photos\n");

    auto missing = runCli({"cat", img, "DCIM/100CAMRA/NOPE.JPG"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.out.empty());
    EXPECT_NE(missing.err.find("no file 'DCIM/100CAMRA/NOPE.JPG'"), std::string::npos)
        << missing.err;
    // A folder is not a file.
    EXPECT_EQ(runCli({"cat", img, "DCIM/100CAMRA"}).exitCode, 1);

    EXPECT_EQ(runCli({"cat", img}).exitCode, 2);
    EXPECT_EQ(runCli({"cat", img, "README.TXT", "extra"}).exitCode, 2);
    EXPECT_EQ(runCli({"cat", img, "README.TXT", "--offset", "2048", "--partition", "1"}).exitCode,
              2);
}

TEST(CliCat, AFileCutShortOrUnreadableIsSaidOnStderrAndFails) {
    const fs::path dir = test::imageDir("sample_card");
    ASSERT_FALSE(dir.empty());
    const fs::path img = dir / "image.img";
    const std::string want = fileText(dir / "expected/DCIM/100CAMRA/IMG_0017.JPG");
    ASSERT_GT(want.size(), 4096u);
    const std::uint64_t at = offsetInImage(img, want, 1024);
    ASSERT_NE(at, 0u);
    const std::uint64_t start = at - 1024;  // the file's first byte
    test::TempDir tmp;

    // The medium ends 2048 bytes into the file: those come out, and the rest is said missing.
    const fs::path cut = tmp / "cut.img";
    fs::copy_file(img, cut);
    fs::resize_file(cut, start + 2048);
    auto shortRun = runCli({"cat", cut.string(), "DCIM/100CAMRA/IMG_0017.JPG"});
    EXPECT_EQ(shortRun.exitCode, 1) << shortRun.err;
    EXPECT_TRUE(shortRun.out == want.substr(0, 2048))
        << "stdout holds " << shortRun.out.size() << " bytes";
    EXPECT_NE(shortRun.err.find("saved 2048 of " + std::to_string(want.size()) + " bytes"),
              std::string::npos)
        << shortRun.err;

    // A ddrescue map marks the file's third sector bad: it comes out as zeros, in place.
    const fs::path map = tmp / "bad.map";
    const std::uint64_t bad = start + 1024, size = fs::file_size(img);
    std::ofstream(map) << "# Mapfile\n0x0 +\n0x0 " << std::hex << "0x" << bad << " +\n0x" << bad
                       << " 0x200 -\n0x" << bad + 512 << " 0x" << size - bad - 512 << " +\n";
    auto damaged =
        runCli({"cat", img.string(), "DCIM/100CAMRA/IMG_0017.JPG", "--map", map.string()});
    EXPECT_EQ(damaged.exitCode, 1) << damaged.err;
    std::string zeroed = want;
    zeroed.replace(1024, 512, std::string(512, '\0'));
    EXPECT_TRUE(damaged.out == zeroed) << "stdout holds " << damaged.out.size() << " bytes";
    EXPECT_NE(damaged.err.find("unreadable sectors of 'DCIM/100CAMRA/IMG_0017.JPG'"),
              std::string::npos)
        << damaged.err;
}

// Sector 0 of this disk is zeros, so only the sector a search found leads to its partitions;
// the FAT16 one starts off any MiB boundary, at 160713.
TEST(CliBasicOffset, ReadsListsAndSavesTheFileSystemAtTheGivenSector) {
    const fs::path dir = test::imageDir("partition_layouts", {"zeroed"});
    ASSERT_FALSE(dir.empty());
    test::TempDir tmp;
    const fs::path img = tmp / "disk.img";
    fs::copy_file(dir / "image.img", img);
    const fs::path note = tmp / "NOTE.TXT";
    std::ofstream(note) << "found at sector 160713\n";
    auto put = test::runShell(
        "mcopy -i " + test::shellQuote(img.string() + "@@" + std::to_string(160713ull * 512)) +
        " " + test::shellQuote(note.string()) + " ::NOTE.TXT 2>&1");
    ASSERT_EQ(put.exitCode, 0) << put.out;

    auto none = runCli({"basic", img.string()});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_NE(none.err.find("no FAT12, FAT16, FAT32, exFAT or NTFS partition found"),
              std::string::npos)
        << none.err;

    auto listed = runCli({"basic", img.string(), "--offset", "160713", "--list"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_NE(listed.out.find("NOTE.TXT"), std::string::npos) << listed.out;
    EXPECT_NE(listed.err.find("volume at sector 160713"), std::string::npos) << listed.err;

    const fs::path out = tmp / "out";
    auto saved = runCli({"basic", img.string(), "--offset", "160713", "--out", out.string()});
    ASSERT_EQ(saved.exitCode, 0) << saved.err;
    EXPECT_EQ(fileText(out / "NOTE.TXT"), "found at sector 160713\n");

    // The FAT32 partition at 2048 is another file system, without the note.
    auto other = runCli({"basic", img.string(), "--offset", "2048", "--list"});
    ASSERT_EQ(other.exitCode, 0) << other.err;
    EXPECT_EQ(other.out.find("NOTE.TXT"), std::string::npos) << other.out;

    auto notBoot = runCli({"basic", img.string(), "--offset", "5"});
    EXPECT_EQ(notBoot.exitCode, 1);
    EXPECT_NE(notBoot.err.find("sector 5 of"), std::string::npos) << notBoot.err;
    auto past = runCli({"basic", img.string(), "--offset", "0x7fffffff"});
    EXPECT_EQ(past.exitCode, 1);
    EXPECT_NE(past.err.find("cannot be read at sector"), std::string::npos) << past.err;
    EXPECT_EQ(
        runCli({"basic", img.string(), "--offset", "160713", "--log", (tmp / "x.RMX").string()})
            .exitCode,
        2);
}

}  // namespace
}  // namespace pellorin
