// The Deep Search for exFAT: a camera card quick-formatted by mkfs.exfat over its files gives
// back its photos with their names from the surviving directory clusters; the geometry is
// inferred from entry sets alone when no boot region survives.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "deep/deep_exfat.h"
#include "support/test_images.h"

namespace pellorin {
namespace {

namespace fs = std::filesystem;
using namespace test;

fs::path findSuffix(const fs::path& out, const std::string& suffix) {
    for (const auto& e : fs::recursive_directory_iterator(out)) {
        const std::string p = e.path().generic_string();
        if (e.is_regular_file() && p.size() > suffix.size() &&
            p.compare(p.size() - suffix.size(), suffix.size(), suffix) == 0 &&
            p[p.size() - suffix.size() - 1] == '/')
            return e.path();
    }
    return {};
}

// Everything below a top-level folder comes back byte-exact with its name and the path below
// that folder (the new root no longer names the top-level folders). Files of the old root are
// gone with it; a file along a FAT chain cannot be followed once the FAT is rewritten.
void expectPhotosBack(const fs::path& dir, const fs::path& image) {
    TempDir out;
    CliRun run =
        runCli({"deep", image.string(), "--fs", "EXFAT", "--out", (out / "saved").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::size_t checked = 0;
    for (const auto& m : readManifest(dir)) {
        if (m.path.find('/') == std::string::npos || m.path == "FRAG/D_FRAGMENTED.BIN") continue;
        const std::string suffix = m.path.substr(m.path.find('/') + 1);
        const fs::path got = findSuffix(out / "saved", suffix);
        ASSERT_FALSE(got.empty()) << m.path << " not recovered\n" << run.out;
        EXPECT_EQ(readFileBytes(got), readFileBytes(dir / "expected" / m.path)) << m.path;
        ++checked;
    }
    EXPECT_GE(checked, 20u);
}

TEST(DeepExfat, QuickFormattedCardGivesBackItsPhotosWithNames) {
    const fs::path dir = imageDir("exfat_card", {"formatted"});
    ASSERT_FALSE(dir.empty());
    expectPhotosBack(dir, dir / "image.img");
}

TEST(DeepExfat, GeometryIsInferredWhenBothBootRegionsAreGone) {
    const fs::path dir = imageDir("exfat_card", {"formatted"});
    ASSERT_FALSE(dir.empty());
    auto bytes = readFileBytes(dir / "image.img");
    // Both boot regions of the partition at sector 2048 zeroed.
    std::fill(bytes.begin() + 2048 * 512, bytes.begin() + (2048 + 24) * 512, 0);
    TempDir work;
    const fs::path image = work / "zeroed.img";
    std::ofstream(image, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    expectPhotosBack(dir, image);
}

TEST(DeepExfat, VotesAgreeOnTheClusterGrid) {
    // Three directories at clusters 5, 9 and 12 of a heap whose cluster 0 lies at sector 1000,
    // 8 sectors per cluster, each named by an entry set and beginning with one.
    std::vector<DeepExfatSet> sets;
    for (std::uint32_t c : {5u, 9u, 12u}) {
        DeepExfatSet named;
        named.sector = 1000 + 3 * 8 + 1;  // inside the parent's cluster 3
        named.offsetInSector = 64;
        named.set.attributes = kExfatAttrDirectory;
        named.set.firstCluster = c;
        sets.push_back(named);
        DeepExfatSet first;
        first.sector = 1000 + std::uint64_t{c} * 8;
        first.offsetInSector = 0;
        sets.push_back(first);
    }
    auto g = inferExfatGeometry(sets);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->spc, 8u);
    EXPECT_EQ(g->cluster0Start, 1000u);
}

}  // namespace
}  // namespace pellorin
