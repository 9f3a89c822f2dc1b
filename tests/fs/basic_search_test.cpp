// SPDX-License-Identifier: GPL-3.0-or-later
// The Basic Search and the save engine on real FAT volumes made with mkfs.fat and mtools,
// checked byte-exact against the files put into them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fs/fat_directory.h"
#include "platform/file_error_log.h"
#include "save/listing.h"
#include "support/basic_search_fixture.h"

namespace pellorin {
namespace {

namespace fs = std::filesystem;
using test::SearchedImage;

// Search and save a whole generated image; everything in its manifest comes back byte-exact.
void recoverAll(const std::string& script, const std::vector<std::string>& args,
                const std::string& kind, std::uint64_t start) {
    const fs::path dir = test::imageDir(script, args);
    ASSERT_FALSE(dir.empty());
    SearchedImage img;
    img.search(test::readFileBytes(dir / "image.img"), kind, start);
    ASSERT_TRUE(img.outcome.paramsFound);
    test::TempDir out;
    const SaveCounters c = img.save(out.path().string());
    EXPECT_EQ(c.invalid, 0u);
    EXPECT_EQ(c.filesSaved, c.selectedFiles);
    test::expectSavedByteExact(dir, out.path());
}

TEST(BasicSearch, CameraCardComesBackByteExact) {
    recoverAll("sample_card", {"fat32"}, "FAT32", 2048);
    recoverAll("sample_card", {"fat16"}, "FAT16", 2048);
}

TEST(BasicSearch, HardCasesComeBackByteExactOnSeveralClusterSizes) {
    recoverAll("fat_cases", {"fat32", "1"}, "FAT32", 0);
    recoverAll("fat_cases", {"fat16", "4"}, "FAT16", 0);
    recoverAll("fat_cases", {"fat16", "16"}, "FAT16", 0);
}

// A deleted file written across two holes around a live file's cluster: its clusters are the
// free ones from its first on, the live file's passed over.
TEST(BasicSearch, DeletedFileAroundALiveClusterComesBackByteExact) {
    recoverAll("fat_deleted_split", {"fat16", "4"}, "FAT16", 0);
    recoverAll("fat_deleted_split", {"fat32", "1"}, "FAT32", 0);
}

TEST(BasicSearch, TreeHoldsLiveDeletedAndRootItems) {
    SearchedImage img;
    img.search(test::loadImage("fat_cases", {"fat32", "1"}), "FAT32");
    const ResultTree& t = img.session->tree;
    const TreeItemId root = t.rootItem();
    ASSERT_NE(root, kNoTreeItem);
    // The deleted folder hangs under its live parent, named from the parent's entry.
    const TreeItemId gone = t.findByPath("Root/KEEP/_ONE");
    ASSERT_NE(gone, kNoTreeItem);
    EXPECT_EQ(t.nodeOf(gone)->deleted, 1);
    EXPECT_NE(t.findByPath("Root/PXT_Miscellaneous"), kNoTreeItem);

    // Root lists its folders first, then the root directory's files; folders never come from
    // file entries.
    SectorReader reader = std::move(img.session->openSelected().value());
    ListContext ctx{*img.session, reader};
    const auto rows = populateList(ctx, root);
    ASSERT_FALSE(rows.empty());
    EXPECT_TRUE(rows.front().isFolder);
    bool sawRootFile = false, sawDeleted = false;
    for (const auto& r : rows) {
        if (r.name == "ROOTLIVE.JPG") sawRootFile = !r.isFolder && r.type == "Image File";
        if (r.name == "_OOTDEL.JPG") sawDeleted = r.deleted;
    }
    EXPECT_TRUE(sawRootFile);
    EXPECT_TRUE(sawDeleted);
    for (TreeItemId c : t.childrenOf(t.findByPath("Root/PXT_Miscellaneous")))
        ADD_FAILURE() << "unexpected folder under PXT_Miscellaneous: " << t.textOf(c);
}

TEST(BasicSearch, FragmentedFileIsReadAlongItsChain) {
    SearchedImage img;
    img.search(test::loadImage("fat_cases", {"fat32", "1"}), "FAT32");
    SectorReader reader = std::move(img.session->openSelected().value());
    ListContext ctx{*img.session, reader};
    for (const ListRow& r : listFiles(ctx, img.session->tree.findByPath("FRAG"))) {
        if (r.name != "SPLIT.BIN") continue;
        auto layout = fatFileLayout(ctx, r);
        ASSERT_TRUE(layout.ok());
        EXPECT_GT(layout->extents.size(), 1u) << "the image should hold SPLIT.BIN in pieces";
        return;
    }
    FAIL() << "SPLIT.BIN not listed";
}

TEST(BasicSearch, FolderWhoseParentIsGoneEndsUnderMiscellaneous) {
    SearchedImage img;
    img.search(test::loadImage("fat_cases", {"fat32", "1"}), "FAT32");
    const std::uint32_t parent =
        img.session->tree.nodeOf(img.session->tree.findByPath("_RPHANP"))->selfCluster;
    const std::uint32_t child =
        img.session->tree.nodeOf(img.session->tree.findByPath("_RPHANP/_RPHANC"))->selfCluster;
    // Overwrite the deleted parent's first cluster: only its root entry still names it, so it
    // becomes a folder of that name under PXT_Miscellaneous, and the child follows it there.
    const std::uint64_t sector = img.session->fsParams.clusterSector(parent);
    std::fill_n(img.bytes().begin() + static_cast<std::ptrdiff_t>(sector * 512), 512, 0xAB);
    img.rerun("FAT32");
    const ResultTree& t = img.session->tree;
    EXPECT_EQ(t.findByPath("_RPHANP"), kNoTreeItem);
    const TreeItemId moved = t.findByPath("PXT_Miscellaneous/_RPHANP");
    ASSERT_NE(moved, kNoTreeItem);
    const TreeItemId orphan = t.findByCluster(child);
    ASSERT_NE(orphan, kNoTreeItem);
    EXPECT_EQ(t.parentOf(orphan), moved);
    // Its name was in the destroyed cluster: it is numbered instead.
    EXPECT_EQ(t.textOf(orphan).rfind("DIR", 0), 0u);
    test::TempDir out;
    img.save(out.path().string(), {"PXT_Miscellaneous"});
    EXPECT_TRUE(
        fs::exists(out.path() / "PXT_Miscellaneous" / "_RPHANP" / t.textOf(orphan) / "_OST.JPG"));
}

TEST(BasicSearch, DirectoriesThatClaimEachOtherAsParentsNeverHangUnderRoot) {
    SearchedImage img;
    img.search(test::loadImage("fat_cases", {"fat32", "1"}), "FAT32");
    const ResultTree& t0 = img.session->tree;
    const std::uint32_t a = t0.nodeOf(t0.findByPath("_RPHANP"))->selfCluster;
    const std::uint32_t b = t0.nodeOf(t0.findByPath("_RPHANP/_RPHANC"))->selfCluster;
    // A's ".." entry now names B, whose ".." names A.
    auto& bytes = img.bytes();
    const std::size_t e = img.session->fsParams.clusterSector(a) * 512 + 32;
    bytes[e + 20] = static_cast<std::uint8_t>(b >> 16);
    bytes[e + 21] = static_cast<std::uint8_t>(b >> 24);
    bytes[e + 26] = static_cast<std::uint8_t>(b);
    bytes[e + 27] = static_cast<std::uint8_t>(b >> 8);
    img.rerun("FAT32");
    const ResultTree& t = img.session->tree;
    EXPECT_EQ(t.findByPath("_RPHANP"), kNoTreeItem);
    // Only A's root entry reaches them, through PXT_Miscellaneous.
    EXPECT_NE(t.findByPath("PXT_Miscellaneous/_RPHANP/_RPHANC"), kNoTreeItem);
}

TEST(BasicSearch, DestroyedBootSectorsAreRebuiltFromDirectoryClusters) {
    const fs::path dir = test::imageDir("sample_card", {"fat32"});
    SearchedImage img;
    auto bytes = test::readFileBytes(dir / "image.img");
    std::fill_n(bytes.begin() + 2048 * 512, 512, 0);
    std::fill_n(bytes.begin() + (2048 + 6) * 512, 512, 0);
    img.search(std::move(bytes), "FAT32", 2048);
    ASSERT_TRUE(img.outcome.paramsFound);
    test::TempDir out;
    img.save(out.path().string());
    test::expectSavedByteExact(dir, out.path());
}

TEST(BasicSearch, NoParametersIsAnOutcomeNotAnError) {
    SearchedImage img;
    img.search(std::vector<std::uint8_t>(4096 * 512, 0), "FAT16");
    EXPECT_FALSE(img.outcome.paramsFound);
    EXPECT_TRUE(img.outcome.empty);
}

TEST(BasicSearch, AWholeDiskWithoutAReadableTablePointsToSearchMorePartitions) {
    auto opener = std::make_shared<test::MemoryOpener>();
    opener->add("disk", std::vector<std::uint8_t>(4096 * 512, 0));
    Session session(opener);
    session.selection.drivePath = "disk";
    session.selection.range = {0, 4096};
    session.setMode(SearchMode::Basic);
    test::RecordingReporter reporter;
    test::ScriptedDecisions decisions;
    JobContext job = session.makeJob(reporter, decisions);
    auto r = runBasicSearch(session, job);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().message.find("\"Search More Partitions\""), std::string::npos)
        << r.error().message;
    // A partition picked further in is not a whole disk: no such advice there.
    session.selection.range = {2048, 4096};
    auto partition = runBasicSearch(session, job);
    ASSERT_FALSE(partition.ok());
    EXPECT_EQ(partition.error().message.find("Search More Partitions"), std::string::npos);
}

// Requests Stop at the first progress report, as the scan of the data area begins.
class StopAtFirstProgress : public test::RecordingReporter {
  public:
    explicit StopAtFirstProgress(std::stop_source s) : stop_(std::move(s)) {}
    void progress(std::uint64_t d, std::uint64_t t) override {
        RecordingReporter::progress(d, t);
        stop_.request_stop();
    }

  private:
    std::stop_source stop_;
};

TEST(BasicSearch, StopStillArrangesWhatWasGathered) {
    test::MemoryOpener* opener = nullptr;
    auto shared = std::make_shared<test::MemoryOpener>();
    opener = shared.get();
    opener->add("card", test::loadImage("sample_card", {"fat32"}));
    Session session(shared);
    session.selection = {"card", -1, FsKind::Fat32, {2048, 2048 + 260096}, 0};
    std::stop_source stop;
    StopAtFirstProgress reporter(stop);
    test::ScriptedDecisions decisions;
    JobContext job = session.makeJob(reporter, decisions, stop);
    auto r = runBasicSearch(session, job);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->stopped);
    // Nothing of the data area was examined, but the root directory had been read: its folder
    // is there by name, under PXT_Miscellaneous as its own cluster was never reached.
    EXPECT_LT(reporter.progressCalls.size(), 5u);
    EXPECT_NE(session.tree.findByPath("Root/PXT_Miscellaneous/DCIM"), kNoTreeItem);
    EXPECT_EQ(session.tree.findByPath("Root/DCIM"), kNoTreeItem);
    EXPECT_NE(std::find(reporter.statuses.begin(), reporter.statuses.end(),
                        std::string(kItMayTakeAWhile)),
              reporter.statuses.end());
}

// Rewrites the UTF-16 characters of the first long-name piece that holds `from`.
void rewriteLongName(std::vector<std::uint8_t>& bytes, const std::u16string& from,
                     const std::u16string& to) {
    const std::size_t offs[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    for (std::size_t e = 0; e + 32 <= bytes.size(); e += 32) {
        if (bytes[e + 11] != 0x0F || (bytes[e] & 0x1F) != 1) continue;
        std::u16string piece;
        for (std::size_t o : offs)
            piece.push_back(static_cast<char16_t>(bytes[e + o] | (bytes[e + o + 1] << 8)));
        if (piece.compare(0, from.size(), from) != 0) continue;
        for (std::size_t i = 0; i < 13; ++i) {
            const char16_t c = i < to.size() ? to[i] : (i == to.size() ? 0 : 0xFFFF);
            bytes[e + offs[i]] = static_cast<std::uint8_t>(c);
            bytes[e + offs[i] + 1] = static_cast<std::uint8_t>(c >> 8);
        }
        // Later pieces are cut off by the terminator written above.
        if (e >= 32 && bytes[e - 32 + 11] == 0x0F) bytes[e - 32 + 11] = 0x20, bytes[e - 32] = 0xE5;
        return;
    }
    FAIL() << "long name piece not found";
}

TEST(BasicSearch, HostileNamesStayInsideTheDestination) {
    for (const std::u16string& evil : {std::u16string(u"../../x.txt"), std::u16string(u".."),
                                       std::u16string(u"a/b\u00e9.txt")}) {
        SearchedImage img;
        auto bytes = test::loadImage("fat_cases", {"fat32", "1"});
        rewriteLongName(bytes, u"placeholder-h", evil);
        img.search(std::move(bytes), "FAT32");
        test::TempDir parent;
        const fs::path dest = parent.path() / "dest";
        img.save(dest.string(), {"EVIL"});
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(parent.path()))
            if (e.is_regular_file()) names.push_back(fs::relative(e.path(), dest).string());
        ASSERT_EQ(names.size(), 1u);
        EXPECT_EQ(names[0].rfind("EVIL/", 0), 0u) << names[0];
        const std::string name = names[0].substr(5);
        EXPECT_EQ(name.find('/'), std::string::npos) << names[0];
        EXPECT_NE(name, "..");
        EXPECT_NE(name, ".");
    }
}

}  // namespace
}  // namespace pellorin

namespace pellorin {
namespace {

TEST(BasicSearch, VolumeBeyondSector2Pow32IsReadWith64BitSectors) {
    // A sparse file with the card's volume 2^32 + 2048 sectors in: 32-bit sector numbers would
    // wrap to the start of the file and find nothing.
    const fs::path dir = test::imageDir("sample_card", {"fat32"});
    const auto card = test::readFileBytes(dir / "image.img");
    test::TempDir tmp;
    const std::string disk = (tmp / "huge.img").string();
    const std::uint64_t start = (1ull << 32) + 2048;
    {
        std::ofstream f(disk, std::ios::binary);
        f.seekp(static_cast<std::streamoff>(start * 512));
        f.write(reinterpret_cast<const char*>(card.data()) + 2048 * 512,
                static_cast<std::streamsize>(card.size() - 2048 * 512));
        ASSERT_TRUE(f.good());
    }
    Session session(nullptr, std::make_shared<FileErrorLog>(tmp / "log.txt"));
    session.selection.drivePath = disk;
    session.selection.fsKind = FsKind::Fat32;
    session.selection.range = {start, start + card.size() / 512 - 2048};
    test::RecordingReporter reporter;
    test::ScriptedDecisions decisions;
    JobContext job = session.makeJob(reporter, decisions);
    auto r = runBasicSearch(session, job);
    ASSERT_TRUE(r.ok());
    ASSERT_TRUE(r->paramsFound);
    EXPECT_EQ(session.fsParams.firstFat, start + 32);
    ASSERT_NE(session.tree.findByPath("DCIM/100CAMRA"), kNoTreeItem);

    session.tree.setChecked(session.tree.findByPath("DCIM/100CAMRA"), true);
    SaveOptions options;
    options.destination = (tmp / "out").string();
    SaveJob save(session, job, options);
    auto c = save.run(selectionFromChecks(session.tree));
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(c->filesSaved, 18u);
    EXPECT_EQ(test::readFileBytes(tmp / "out/DCIM/100CAMRA/IMG_0004.JPG"),
              test::readFileBytes(dir / "expected/DCIM/100CAMRA/IMG_0004.JPG"));
}

TEST(BasicSearch, ConsecutiveClustersStopAtTheEndOfTheFileSystem) {
    test::SearchedImage img;
    img.search(test::loadImage("fat_cases", {"fat16", "4"}), "FAT16");
    const FsParams& p = img.session->fsParams;
    SectorReader reader = std::move(img.session->openSelected().value());
    const std::uint32_t last = static_cast<std::uint32_t>(clusterCount(p) + 1);
    // A free last cluster and a size of ten clusters: only what lies inside the volume.
    auto layout = fatFileLayoutFor(reader, p, last, 10ull * p.spc * 512);
    ASSERT_TRUE(layout.ok());
    ASSERT_EQ(layout->extents.size(), 1u);
    EXPECT_EQ(layout->extents[0].sector, p.clusterSector(last));
    EXPECT_LE(layout->extents[0].sector * 512 + layout->size,
              (p.partitionStart + p.totalSectors) * 512);
    EXPECT_LT(layout->size, 10ull * p.spc * 512);
    // A first cluster outside the data area is refused, a 0-byte file has no extents.
    EXPECT_FALSE(fatFileLayoutFor(reader, p, last + 1, 100).ok());
    EXPECT_FALSE(fatFileLayoutFor(reader, p, 1, 100).ok());
    EXPECT_TRUE(fatFileLayoutFor(reader, p, 0, 0)->extents.empty());
}

}  // namespace
}  // namespace pellorin

namespace pellorin {
namespace {

TEST(BasicSearch, DamagedVolumesNeverCrashOrHang) {
    const auto clean = test::loadImage("fat_cases", {"fat16", "4"});
    test::SearchedImage probe;
    probe.search(clean, "FAT16");
    const FsParams p = probe.session->fsParams;
    // Damage the FATs, the root directory and the first data clusters, where every chain and
    // directory of the volume is described.
    const std::uint64_t from = p.firstFat * 512, to = (p.cluster0Start + 2 * p.spc + 400) * 512;
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        std::vector<std::uint8_t> bytes = clean;
        std::uint64_t x = seed * 0x9E3779B97F4A7C15ull;
        for (int i = 0; i < 3000; ++i) {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            bytes[from + x % (to - from)] = static_cast<std::uint8_t>(x >> 56);
        }
        test::SearchedImage img;
        img.search(std::move(bytes), "FAT16");
        EXPECT_TRUE(img.reporter.errors.empty()) << img.reporter.errors.front().detail;
        test::TempDir out;
        img.save(out.path().string());
        EXPECT_TRUE(img.reporter.errors.empty()) << img.reporter.errors.front().detail;
        for (const auto& e : fs::recursive_directory_iterator(out.path()))
            EXPECT_EQ(e.path().string().rfind(out.path().string(), 0), 0u);
    }
}

}  // namespace
}  // namespace pellorin

namespace pellorin {
namespace {

TEST(BasicSearch, AFileEntryNeverNamesADirectory) {
    test::SearchedImage img;
    img.search(test::loadImage("sample_card", {"fat32"}), "FAT32", 2048);
    const std::uint32_t dcim =
        img.session->tree.nodeOf(img.session->tree.findByPath("DCIM"))->selfCluster;
    // README.TXT follows DCIM in the root; give it DCIM's first cluster (a stale entry).
    auto& bytes = img.bytes();
    const std::string readme = "README  TXT";
    auto at = std::search(bytes.begin(), bytes.end(), readme.begin(), readme.end());
    ASSERT_NE(at, bytes.end());
    const std::size_t e = static_cast<std::size_t>(at - bytes.begin());
    bytes[e + 20] = static_cast<std::uint8_t>(dcim >> 16);
    bytes[e + 21] = static_cast<std::uint8_t>(dcim >> 24);
    bytes[e + 26] = static_cast<std::uint8_t>(dcim);
    bytes[e + 27] = static_cast<std::uint8_t>(dcim >> 8);
    img.rerun("FAT32", 2048);
    EXPECT_NE(img.session->tree.findByPath("DCIM/100CAMRA"), kNoTreeItem);
    EXPECT_EQ(img.session->tree.findByPath("README.TXT"), kNoTreeItem);
}

}  // namespace
}  // namespace pellorin

namespace pellorin {
namespace {

TEST(BasicSearch, VanishedMediumAsksAndCancelKeepsWhatWasFound) {
    test::SearchedImage img;
    auto bytes = test::loadImage("fat_cases", {"fat16", "4"});
    const std::uint64_t failFrom = 20000 * 512;  // well past the folders, before the end
    auto faults = img.opener->faults;
    img.opener->allowRead = [failFrom, faults](std::uint64_t off) {
        if (off >= failFrom) faults->gone = true;
        return !faults->gone;
    };
    img.decisions.mediumAnswers = {{MediumRemovedAction::CancelSearching, false}};
    img.search(std::move(bytes), "FAT16");
    ASSERT_EQ(img.decisions.asked.size(), 1u);
    EXPECT_TRUE(img.outcome.stopped);
    EXPECT_TRUE(img.outcome.mediumGone);
    // The folders found before the card went are kept; their own names can no longer be read.
    const TreeItemId keep = img.session->tree.findByPath("Root/KEEP");
    ASSERT_NE(keep, kNoTreeItem);
    EXPECT_FALSE(img.session->tree.childrenOf(keep).empty());
}

}  // namespace
}  // namespace pellorin
