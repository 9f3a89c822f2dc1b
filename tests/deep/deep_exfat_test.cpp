// SPDX-License-Identifier: GPL-3.0-or-later
// The Deep Search for exFAT: a camera card quick-formatted by mkfs.exfat over its files gives
// back its photos with their names from the surviving directory clusters; the geometry is
// inferred from entry sets alone when no boot region survives.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "deep/deep_exfat.h"
#include "deep/deep_found_list.h"
#include "deep_bytes.h"
#include "fs/exfat_entry_set.h"
#include "results/result_list.h"
#include "save/listing.h"
#include "session/deep_search.h"
#include "session/session.h"
#include "support/memory_source.h"
#include "support/scripted.h"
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

// The main boot region (sectors 0-11 of the volume) zeroed, the backup untouched.
fs::path withMainBootRegionZeroed(const fs::path& dir, const TempDir& work) {
    auto bytes = readFileBytes(dir / "image.img");
    std::fill(bytes.begin() + 2048 * 512, bytes.begin() + (2048 + 12) * 512, 0);
    const fs::path image = work / "main-zeroed.img";
    std::ofstream(image, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return image;
}

// The backup boot sector at 2060 alone names the volume: it begins 12 sectors before it, and
// the Basic Search reads it through the backup even though the partition type says NTFS.
TEST(DeepExfat, BackupBootRegionPlacesTheVolumeWhereItsMainRegionWas) {
    const fs::path dir = imageDir("exfat_card", {});
    ASSERT_FALSE(dir.empty());
    TempDir work;
    const fs::path image = withMainBootRegionZeroed(dir, work);

    CliRun deep =
        runCli({"deep", image.string(), "--fs", "EXFAT", "--out", (work / "deep").string()});
    ASSERT_EQ(deep.exitCode, 0) << deep.err;
    EXPECT_NE(deep.out.find("start 2048"), std::string::npos) << deep.out;
    EXPECT_EQ(deep.out.find("start 2060"), std::string::npos) << deep.out;
    for (const auto& m : readManifest(dir)) {
        if (m.deleted) continue;
        EXPECT_EQ(readFileBytes(work / "deep" / m.path), readFileBytes(dir / "expected" / m.path))
            << m.path << "\n"
            << deep.out;
    }

    CliRun basic = runCli({"basic", image.string(), "--out", (work / "basic").string()});
    ASSERT_EQ(basic.exitCode, 0) << basic.err << basic.out;
    for (const auto& m : readManifest(dir)) {
        if (m.deleted) continue;
        EXPECT_EQ(readFileBytes(work / "basic" / m.path), readFileBytes(dir / "expected" / m.path))
            << m.path << "\n"
            << basic.out;
    }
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

// An exFAT boot sector; by default a small volume: FAT at +24 (8 sectors), heap at +64, 8
// sectors per cluster, 1000 clusters, root directory at cluster 4.
struct ExfatShape {
    std::uint32_t fatLength = 8, heapOffset = 64, clusterCount = 1000, rootCluster = 4;
    std::uint8_t spcShift = 3;
};
std::vector<std::uint8_t> exfatBoot(const ExfatShape& v = {}) {
    std::vector<std::uint8_t> b(512);
    b[0] = 0xEB, b[1] = 0x76, b[2] = 0x90;
    putText(b, 3, "EXFAT   ");
    put64(b, 72, v.heapOffset + (std::uint64_t{v.clusterCount} << v.spcShift));
    put32(b, 80, 24);
    put32(b, 84, v.fatLength);
    put32(b, 88, v.heapOffset);
    put32(b, 92, v.clusterCount);
    put32(b, 96, v.rootCluster);
    put32(b, 100, 0x1234ABCD);
    put16(b, 104, 0x0100);
    b[108] = 9, b[109] = v.spcShift, b[110] = 1;
    b[510] = 0x55, b[511] = 0xAA;
    return b;
}

// A file entry set for an ASCII `name` (at most 15 characters) starting at `cluster`.
std::vector<std::uint8_t> exfatSet(const std::string& name, std::uint32_t cluster, bool folder,
                                   std::uint64_t length = 4096) {
    std::vector<std::uint8_t> b(96);
    b[0] = exfattype::kFile;
    b[1] = 2;
    b[4] = folder ? kExfatAttrDirectory : 0x20;
    b[32] = exfattype::kStream;
    b[33] = 0x03;  // no FAT chain
    b[35] = static_cast<std::uint8_t>(name.size());
    put32(b, 32 + 20, cluster);
    put64(b, 32 + 8, length);
    put64(b, 32 + 24, length);
    b[64] = exfattype::kName;
    for (std::size_t c = 0; c < name.size(); ++c)
        b[64 + 2 + 2 * c] = static_cast<std::uint8_t>(name[c]);
    const std::uint16_t sum = exfatSetChecksum(b, false);
    put16(b, 2, sum);
    return b;
}

struct ExfatFloodFixture : ::testing::Test {
    std::shared_ptr<MemoryOpener> opener = std::make_shared<MemoryOpener>();
    Session session{opener};
    RecordingReporter reporter;
    ScriptedDecisions decisions;

    // A volume at sector 0 (main and backup boot region) whose root holds folder PHOTOS at
    // cluster 6, which holds A.JPG; `floodFrom` onwards every sector is a copy of the boot sector.
    std::vector<std::uint8_t> image(std::size_t sectors, std::size_t floodFrom) {
        std::vector<std::uint8_t> img(sectors * 512);
        const auto boot = exfatBoot();
        auto put = [&](std::size_t sector, const std::vector<std::uint8_t>& b) {
            std::copy(b.begin(), b.end(), img.begin() + static_cast<std::ptrdiff_t>(sector * 512));
        };
        put(0, boot);
        put(12, boot);
        put(48 + 4 * 8, exfatSet("PHOTOS", 6, true));
        put(48 + 6 * 8, exfatSet("A.JPG", 20, false));
        for (std::size_t s = floodFrom; s < sectors; ++s) put(s, boot);
        return img;
    }
    DeepSearchOutcome run(std::vector<std::uint8_t> img) {
        opener->add("card", std::move(img));
        session.selection.drivePath = "card";
        JobContext job = session.makeJob(reporter, decisions);
        auto out = runDeepSearch(session, job, kExfatKind);
        EXPECT_TRUE(out.ok());
        return out.ok() ? *out : DeepSearchOutcome{};
    }
};

TEST_F(ExfatFloodFixture, MainAndBackupRegionAreOneVolume) {
    const DeepSearchOutcome out = run(image(16384, 16384));
    EXPECT_EQ(out.bootSectors, 2u);
    EXPECT_EQ(out.fileSystems, 1u);
    EXPECT_NE(session.tree.findByPath("Root/PHOTOS"), kNoTreeItem);
    // The volume begins at its boot sector, here sector 0 of an unpartitioned card.
    EXPECT_EQ(session.fsParams.partitionStart, 0u);
    const auto rows = foundFileSystemRows(session.stores.get(StoreId::FileSystems));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][2], "0");
}

TEST_F(ExfatFloodFixture, FloodOfBootSectorCopiesStaysLinear) {
    // 64 MiB of boot sectors after the volume: one candidate volume per sector, none holding
    // an entry set. Pairing them by scanning all boots per boot took over 30 s; the bound
    // leaves room for a loaded machine.
    const std::size_t sectors = 64 * 2048, floodFrom = 8064;
    const auto started = std::chrono::steady_clock::now();
    const DeepSearchOutcome out = run(image(sectors, floodFrom));
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started);
    EXPECT_EQ(out.bootSectors, 2 + sectors - floodFrom);
    EXPECT_EQ(out.fileSystems, 1u);
    EXPECT_NE(session.tree.findByPath("Root/PHOTOS"), kNoTreeItem);
    EXPECT_LT(seconds.count(), 6.0);
}

TEST_F(ExfatFloodFixture, ThousandsOfLongDirectorySpansAreIntervals) {
    // 20,000 folder sets in the root, each claiming a contiguous 32 MiB (65,536 clusters of one
    // sector) from overlapping first clusters: the first span swallows the others. Claiming
    // cluster by cluster took over 90 s.
    const ExfatShape shape{240, 512, 30000, 2, 0};
    const std::size_t folders = 20000;
    std::vector<std::uint8_t> img((shape.heapOffset + shape.clusterCount) * 512);
    const auto boot = exfatBoot(shape);
    std::copy(boot.begin(), boot.end(), img.begin());
    for (std::size_t i = 0; i < folders; ++i) {
        const auto set = exfatSet("F" + std::to_string(i), static_cast<std::uint32_t>(4000 + i),
                                  true, 32ull << 20);
        std::copy(set.begin(), set.end(),
                  img.begin() + static_cast<std::ptrdiff_t>(512 * 512 + 96 * i));
    }
    const auto started = std::chrono::steady_clock::now();
    const DeepSearchOutcome out = run(std::move(img));
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started);
    EXPECT_EQ(out.fileSystems, 1u);
    EXPECT_EQ(out.directories, 1u);
    EXPECT_NE(session.tree.findByPath("Root/F0"), kNoTreeItem);
    EXPECT_EQ(session.tree.findByPath("Root/F1"), kNoTreeItem);
    EXPECT_LT(seconds.count(), 6.0);
}

// A folder of two clusters whose FAT chain is zeroed: its first cluster is full and ends with
// the file entry and stream of a subfolder's set, whose name entry goes on in the cluster taken
// when the folder grew, far from the first. The scan sees neither that set nor whose the far
// cluster is; the folder's length and the cut set link them, so the subfolder keeps its name
// and place and no folder of the search's own is made.
TEST_F(ExfatFloodFixture, AFolderGoesOnWhereItsCutEntrySetContinues) {
    auto chained = [](std::vector<std::uint8_t> b) {
        b[33] = 0x01;  // a FAT chain
        put16(b, 2, exfatSetChecksum(b, false));
        return b;
    };
    std::vector<std::uint8_t> img(16384 * 512);
    auto put = [&](std::uint64_t cluster, std::size_t at, ByteSpan b) {
        std::copy(b.begin(), b.end(),
                  img.begin() + static_cast<std::ptrdiff_t>((48 + cluster * 8) * 512 + at));
    };
    const auto boot = exfatBoot();
    std::copy(boot.begin(), boot.end(), img.begin());
    std::copy(boot.begin(), boot.end(), img.begin() + 12 * 512);
    put(4, 0, chained(exfatSet("PHOTOS", 6, true, 8192)));
    for (std::uint32_t i = 0; i < 42; ++i)
        put(6, 96 * i, exfatSet("P" + std::to_string(i) + ".JPG", 100 + i, false));
    const auto sub = chained(exfatSet("SUB", 30, true, 4096));
    put(6, 4032, ByteSpan(sub).first(64));
    put(29, 0, ByteSpan(sub).subspan(64));
    put(29, 32, exfatSet("LAST.JPG", 31, false));
    put(30, 0, exfatSet("INSUB.JPG", 200, false));

    run(std::move(img));
    const TreeItemId photos = session.tree.findByPath("Root/PHOTOS");
    ASSERT_NE(photos, kNoTreeItem);
    const TreeItemId subItem = session.tree.findByPath("Root/PHOTOS/SUB");
    ASSERT_NE(subItem, kNoTreeItem);
    const TreeItemId misc = session.tree.findByPath("Root/PXT_Miscellaneous");
    if (misc != kNoTreeItem) {
        EXPECT_TRUE(session.tree.childrenOf(misc).empty());
    }
    auto reader = session.openSelected();
    ASSERT_TRUE(reader);
    ListContext ctx{session, *reader};
    std::set<std::string> names;
    for (const ListRow& row : listFiles(ctx, photos)) names.insert(row.name);
    EXPECT_EQ(names.size(), 43u);
    EXPECT_TRUE(names.count("P41.JPG") && names.count("LAST.JPG"));
    const auto inSub = listFiles(ctx, subItem);
    ASSERT_EQ(inSub.size(), 1u);
    EXPECT_EQ(inSub[0].name, "INSUB.JPG");
}

// After a quick format every file The Sleuth Kit lists on the card before the format comes
// back byte-exact in its own folder, and once only: no folder's cluster is taken for another
// folder (the top-level folders, whose entries the new root overwrote, get a name of the
// search's, one each).
void expectEachFileInItsFolder(const fs::path& dir, std::size_t files, std::size_t tops) {
    CliRun fls = runShell("fls -r -p -o 2048 " + shellQuote((dir / "before.img").string()));
    ASSERT_EQ(fls.exitCode, 0);
    std::vector<std::string> listed;
    std::istringstream lines(fls.out);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t tab = line.find('\t');
        if (line.rfind("r/r ", 0) != 0 || tab == std::string::npos) continue;
        const std::string path = line.substr(tab + 1);
        if (path.find('/') == std::string::npos) continue;  // the old root's own entries
        listed.push_back(path);
    }
    ASSERT_EQ(listed.size(), files) << fls.out;

    TempDir out;
    CliRun run = runCli(
        {"deep", (dir / "image.img").string(), "--fs", "EXFAT", "--out", (out / "saved").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("start 2048"), std::string::npos) << run.out;
    std::map<std::string, std::string> topOf;  // folder on the card -> folder the search gave
    std::set<std::string> seen;
    for (const std::string& path : listed) {
        const std::string below = path.substr(path.find('/') + 1);
        const fs::path got = findSuffix(out / "saved", below);
        ASSERT_FALSE(got.empty()) << path << " not recovered\n" << run.out;
        EXPECT_EQ(readFileBytes(got), readFileBytes(dir / "expected" / path)) << path;
        // The folder standing for the top-level one, the same for all its files.
        fs::path top = got;
        for (std::size_t depth = std::count(below.begin(), below.end(), '/') + 1; depth > 0;
             --depth)
            top = top.parent_path();
        const std::string card = path.substr(0, path.find('/'));
        const auto [it, fresh] = topOf.emplace(card, top.string());
        EXPECT_EQ(it->second, top.string()) << path;
        if (fresh) {
            EXPECT_TRUE(seen.insert(top.string()).second) << path << " shares " << top;
        }
    }
    EXPECT_EQ(topOf.size(), tops);
    std::size_t saved = 0;
    for (const auto& e : fs::recursive_directory_iterator(out / "saved"))
        if (e.is_regular_file()) ++saved;
    EXPECT_EQ(saved, files) << run.out;
}

// Nested folders made one after another take neighbouring clusters: a folder's cluster is
// never taken for the one before it.
TEST(DeepExfat, AfterAFormatEveryFileStaysInItsFolder) {
    const fs::path dir = imageDir("exfat_nested");
    ASSERT_FALSE(dir.empty());
    expectEachFileInItsFolder(dir, 54, 3);
}

// A folder that outgrew its first cluster went on past the data written before it grew, and
// a set cut at a cluster's end goes on in the next: every file keeps its name and folder, none
// lands in a folder of the search's own or in the folder written after it.
TEST(DeepExfat, AFolderOfManyClustersKeepsAllItsFiles) {
    const fs::path dir = imageDir("exfat_long_folder");
    ASSERT_FALSE(dir.empty());
    expectEachFileInItsFolder(dir, 89, 2);
}

}  // namespace
}  // namespace pellorin
