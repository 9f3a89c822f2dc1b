// Carved files named after what the medium still knows: the FAT, exFAT or NTFS entry whose
// first cluster the file starts at (name and folders, live or deleted), or the photo's Exif date
// and camera.

#include <gtest/gtest.h>

#include "carve/exif_name.h"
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

}  // namespace
}  // namespace pellorin
