// SPDX-License-Identifier: GPL-3.0-or-later
// End to end over images made by real tools: re-formatted, zeroed and partition-less media.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/test_images.h"

namespace pellorin {
namespace {

namespace fs = std::filesystem;
using namespace test;

// The file under `out` whose path ends with `suffix`, or an empty path.
fs::path findSuffix(const fs::path& out, const std::string& suffix) {
    for (const auto& e : fs::recursive_directory_iterator(out)) {
        const std::string p = e.path().generic_string();
        if (e.is_regular_file() && p.size() >= suffix.size() + 1 &&
            p.compare(p.size() - suffix.size(), suffix.size(), suffix) == 0 &&
            p[p.size() - suffix.size() - 1] == '/')
            return e.path();
    }
    return {};
}

// Runs `pellorin deep` with --out and checks every file of the manifest byte for byte. Where
// the medium no longer names a folder (`lostLeading` path pieces), only the rest must match.
void expectRecovered(const std::string& script, const std::vector<std::string>& scriptArgs,
                     const std::string& type, int lostLeading) {
    const fs::path dir = imageDir(script, scriptArgs);
    ASSERT_FALSE(dir.empty());
    TempDir out;
    CliRun run = runCli(
        {"deep", (dir / "image.img").string(), "--fs", type, "--out", (out / "saved").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto manifest = readManifest(dir);
    ASSERT_FALSE(manifest.empty());
    for (const auto& m : manifest) {
        std::string suffix = m.path;
        for (int i = 0; i < lostLeading && suffix.find('/') != std::string::npos; ++i)
            suffix = suffix.substr(suffix.find('/') + 1);
        const fs::path got = findSuffix(out / "saved", suffix);
        ASSERT_FALSE(got.empty()) << m.path << " not recovered\n" << run.out;
        EXPECT_EQ(readFileBytes(got), readFileBytes(dir / "expected" / m.path)) << m.path;
    }
}

TEST(DeepImages, ReformattedFat32CardGivesBackOldFoldersAndPhotos) {
    // The re-format wiped the root directory: top-level folders lose their names, their
    // subfolders keep them from the surviving directory clusters.
    expectRecovered("deep_fat_reformatted", {"fat32"}, "FAT32", 1);
}

TEST(DeepImages, ReformattedFat16Card) {
    expectRecovered("deep_fat_reformatted", {"fat16"}, "FAT16", 1);
}

TEST(DeepImages, Fat16WithBootSectorAndFatsZeroed) {
    expectRecovered("deep_fat16_zeroed", {}, "FAT16", 1);
    const fs::path dir = imageDir("deep_fat16_zeroed");
    CliRun run = runCli({"deep", (dir / "image.img").string(), "--fs", "FAT16", "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("\"sectorsPerCluster\": 8,"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"firstFat\": 0,"), std::string::npos) << "both FATs were zeroed";
    CliRun text = runCli({"deep", (dir / "image.img").string(), "--fs", "FAT16"});
    EXPECT_NE(text.out.find("(FAT not found)"), std::string::npos) << text.out;
}

TEST(DeepImages, DiskWithoutPartitionTableOrBootSectorKeepsFullPaths) {
    // The FATs and the root directory are found again before cluster 0, so nothing is lost.
    expectRecovered("deep_disk_zeroed", {}, "FAT32", 0);
    const fs::path dir = imageDir("deep_disk_zeroed");
    CliRun run = runCli({"deep", (dir / "image.img").string(), "--fs", "FAT32", "--list"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("F Camera/Album/PIC00002.JPG"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("start 8224 "), std::string::npos) << "the FAT area found again";
}

TEST(DeepImages, TwoVolumesWithEqualClusterNumbersAreSavedEachFromItsOwn) {
    const fs::path dir = imageDir("deep_two_volumes");
    ASSERT_FALSE(dir.empty());
    TempDir out;
    CliRun run = runCli(
        {"deep", (dir / "image.img").string(), "--fs", "FAT16", "--out", (out / "o").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("Found file systems: 2"), std::string::npos) << run.out;
    // Both roots were found again, so both folders keep their name; the second is made unique.
    for (const auto& m : readManifest(dir)) {
        const std::string volume = m.path.substr(0, m.path.find('/'));
        const std::string rest = m.path.substr(m.path.find('/'));
        const fs::path saved = out / "o" / ((volume == "FIRST" ? "DCIM" : "DCIM (1)") + rest);
        EXPECT_EQ(readFileBytes(saved), readFileBytes(dir / "expected" / m.path)) << m.path;
    }
}

TEST(DeepImages, OrphansOfTheSecondVolumeAreSavedFromItsOwnMiscellaneousFolder) {
    const fs::path dir = imageDir("deep_two_volumes");
    ASSERT_FALSE(dir.empty());
    TempDir work;
    // Point the ".." of the second volume's 100CAMRA (its only directory whose parent is not
    // the root, cluster 0) at a cluster that holds no directory: 100CAMRA loses its parent.
    const fs::path img = work / "orphan.img";
    fs::copy_file(dir / "image.img", img);
    std::fstream f(img, std::ios::in | std::ios::out | std::ios::binary);
    std::vector<char> sector(512);
    std::uint64_t changed = 0;
    for (std::uint64_t s = 65536; s < 131072 && !changed; ++s) {
        f.seekg(static_cast<std::streamoff>(s * 512));
        f.read(sector.data(), 512);
        if (std::string(sector.data(), 2) == ". " &&
            std::string(sector.data() + 0x20, 3) == ".. " &&
            (sector[0x3A] != 0 || sector[0x3B] != 0))
            changed = s;
    }
    ASSERT_NE(changed, 0u);
    f.seekp(static_cast<std::streamoff>(changed * 512 + 0x3A));
    f.write("\x77\x07", 2);
    f.close();
    CliRun run = runCli({"deep", img.string(), "--fs", "FAT16", "--out", (work / "o").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const auto& m : readManifest(dir)) {
        const bool first = m.path.rfind("FIRST/", 0) == 0;
        const std::string name = m.path.substr(m.path.rfind('/') + 1);
        const fs::path saved = first ? work / "o" / "DCIM/100CAMRA" / name
                                     : findSuffix(work / "o" / "PXT_Miscellaneous (1)", name);
        ASSERT_FALSE(saved.empty()) << m.path << "\n" << run.out;
        EXPECT_EQ(readFileBytes(saved), readFileBytes(dir / "expected" / m.path)) << m.path;
    }
}

TEST(DeepImages, NtfsWithZeroedBootSector) {
    expectRecovered("deep_ntfs_zeroed", {}, "NTFS", 0);
}

// A copy of an image with `sector` overwritten by zeros.
fs::path copyWithZeroedSector(const fs::path& image, const fs::path& to, std::uint64_t sector) {
    fs::copy_file(image, to, fs::copy_options::overwrite_existing);
    std::fstream f(to, std::ios::in | std::ios::out | std::ios::binary);
    const std::vector<char> zeros(512, 0);
    f.seekp(static_cast<std::streamoff>(sector * 512));
    f.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    return to;
}

TEST(DeepImages, NtfsWithoutAnyBootSectorIsPlacedByItsTwoMftCopies) {
    // The volume's last sector holds the backup boot sector: zero it too. Cluster size and
    // cluster 0 then come from record 0 in the MFT and in its mirror.
    const fs::path dir = imageDir("deep_ntfs_zeroed");
    ASSERT_FALSE(dir.empty());
    TempDir work;
    const fs::path img = copyWithZeroedSector(dir / "image.img", work / "noboot.img",
                                              fs::file_size(dir / "image.img") / 512 - 1);
    CliRun run = runCli({"deep", img.string(), "--fs", "NTFS", "--out", (work / "o").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("SPC 8  Cluster0Start 0"), std::string::npos) << run.out;
    for (const auto& m : readManifest(dir))
        EXPECT_EQ(readFileBytes(work / "o" / m.path), readFileBytes(dir / "expected" / m.path))
            << m.path;
}

TEST(DeepImages, NtfsPartitionAtOneMebibyteWithItsBootSectorZeroed) {
    // The NTFS reader's hard cases (fragmented files, a $DATA moved to extension records,
    // deleted files) on a disk whose volume starts at sector 2048: its backup boot sector
    // places it.
    const fs::path dir = imageDir("ntfs_card", {"disk"});
    ASSERT_FALSE(dir.empty());
    TempDir work;
    const fs::path img = copyWithZeroedSector(dir / "image.img", work / "disk.img", 2048);
    CliRun run = runCli({"deep", img.string(), "--fs", "NTFS", "--out", (work / "o").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("Cluster0Start 2048"), std::string::npos) << run.out;
    for (const auto& m : readManifest(dir)) {
        if (m.deleted) continue;  // a deleted file's record may be reused
        EXPECT_EQ(readFileBytes(work / "o" / m.path), readFileBytes(dir / "expected" / m.path))
            << m.path;
    }
}

TEST(DeepImages, NtfsFolderWhoseRecordIsLostComesBackFromItsParentsIndex) {
    // Overwrite DCIM's own file record: the root directory's index block still names it with
    // its record number, so its subfolder and photos stay under "DCIM".
    const fs::path dir = imageDir("deep_ntfs_zeroed");
    ASSERT_FALSE(dir.empty());
    TempDir work;
    const fs::path img = work / "lostdir.img";
    fs::copy_file(dir / "image.img", img);
    std::vector<std::uint8_t> bytes = readFileBytes(img);
    const std::u16string name = u"DCIM";
    std::string utf16;
    for (char16_t c : name) utf16 += {static_cast<char>(c), '\0'};
    std::size_t wiped = 0;
    for (std::size_t at = 0; at + 1024 <= bytes.size(); at += 512) {
        if (std::string(bytes.begin() + at, bytes.begin() + at + 4) != "FILE" ||
            bytes[at + 0x16] != 3)
            continue;
        const std::string rec(bytes.begin() + at, bytes.begin() + at + 1024);
        if (rec.find(utf16) == std::string::npos) continue;
        std::fill(bytes.begin() + at, bytes.begin() + at + 1024, 0);
        ++wiped;
    }
    ASSERT_EQ(wiped, 1u);
    std::ofstream(img, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    CliRun run = runCli({"deep", img.string(), "--fs", "NTFS", "--list"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("D DCIM/\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("F DCIM/100CAMRA/IMG_0004.JPG"), std::string::npos) << run.out;
}

TEST(DeepImages, OnlyAndRangeLimitWhatIsSearchedAndSaved) {
    const fs::path dir = imageDir("deep_fat_reformatted", {"fat32"});
    ASSERT_FALSE(dir.empty());
    const std::string img = (dir / "image.img").string();
    CliRun list = runCli({"deep", img, "--fs", "FAT32", "--list"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    const auto at = list.out.find("/101CAMRA/\n");
    ASSERT_NE(at, std::string::npos) << list.out;
    const std::string folder =
        list.out.substr(list.out.rfind("D ", at) + 2, at + 9 - list.out.rfind("D ", at) - 2);

    TempDir out;
    CliRun only =
        runCli({"deep", img, "--fs", "FAT32", "--out", (out / "o").string(), "--only", folder});
    ASSERT_EQ(only.exitCode, 0) << only.err;
    EXPECT_FALSE(findSuffix(out / "o", "101CAMRA/DSC_0003.JPG").empty());
    EXPECT_TRUE(findSuffix(out / "o", "100CAMRA/IMG_0001.JPG").empty());

    CliRun missing = runCli({"deep", img, "--fs", "FAT32", "--list", "--only", "Root/NOPE"});
    EXPECT_NE(missing.exitCode, 0);
    EXPECT_NE(missing.err.find("NOPE"), std::string::npos);

    // The first 2048 sectors hold only the partition table: nothing is found there.
    CliRun head = runCli({"deep", img, "--fs", "FAT32", "--range", "0:2048"});
    ASSERT_EQ(head.exitCode, 0) << head.err;
    EXPECT_NE(head.out.find("Found file systems: 0"), std::string::npos) << head.out;

    // --fs takes the names in any case ("exfat"), and refuses others.
    CliRun bad = runCli({"deep", img, "--fs", "HFS+"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.err.find("Select file system type for recovery of selected drive."),
              std::string::npos);
}

}  // namespace
}  // namespace pellorin
