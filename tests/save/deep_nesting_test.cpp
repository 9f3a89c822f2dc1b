// SPDX-License-Identifier: GPL-3.0-or-later
// Folders nested thousands deep, as a corrupt or hostile card can hold: the search, the listing
// and the save cost one step per folder, never a walk from the root for each one. The volumes
// are built in memory and saved into an output that keeps nothing, so only the engine is timed.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "deep/deep_bytes.h"
#include "fs/exfat_entry_set.h"
#include "save/save_selection.h"
#include "session/deep_search.h"
#include "support/basic_search_fixture.h"

namespace pellorin {
namespace {

using namespace test;

// Accepts every folder and file and keeps none of them.
class DiscardingOutput : public OutputFiles {
  public:
    std::uint64_t folders = 0, files = 0, bytes = 0;

    Status useDestination(const std::filesystem::path&) override { return Status::success(); }
    Status makeFolder(const std::filesystem::path&) override {
        ++folders;
        return Status::success();
    }
    Result<std::unique_ptr<OutputFile>> create(const std::filesystem::path&, CreateMode) override {
        ++files;
        return std::unique_ptr<OutputFile>(new Sink(bytes));
    }
    bool exists(const std::filesystem::path&) override { return false; }
    Status remove(const std::filesystem::path&) override { return Status::success(); }
    Status rename(const std::filesystem::path&, const std::filesystem::path&) override {
        return Status::success();
    }
    std::optional<std::uint64_t> freeBytes(const std::filesystem::path&) override {
        return std::nullopt;
    }

  private:
    class Sink : public OutputFile {
      public:
        explicit Sink(std::uint64_t& n) : n_(n) {}
        Status write(ByteSpan b) override {
            n_ += b.size();
            return Status::success();
        }
        Status close() override { return Status::success(); }

      private:
        std::uint64_t& n_;
    };
};

void putEntry(std::vector<std::uint8_t>& img, std::size_t at, const char* name83, std::uint8_t attr,
              std::uint16_t cluster, std::uint32_t size) {
    std::memcpy(img.data() + at, name83, 11);
    img[at + 11] = attr;
    put16(img, at + 22, 0x6C40);
    put16(img, at + 24, 0x5A21);
    put16(img, at + 26, cluster);
    put32(img, at + 28, size);
}

// A FAT16 volume, one sector per cluster: the root holds folder D at cluster 2; folder i (at
// cluster 2 + 2i) holds "F.TXT" (cluster 3 + 2i, 16 bytes) and, but for the last, folder D at
// the next even cluster.
std::vector<std::uint8_t> nestedFat16(std::uint32_t depth) {
    const std::uint32_t clusters = 2 * depth, spf = (clusters + 2 + 255) / 256;
    const std::uint32_t rootStart = 1 + 2 * spf, dataStart = rootStart + 32;
    const std::uint32_t total = dataStart + clusters;
    std::vector<std::uint8_t> img(std::size_t{total} * 512);
    const auto boot = fat16Boot(1, 1, static_cast<std::uint16_t>(spf), 512,
                                total < 0x10000 ? static_cast<std::uint16_t>(total) : 0,
                                total < 0x10000 ? 0 : total);
    std::copy(boot.begin(), boot.end(), img.begin());
    for (std::uint32_t f = 0; f < 2; ++f) {
        const std::size_t fat = (1 + std::size_t{f} * spf) * 512;
        put16(img, fat, 0xFFF8);
        put16(img, fat + 2, 0xFFFF);
        for (std::uint32_t c = 2; c < clusters + 2; ++c) put16(img, fat + 2 * c, 0xFFFF);
    }
    putEntry(img, std::size_t{rootStart} * 512, "D          ", 0x10, 2, 0);
    for (std::uint32_t i = 0; i < depth; ++i) {
        const std::uint32_t self = 2 + 2 * i, parent = i == 0 ? 0 : self - 2;
        const std::size_t at = (std::size_t{dataStart} + self - 2) * 512;
        putEntry(img, at, ".          ", 0x10, static_cast<std::uint16_t>(self), 0);
        putEntry(img, at + 32, "..         ", 0x10, static_cast<std::uint16_t>(parent), 0);
        putEntry(img, at + 64, "F       TXT", 0x20, static_cast<std::uint16_t>(self + 1), 16);
        if (i + 1 < depth)
            putEntry(img, at + 96, "D          ", 0x10, static_cast<std::uint16_t>(self + 2), 0);
        std::memset(img.data() + at + 512, 'a' + static_cast<int>(i % 26), 16);
    }
    return img;
}

// An exFAT entry set for an ASCII `name` of one contiguous cluster of `length` bytes.
void putExfatSet(std::vector<std::uint8_t>& img, std::size_t at, const std::string& name,
                 std::uint32_t cluster, std::uint64_t length, bool folder) {
    std::vector<std::uint8_t> b(96);
    b[0] = exfattype::kFile;
    b[1] = 2;
    b[4] = folder ? kExfatAttrDirectory : 0x20;
    b[32] = exfattype::kStream;
    b[33] = 0x03;  // allocation possible, no FAT chain
    b[35] = static_cast<std::uint8_t>(name.size());
    put64(b, 32 + 8, length);
    put32(b, 32 + 20, cluster);
    put64(b, 32 + 24, length);
    b[64] = exfattype::kName;
    for (std::size_t c = 0; c < name.size(); ++c)
        b[64 + 2 + 2 * c] = static_cast<std::uint8_t>(name[c]);
    put16(b, 2, exfatSetChecksum(b, false));
    std::copy(b.begin(), b.end(), img.begin() + static_cast<std::ptrdiff_t>(at));
}

// An exFAT volume, one sector per cluster, root at cluster 2 holding folder D at cluster 3;
// folder i (cluster 3 + 2i) holds F.TXT (the next cluster, 16 bytes) and folder D after it.
std::vector<std::uint8_t> nestedExfat(std::uint32_t depth) {
    const std::uint32_t clusters = 2 + 2 * depth;
    const std::uint32_t fatOffset = 24, fatLength = (clusters + 2) * 4 / 512 + 1;
    const std::uint32_t heap = fatOffset + fatLength, total = heap + clusters;
    std::vector<std::uint8_t> img(std::size_t{total} * 512);
    img[0] = 0xEB, img[1] = 0x76, img[2] = 0x90;
    std::memcpy(img.data() + 3, "EXFAT   ", 8);
    put64(img, 72, total);
    put32(img, 80, fatOffset);
    put32(img, 84, fatLength);
    put32(img, 88, heap);
    put32(img, 92, clusters);
    put32(img, 96, 2);
    put16(img, 104, 0x0100);
    img[108] = 9, img[109] = 0, img[110] = 1;
    img[510] = 0x55, img[511] = 0xAA;
    for (std::uint32_t c = 0; c < clusters + 2; ++c)
        put32(img, std::size_t{fatOffset} * 512 + 4 * c, 0xFFFFFFFF);
    auto sectorOf = [&](std::uint32_t cluster) { return std::size_t{heap} + cluster - 2; };
    putExfatSet(img, sectorOf(2) * 512, "D", 3, 512, true);
    for (std::uint32_t i = 0; i < depth; ++i) {
        const std::uint32_t self = 3 + 2 * i;
        putExfatSet(img, sectorOf(self) * 512, "F.TXT", self + 1, 16, false);
        if (i + 1 < depth) putExfatSet(img, sectorOf(self) * 512 + 96, "D", self + 2, 512, true);
        std::memset(img.data() + sectorOf(self + 1) * 512, 'a' + static_cast<int>(i % 26), 16);
    }
    return img;
}

struct NestedFixture : ::testing::Test {
    SearchedImage searched;
    std::uint64_t reads = 0;

    // Searches `image` as `kind`, then saves everything, counting the reads of the save.
    SaveCounters searchAndSave(std::vector<std::uint8_t> image, const std::string& kind,
                               DiscardingOutput& out, double& seconds) {
        const auto started = std::chrono::steady_clock::now();
        searched.search(std::move(image), kind);
        ResultTree& tree = searched.session->tree;
        tree.setChecked(tree.ensureRootItem(), true);
        searched.opener->allowRead = [this](std::uint64_t) { return ++reads, true; };
        JobContext job = searched.session->makeJob(searched.reporter, searched.decisions);
        SaveOptions options;
        options.destination = "/nowhere";
        options.output = &out;
        SaveJob save(*searched.session, job, options);
        auto r = save.run(selectionFromChecks(tree));
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_TRUE(r.ok());
        return r.ok() ? *r : SaveCounters{};
    }
};

// Bounds three times the targets (10 s for the search and save together), for a loaded machine.
TEST_F(NestedFixture, ThreeThousandNestedFatFoldersSaveInOneStepEach) {
    const std::uint32_t depth = 3000;
    DiscardingOutput out;
    double seconds = 0;
    const SaveCounters c = searchAndSave(nestedFat16(depth), "FAT16", out, seconds);
    EXPECT_EQ(
        searched.session->tree.depthOf(searched.session->tree.findByCluster(2 + 2 * (depth - 1))),
        static_cast<int>(depth));
    EXPECT_EQ(c.filesSaved, depth);
    EXPECT_EQ(out.files, depth);
    EXPECT_EQ(out.bytes, 16u * depth);
    EXPECT_LT(seconds, 30.0);
}

TEST_F(NestedFixture, ThousandNestedExfatFoldersReadEachParentOnce) {
    const std::uint32_t depth = 1000;
    DiscardingOutput out;
    double seconds = 0;
    const SaveCounters c = searchAndSave(nestedExfat(depth), "EXFAT", out, seconds);
    EXPECT_EQ(c.filesSaved, depth);
    EXPECT_EQ(out.bytes, 16u * depth);
    // Each folder: its parent's directory, its own and its file, with room for reads twice;
    // a walk from the root per folder reads half a million times.
    EXPECT_LT(reads, 10u * depth);
    EXPECT_LT(seconds, 30.0);
}

// The Deep Search finds the same folders by their "." and ".." entries, and a save of its
// result chooses every one of them: which chosen folder lies inside another is answered once
// per folder, not by climbing to the root and searching the whole choice at every step.
TEST_F(NestedFixture, ThreeThousandNestedFoldersOfADeepSearchSaveInOneStepEach) {
    const std::uint32_t depth = 3000;
    searched.opener->add(kMemoryImage, nestedFat16(depth));
    Session session{searched.opener};
    session.selection.drivePath = kMemoryImage;
    const auto started = std::chrono::steady_clock::now();
    JobContext job = session.makeJob(searched.reporter, searched.decisions);
    auto found = runDeepSearch(session, job, FsKind::Fat16);
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(found->directories, depth);
    TempDir dest;
    DiscardingOutput out;
    SaveRequest request;
    request.destination = dest.path().string();
    request.output = &out;
    auto saved = saveSelection(session, request, job);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_TRUE(saved.ok()) << saved.error().message;
    EXPECT_EQ(saved->counters.filesSaved, depth);
    EXPECT_EQ(out.bytes, 16u * depth);
    EXPECT_LT(seconds, 30.0);
}

TEST_F(NestedFixture, ListingADeepTreeGivesEachFolderItsPathAndFiles) {
    const std::uint32_t depth = 1500;
    searched.search(nestedFat16(depth), "FAT16");
    std::size_t folders = 0, files = 0;
    std::string deepest;
    ASSERT_TRUE(walkResult(*searched.session,
                           [&](const ListingFolder& f, const std::vector<ListRow>& rows) {
                               if (f.path.rfind("Root/D", 0) == 0) ++folders;
                               files += rows.size();
                               if (f.path.size() > deepest.size()) deepest = f.path;
                               // Each path is its parent's and the folder's name, as pathOf builds
                               // it from the root.
                               if (folders % 500 == 1) {
                                   EXPECT_EQ(f.path, searched.session->tree.pathOf(f.item));
                               }
                           }));
    EXPECT_EQ(folders, depth);
    EXPECT_EQ(files, depth);
    std::string expected = "Root";
    for (std::uint32_t i = 0; i < depth; ++i) expected += "/D";
    EXPECT_EQ(deepest, expected);
}

}  // namespace
}  // namespace pellorin
