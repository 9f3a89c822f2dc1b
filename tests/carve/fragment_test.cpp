// SPDX-License-Identifier: GPL-3.0-or-later
// Photos written in two fragments with other clusters between: the fragment search finds where
// each continues and writes it rejoined, byte-exact; without it they run on into other data.

#include <gtest/gtest.h>

#include <set>

#include "carve/fragment_search.h"
#include "carve/jpeg_decode_check.h"
#include "support/test_images.h"

namespace pellorin {
namespace {

namespace fs = std::filesystem;
const char* const kFolder = "DCIM/100CAMRA";

std::set<std::vector<std::uint8_t>> carvedJpegs(const fs::path& out) {
    std::set<std::vector<std::uint8_t>> files;
    for (const auto& e : fs::recursive_directory_iterator(out))
        if (e.is_regular_file() && e.path().extension() != ".xml")
            files.insert(test::readFileBytes(e.path()));
    return files;
}

TEST(FragmentSearch, TwoFragmentPhotosComeBackByteExact) {
    const fs::path dir = test::imageDir("fragmented_card");
    ASSERT_FALSE(dir.empty());
    for (const bool search : {true, false}) {
        test::TempDir out;
        auto r = test::runCli({"photo", (dir / "image.img").string(), "--out", out.path().string(),
                               "--fragments", search ? "on" : "off"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto carved = carvedJpegs(out.path());
        for (const char* name : {"FRAG1.JPG", "FRAG2.JPG", "WHOLE.JPG"}) {
            const bool fragmented = std::string(name) != "WHOLE.JPG";
            EXPECT_EQ(carved.count(test::readFileBytes(dir / "expected" / kFolder / name)) == 1,
                      search || !fragmented)
                << name << (search ? " with" : " without") << " the fragment search";
        }
        if (search) EXPECT_NE(r.out.find("2 rejoined"), std::string::npos) << r.out;
    }
}

// A photo that is whole, or whose second fragment is nowhere in the window, is not spliced.
TEST(FragmentSearch, NothingToJoin) {
    const fs::path dir = test::imageDir("fragmented_card");
    ASSERT_FALSE(dir.empty());
    auto photo = test::readFileBytes(dir / "expected" / kFolder / "WHOLE.JPG");
    JpegDecodeCheck check;
    EXPECT_TRUE(check.decodesCleanly(ByteSpan(photo.data(), photo.size())));
    EXPECT_FALSE(findBifragment(ByteSpan(photo.data(), photo.size()), photo.size(), 4096, 1 << 24,
                                check, {}));
    // The first half, then noise: no cluster continues it.
    std::vector<std::uint8_t> cut(photo.begin(), photo.begin() + 5 * 4096);
    for (std::size_t i = 0; i < 40 * 4096; ++i)
        cut.push_back(static_cast<std::uint8_t>((i * 2654435761u) >> 13));
    EXPECT_FALSE(check.decodesCleanly(ByteSpan(cut.data(), cut.size())));
    FragmentSearchStats stats;
    EXPECT_FALSE(findBifragment(ByteSpan(cut.data(), cut.size()), 5 * 4096 + 10, 4096, 1 << 24,
                                check, {}, &stats));
}

// With --free-space-only the clusters the live FAT uses are passed over: of the card's photos
// only the deleted one is carved.
TEST(FreeSpaceOnly, LiveFilesAreNotCarvedAgain) {
    const fs::path dir = test::imageDir("fragmented_card");
    ASSERT_FALSE(dir.empty());
    test::TempDir out;
    auto r = test::runCli(
        {"photo", (dir / "image.img").string(), "--out", out.path().string(), "--free-space-only"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto carved = carvedJpegs(out.path());
    ASSERT_EQ(carved.size(), 1u);
    EXPECT_EQ(*carved.begin(),
              test::readFileBytes(dir / "expected" / kFolder / "Holiday photo.jpg"));
}

}  // namespace
}  // namespace pellorin
