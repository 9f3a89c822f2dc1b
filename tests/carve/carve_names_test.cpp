// SPDX-License-Identifier: GPL-3.0-or-later
// Carved files named after what the medium still knows: the FAT, exFAT or NTFS entry whose
// first cluster the file starts at (name and folders, live or deleted), or the photo's Exif date
// and camera.

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstring>

#include "carve/exif_name.h"
#include "deep/deep_bytes.h"
#include "fs/entry_names.h"
#include "support/memory_source.h"
#include "support/test_images.h"

namespace pellorin {
namespace {

namespace fs = std::filesystem;

class CarveNames : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = test::imageDir("fragmented_card");
        ASSERT_FALSE(dir_.empty());
    }
    // Runs Photo Search with `--names naming` and returns the General folder.
    fs::path carve(const std::string& naming) {
        auto r = test::runCli({"photo", (dir_ / "image.img").string(), "--out",
                               out_.path().string(), "--names", naming, "--no-thorough"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return out_.path() / "Pellorin" / "Photo Search" / "General";
    }
    std::vector<std::uint8_t> expected(const std::string& name) {
        return test::readFileBytes(dir_ / "expected" / "DCIM" / "100CAMRA" / name);
    }
    fs::path dir_;
    test::TempDir out_;
};

TEST_F(CarveNames, FileSystemEntriesNameTheFilesTheyStartAt) {
    const fs::path general = carve("medium");
    for (const char* name : {"FRAG1.JPG", "FRAG2.JPG", "WHOLE.JPG", "Holiday photo.jpg"}) {
        const fs::path file = general / "DCIM" / "100CAMRA" / name;
        ASSERT_TRUE(fs::exists(file)) << file;
        EXPECT_EQ(test::readFileBytes(file), expected(name)) << name;
    }
}

TEST_F(CarveNames, ExifDateAndCameraNameAPhoto) {
    const fs::path general = carve("exif");
    const fs::path file = general / "jpg" / "2024-05-01_12-30-15_Canon-EOS-R6.jpg";
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(test::readFileBytes(file), expected("WHOLE.JPG"));
    // Photos without Exif keep their numbers.
    EXPECT_TRUE(fs::exists(general / "jpg" / "GNDR00001.jpg"));
}

// On an NTFS stick, free space only leaves the live photos out, and the deleted ones take the
// names and folders their MFT records still give (a file whose folder record was reused keeps
// its name at the top).
TEST(CarveNamesNtfs, DeletedPhotosComeBackUnderTheirNames) {
    const fs::path dir = test::imageDir("ntfs_card", {"volume", "4096"});
    ASSERT_FALSE(dir.empty());
    test::TempDir out;
    auto r = test::runCli({"photo", (dir / "image.img").string(), "--out", out.path().string(),
                           "--names", "medium", "--free-space-only", "--no-thorough"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const fs::path general = out.path() / "Pellorin" / "Photo Search" / "General";
    std::size_t deleted = 0;
    for (const auto& m : test::readManifest(dir)) {
        if (fs::path(m.path).extension() != ".JPG") continue;
        const fs::path placed = general / m.path;
        const fs::path top = general / fs::path(m.path).filename();
        if (!m.deleted) {
            EXPECT_FALSE(fs::exists(placed)) << m.path;
            continue;
        }
        ++deleted;
        const fs::path file = fs::exists(placed) ? placed : top;
        ASSERT_TRUE(fs::exists(file)) << m.path;
        EXPECT_EQ(test::readFileBytes(file), test::readFileBytes(dir / "expected" / m.path));
    }
    EXPECT_GE(deleted, 5u);
    std::size_t carved = 0;
    for (const auto& e : fs::recursive_directory_iterator(general)) carved += e.is_regular_file();
    EXPECT_EQ(carved, deleted);
}

// On an exFAT card the deleted photos take the names of their deleted entry sets, those of a
// deleted folder included, and land in the folders those sets sat in.
TEST(CarveNamesExfat, DeletedPhotosComeBackUnderTheirNames) {
    const fs::path dir = test::imageDir("exfat_card");
    ASSERT_FALSE(dir.empty());
    test::TempDir out;
    auto r = test::runCli({"photo", (dir / "image.img").string(), "--out", out.path().string(),
                           "--names", "medium", "--free-space-only", "--no-thorough"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const fs::path general = out.path() / "Pellorin" / "Photo Search" / "General";
    std::size_t deleted = 0;
    for (const auto& m : test::readManifest(dir)) {
        if (!m.deleted) continue;
        ++deleted;
        const fs::path file = general / m.path;
        ASSERT_TRUE(fs::exists(file)) << m.path;
        EXPECT_EQ(test::readFileBytes(file), test::readFileBytes(dir / "expected" / m.path));
    }
    EXPECT_EQ(deleted, 8u);
}

TEST(ExifPhotoName, CutOrMissingFieldsGiveNoName) {
    const auto photo = test::readFileBytes(test::imageDir("fragmented_card") / "expected" / "DCIM" /
                                           "100CAMRA" / "WHOLE.JPG");
    ASSERT_GT(photo.size(), 400u);
    EXPECT_EQ(exifPhotoName(ByteSpan(photo.data(), photo.size())),
              "2024-05-01_12-30-15_Canon-EOS-R6");
    // Every cut inside the Exif segment (APP1 right after SOI) reads nothing past the bytes.
    const std::size_t app1End = 4u + (std::size_t{photo[4]} << 8 | photo[5]);
    for (std::size_t n = 0; n < app1End; ++n)
        EXPECT_EQ(exifPhotoName(ByteSpan(photo.data(), n)), "") << n;
    // A date that is no date gives no name.
    auto bad = photo;
    const std::string when = "2024:05:01";
    auto at = std::search(bad.begin(), bad.end(), when.begin(), when.end());
    ASSERT_NE(at, bad.end());
    at[4] = '-';
    EXPECT_EQ(exifPhotoName(ByteSpan(bad.data(), bad.size())), "");
}

void putFatEntry(std::vector<std::uint8_t>& img, std::size_t at, const std::string& name83,
                 std::uint8_t attr, std::uint16_t cluster, std::uint32_t size) {
    std::memcpy(img.data() + at, name83.data(), 11);
    img[at + 11] = attr;
    test::put16(img, at + 22, 0x6C40);
    test::put16(img, at + 24, 0x5A21);
    test::put16(img, at + 26, cluster);
    test::put32(img, at + 28, size);
}

// A FAT16 volume of one-sector clusters: folders D0/D1/.../D29 (clusters 2 to 31), the last
// holding 6,000 files along a chain of 376 clusters, file i starting at cluster 500 + i.
TEST(FirstClusterNames, FilesOfADeepFolderShareItsPathOnce) {
    const std::uint32_t depth = 30, files = 6000, clusters = 6500;
    const std::uint32_t spf = (clusters + 2) * 2 / 512 + 1, rootStart = 1 + 2 * spf;
    const std::uint32_t dataStart = rootStart + 32, total = dataStart + clusters;
    std::vector<std::uint8_t> img(std::size_t{total} * 512);
    const auto boot = test::fat16Boot(1, 1, static_cast<std::uint16_t>(spf), 512,
                                      static_cast<std::uint16_t>(total));
    std::copy(boot.begin(), boot.end(), img.begin());
    const std::uint32_t leaf = 2 + depth - 1, leafClusters = ((files + 2) * 32 + 511) / 512;
    for (std::uint32_t f = 0; f < 2; ++f) {
        const std::size_t fat = (1 + std::size_t{f} * spf) * 512;
        test::put16(img, fat, 0xFFF8);
        test::put16(img, fat + 2, 0xFFFF);
        for (std::uint32_t c = 2; c < clusters + 2; ++c) {
            const bool chained = c >= leaf && c + 1 < leaf + leafClusters;
            test::put16(img, fat + 2 * c, chained ? static_cast<std::uint16_t>(c + 1) : 0xFFFF);
        }
    }
    auto name83 = [](std::string base, const std::string& ext) {
        base.resize(8, ' ');
        return base + ext;
    };
    auto at = [&](std::uint32_t cluster) { return (std::size_t{dataStart} + cluster - 2) * 512; };
    putFatEntry(img, std::size_t{rootStart} * 512, name83("D0", "   "), 0x10, 2, 0);
    for (std::uint32_t d = 0; d < depth; ++d) {
        const std::uint16_t self = static_cast<std::uint16_t>(2 + d);
        putFatEntry(img, at(self), name83(".", "   "), 0x10, self, 0);
        putFatEntry(img, at(self) + 32, name83("..", "   "), 0x10, d == 0 ? 0 : self - 1, 0);
        if (d + 1 < depth)
            putFatEntry(img, at(self) + 64, name83("D" + std::to_string(d + 1), "   "), 0x10,
                        static_cast<std::uint16_t>(self + 1), 0);
    }
    for (std::uint32_t i = 0; i < files; ++i) {
        const std::size_t slot = (2 + std::size_t{i}) * 32;
        char base[9];
        std::snprintf(base, sizeof base, "F%05u", i);
        putFatEntry(img, at(leaf) + slot, name83(base, "JPG"), 0x20,
                    static_cast<std::uint16_t>(500 + i), 512);
    }
    test::MemoryOpener opener;
    opener.add("card", std::move(img));
    auto reader = SectorReader::open(opener, "card");
    ASSERT_TRUE(reader);
    const FirstClusterNames names = readFirstClusterNames(*reader);
    EXPECT_EQ(names.size(), files);
    EXPECT_EQ(names.folderCount(), depth + 1) << "each folder once, and the top";
    const NamedEntry* e = names.find(dataStart + 500 + 4321 - 2);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->name, "F04321.JPG");
    const auto path = names.folderPath(e->folder);
    ASSERT_EQ(path.size(), depth);
    EXPECT_EQ(path.front(), "D0");
    EXPECT_EQ(path.back(), "D29");
}

TEST(FirstClusterNames, HalfAMillionNamesInDeepFoldersFitTheMemoryBound) {
    const std::size_t before = mallinfo2().uordblks;
    {
        FirstClusterNames names;
        std::vector<std::uint32_t> leaves;
        for (int branch = 0; branch < 10; ++branch) {
            std::uint32_t folder = FirstClusterNames::kTopFolder;
            for (int d = 0; d < 30; ++d)
                folder = names.addFolder(folder, "Folder_with_a_long_name_" + std::to_string(d));
            leaves.push_back(folder);
        }
        for (std::uint32_t i = 0; i < 500000; ++i)
            names.add(1000 + 8ull * i,
                      NamedEntry{leaves[i % 10],
                                 "IMG_" + std::to_string(i) + "_from_the_camera.JPG", i % 3 == 0});
        EXPECT_LT(mallinfo2().uordblks - before, std::size_t{256} << 20);
        EXPECT_EQ(names.size(), 500000u);
        EXPECT_EQ(names.folderPath(names.find(1000 + 8 * 77)->folder).size(), 30u);
        // A live entry wins over a deleted one of the same sector, never the other way round.
        names.add(1000, NamedEntry{0, "LIVE.JPG", false});
        names.add(1000, NamedEntry{0, "STALE.JPG", true});
        EXPECT_EQ(names.find(1000)->name, "LIVE.JPG");
    }
}

// After a quick format the live file system names nothing; the directory entries a Deep
// Search rebuilds from the data area give the photos their names and their folders (a folder
// whose own entry the format overwrote keeps the name the search gives it).
fs::path findUnder(const fs::path& top, const fs::path& tail) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(top, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::path p = it->path();
        auto a = p.end(), b = tail.end();
        bool match = true;
        for (auto n = std::distance(tail.begin(), tail.end()); n > 0 && match; --n) {
            if (a == p.begin()) {
                match = false;
                break;
            }
            match = *--a == *--b;
        }
        if (match) return p;
    }
    return {};
}

// Photo Search with names from the medium over a formatted card: every file of the manifest
// that `wanted` picks comes back byte-exact under its own folder and name; `named` counts them.
void expectNamedAfterFormat(const fs::path& dir, bool (*wanted)(const test::ManifestEntry&),
                            std::size_t& named) {
    named = 0;
    test::TempDir out;
    auto r = test::runCli({"photo", (dir / "image.img").string(), "--out", out.path().string(),
                           "--names", "medium", "--no-thorough"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const fs::path general = out.path() / "Pellorin" / "Photo Search" / "General";
    for (const auto& m : test::readManifest(dir)) {
        if (!wanted(m)) continue;
        const fs::path rel(m.path);
        // The photo's own folder and name; the folders above may carry the search's names.
        const fs::path got = findUnder(general, rel.parent_path().filename() / rel.filename());
        ASSERT_FALSE(got.empty()) << m.path << " has no name";
        EXPECT_EQ(test::readFileBytes(got), test::readFileBytes(dir / "expected" / m.path))
            << m.path;
        ++named;
    }
}

bool cameraPhoto(const test::ManifestEntry& m) {
    return fs::path(m.path).extension() == ".JPG" && m.path.rfind("DCIM/100CAMRA/", 0) == 0;
}

TEST(CarveNamesAfterFormat, QuickFormattedFat32CardNamesItsPhotos) {
    const fs::path dir = test::imageDir("formatted_card");
    ASSERT_FALSE(dir.empty());
    std::size_t named = 0;
    expectNamedAfterFormat(dir, cameraPhoto, named);
    EXPECT_GE(named, 24u);
}

TEST(CarveNamesAfterFormat, FoldersSpanningClustersTheFormatUnlinkedNameAllTheirPhotos) {
    // One-sector clusters: each folder of 24 long names spans ten clusters, taken between the
    // photos' data in both orders of writing (data first, entry first).
    const fs::path dir = test::imageDir("formatted_long_folders");
    ASSERT_FALSE(dir.empty());
    std::size_t named = 0;
    expectNamedAfterFormat(
        dir, [](const test::ManifestEntry&) { return true; }, named);
    EXPECT_EQ(named, 48u);
}

TEST(CarveNamesAfterFormat, QuickFormattedExfatCardNamesItsPhotos) {
    const fs::path dir = test::imageDir("exfat_card", {"formatted"});
    ASSERT_FALSE(dir.empty());
    std::size_t named = 0;
    expectNamedAfterFormat(dir, cameraPhoto, named);
    EXPECT_GE(named, 12u);
}

}  // namespace
}  // namespace pellorin
