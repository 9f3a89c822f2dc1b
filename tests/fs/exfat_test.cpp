// SPDX-License-Identifier: GPL-3.0-or-later
// exFAT: the entry-set parser on built bytes, one field at a time, and the Basic Search and the
// save engine on a card made with mkfs.exfat and written through exfat-fuse.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "fs/allocation_map.h"
#include "fs/exfat_directory.h"
#include "fs/exfat_entry_set.h"
#include "fs/exfat_kind.h"
#include "fs/exfat_volume.h"
#include "fs/fat_reader.h"
#include "results/result_list.h"
#include "save/listing.h"
#include "support/basic_search_fixture.h"
#include "support/memory_source.h"
#include "support/text.h"

namespace pellorin {
namespace {

namespace fs = std::filesystem;

// A file entry set for `name` as a driver writes it, checksum included.
std::vector<std::uint8_t> entrySet(const std::u16string& name, bool deleted = false,
                                   std::uint16_t attributes = 0x20) {
    const std::size_t nameEntries = (name.size() + 14) / 15;
    std::vector<std::uint8_t> b((2 + nameEntries) * 32, 0);
    b[0] = exfattype::kFile;
    b[1] = static_cast<std::uint8_t>(1 + nameEntries);
    b[4] = static_cast<std::uint8_t>(attributes);
    const std::uint32_t stamp =
        (44u << 25) | (7u << 21) | (14u << 16) | (13u << 11) | (5u << 5) | 10u;
    std::memcpy(&b[12], &stamp, 4);
    b[21] = 150;          // 1.5 s past the DOS time
    b[23] = 0x80 | 0x7C;  // UTC-01:00
    b[32] = exfattype::kStream;
    b[33] = 0x03;  // allocation possible, no FAT chain
    b[35] = static_cast<std::uint8_t>(name.size());
    b[32 + 9] = 0x10;       // valid data length 0x1000
    b[32 + 20] = 9;         // first cluster 9
    b[32 + 24 + 1] = 0x20;  // data length 0x2000
    for (std::size_t k = 0; k < nameEntries; ++k) {
        b[64 + 32 * k] = exfattype::kName;
        for (std::size_t c = 0; c < 15 && 15 * k + c < name.size(); ++c) {
            b[64 + 32 * k + 2 + 2 * c] = static_cast<std::uint8_t>(name[15 * k + c]);
            b[64 + 32 * k + 3 + 2 * c] = static_cast<std::uint8_t>(name[15 * k + c] >> 8);
        }
    }
    const std::uint16_t sum = exfatSetChecksum(b, false);
    b[2] = static_cast<std::uint8_t>(sum);
    b[3] = static_cast<std::uint8_t>(sum >> 8);
    if (deleted)
        for (std::size_t off = 0; off < b.size(); off += 32) b[off] &= 0x7F;
    return b;
}

TEST(ExfatEntrySet, NamesTimesAndAllocationOfLiveAndDeletedSets) {
    const std::u16string name = u"Café_日本_photo_with_a_long_name.jpg";
    for (bool deleted : {false, true}) {
        const auto b = entrySet(name, deleted);
        auto set = parseExfatEntrySet(b, 0);
        ASSERT_TRUE(set);
        EXPECT_EQ(set->name, utf16ToUtf8(name));
        EXPECT_EQ(set->deleted, deleted);
        EXPECT_TRUE(set->complete);
        EXPECT_TRUE(set->checksumOk) << "a deleted set is checked with its in-use bits set";
        EXPECT_TRUE(set->noFatChain);
        EXPECT_EQ(set->firstCluster, 9u);
        EXPECT_EQ(set->validDataLength, 0x1000u);
        EXPECT_EQ(set->dataLength, 0x2000u);
        EXPECT_EQ(set->modified.utcOffsetMinutes(), -60);
        EXPECT_EQ(formatExfatTime(set->modified.dos, set->modified.tenMs, set->modified.utcOffset),
                  "13:05:21 -01:00");
        EXPECT_TRUE(looksLikeExfatEntrySet(b, 0));
    }
    // The longest name: 255 units in 17 name entries.
    const std::u16string longest(255, u'x');
    auto set = parseExfatEntrySet(entrySet(longest), 0);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->name.size(), 255u);
    EXPECT_TRUE(set->checksumOk);
}

TEST(ExfatEntrySet, EveryChangedByteFailsTheChecksumAndCutSetsStaySafe) {
    const auto good = entrySet(u"IMG_0001.JPG");
    for (std::size_t i = 0; i < good.size(); ++i) {
        if (i == 2 || i == 3) continue;
        auto b = good;
        b[i] ^= 0x01;
        auto set = parseExfatEntrySet(b, 0);
        if (set && set->complete) {
            EXPECT_FALSE(set->checksumOk) << "byte " << i;
        }
    }
    // Cut anywhere: never a read past the bytes, never a complete set.
    for (std::size_t n = 0; n < good.size(); ++n) {
        auto set = parseExfatEntrySet(ByteSpan(good).first(n), 0);
        if (set) {
            EXPECT_FALSE(set->complete);
        }
    }
    // Secondary counts outside 2..18 are no entry set.
    for (std::uint8_t count : {0, 1, 19, 255}) {
        auto b = good;
        b[1] = count;
        EXPECT_FALSE(parseExfatEntrySet(b, 0));
        EXPECT_FALSE(looksLikeExfatEntrySet(b, 0));
    }
    // A live set written over the tail of a deleted one cuts the deleted name short.
    auto mixed = entrySet(u"A_NAME_LONGER_THAN_15.JPG", true);
    mixed[64 + 32] = exfattype::kName;
    auto set = parseExfatEntrySet(mixed, 0);
    ASSERT_TRUE(set);
    EXPECT_FALSE(set->complete);
    EXPECT_EQ(set->name, "A_NAME_LONGER_T");
}

TEST(ExfatBoot, BackupRegionAnswersForADamagedMainRegion) {
    test::MemoryOpener opener;
    opener.add("v", test::loadImage("exfat_card"));
    auto bytes = [&]() -> std::vector<std::uint8_t>& { return opener.bytes("v"); };
    const std::uint64_t start = 2048;
    auto validate = [&] {
        auto r = SectorReader::open(opener, "v");
        return ValidateExfat(*r, start, 0);
    };
    auto good = validate();
    ASSERT_TRUE(good) << good.error().message;
    EXPECT_TRUE(good->checksumOk);
    EXPECT_FALSE(good->usedBackup);
    EXPECT_EQ(good->params.kind, FsKind::Exfat);
    EXPECT_EQ(good->params.spc, 8u);
    // A byte changed in the main region's sector 3 fails its checksum: the backup is read.
    bytes()[(start + 3) * 512 + 17] ^= 0xFF;
    auto backup = validate();
    ASSERT_TRUE(backup);
    EXPECT_TRUE(backup->usedBackup);
    EXPECT_TRUE(backup->checksumOk);
    EXPECT_EQ(backup->params.cluster0Start, good->params.cluster0Start);
    // Impossible fields are refused one at a time.
    std::vector<std::uint8_t> boot(bytes().begin() + start * 512,
                                   bytes().begin() + start * 512 + 512);
    ASSERT_TRUE(parseExfatBootSector(boot));
    for (std::size_t field : {std::size_t{108}, std::size_t{109}, std::size_t{110}, std::size_t{99},
                              std::size_t{20}, std::size_t{510}}) {
        auto b = boot;
        b[field] = 0xEE;
        EXPECT_FALSE(parseExfatBootSector(b)) << "offset " << field;
    }
}

const ListRow* findRow(const std::vector<ListRow>& rows, const std::string& name) {
    auto it =
        std::find_if(rows.begin(), rows.end(), [&](const ListRow& r) { return r.name == name; });
    return it == rows.end() ? nullptr : &*it;
}

TEST(ExfatBasicSearch, CameraCardComesBackByteExact) {
    const fs::path dir = test::imageDir("exfat_card", {});
    ASSERT_FALSE(dir.empty());
    test::SearchedImage img;
    img.search(test::readFileBytes(dir / "image.img"), "EXFAT", 2048);
    ASSERT_TRUE(img.outcome.paramsFound);
    ResultTree& tree = img.session->tree;
    const TreeItemId deletedFolder = tree.findByPath("Root/DCIM/101CAMRA");
    ASSERT_NE(deletedFolder, kNoTreeItem);
    EXPECT_EQ(tree.nodeOf(deletedFolder)->deleted, 1);

    auto reader = img.session->openSelected();
    ASSERT_TRUE(reader);
    ListContext ctx{*img.session, *reader};
    const auto frag = listFiles(ctx, tree.findByPath("Root/FRAG"));
    ASSERT_TRUE(findRow(frag, "D_FRAGMENTED.BIN"));
    EXPECT_FALSE(findRow(frag, "D_FRAGMENTED.BIN")->contiguous) << "written along a FAT chain";
    EXPECT_TRUE(findRow(frag, "A.BIN")->contiguous);
    const auto root = listFiles(ctx, tree.rootItem());
    ASSERT_TRUE(findRow(root, "VDL_HALF.BIN"));
    EXPECT_EQ(findRow(root, "VDL_HALF.BIN")->validDataLength, 10000u);
    EXPECT_FALSE(findRow(root, "VDL_HALF.BIN")->checksumMismatch);

    test::TempDir out;
    const SaveCounters c = img.save(out.path().string());
    EXPECT_EQ(c.invalid, 0u);
    test::expectSavedByteExact(dir, out.path());
}

TEST(ExfatBasicSearch, SizesLargerThanTheHeapAreCutToTheClustersTheEntryOwns) {
    const fs::path dir = test::imageDir("exfat_card", {});
    ASSERT_FALSE(dir.empty());
    test::SearchedImage img;
    img.search(test::readFileBytes(dir / "image.img"), "EXFAT", 2048);
    ASSERT_TRUE(img.outcome.paramsFound);
    auto reader = img.session->openSelected();
    ASSERT_TRUE(reader);
    ListContext ctx{*img.session, *reader};
    const auto frag = listFiles(ctx, img.session->tree.findByPath("Root/FRAG"));
    const ListRow* a = findRow(frag, "A.BIN");
    ASSERT_TRUE(a);
    const FsParams& p = img.session->fsParams;
    const std::uint64_t volumeBytes = p.totalSectors * 512;
    // 300 MiB of data, and as much valid data, on a volume of a few MiB.
    for (const std::uint64_t valid : {std::uint64_t{300} << 20, std::uint64_t{4096}}) {
        auto layout = exfatFileLayoutFor(*reader, p, static_cast<std::uint32_t>(a->firstCluster),
                                         std::uint64_t{300} << 20, valid, true);
        ASSERT_TRUE(layout);
        EXPECT_LT(layout->size, volumeBytes);
        EXPECT_EQ(layout->claimedSize, std::uint64_t{300} << 20);
        std::uint64_t bytes = 0;
        for (const FileExtent& e : layout->extents) bytes += e.bytes;
        EXPECT_EQ(bytes, layout->size) << "no zeros made up past the owned clusters";
    }
    // A length the clusters hold is kept whole.
    auto whole = exfatFileLayoutFor(*reader, p, static_cast<std::uint32_t>(a->firstCluster),
                                    a->size, a->validDataLength, a->contiguous);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->size, a->size);
    EXPECT_EQ(whole->claimedSize, 0u);
}

// The bytes a layout gives, read from the image.
std::vector<std::uint8_t> layoutBytes(const std::vector<std::uint8_t>& image,
                                      const FileLayout& layout) {
    std::vector<std::uint8_t> out;
    for (const FileExtent& e : layout.extents) {
        if (e.sparse) {
            out.resize(out.size() + e.bytes, 0);
            continue;
        }
        const auto at = static_cast<std::ptrdiff_t>(e.sector * 512);
        out.insert(out.end(), image.begin() + at,
                   image.begin() + at + static_cast<std::ptrdiff_t>(e.bytes));
    }
    return out;
}

TEST(ExfatBasicSearch, DeletedFileWithoutItsChainPassesOverTheClustersOfLiveFiles) {
    const fs::path dir = test::imageDir("exfat_card", {});
    ASSERT_FALSE(dir.empty());
    test::SearchedImage img;
    img.search(test::readFileBytes(dir / "image.img"), "EXFAT", 2048);
    ASSERT_TRUE(img.outcome.paramsFound);
    auto reader = img.session->openSelected();
    ASSERT_TRUE(reader);
    ListContext ctx{*img.session, *reader};
    const auto frag = listFiles(ctx, img.session->tree.findByPath("Root/FRAG"));
    const ListRow* d = findRow(frag, "D_FRAGMENTED.BIN");
    ASSERT_TRUE(d);
    const FsParams& p = img.session->fsParams;
    const auto first = static_cast<std::uint32_t>(d->firstCluster);
    const ClusterChain chain = EnumerateChain(*reader, p, first);
    bool split = false;
    for (std::size_t i = 1; i < chain.count(); ++i) split = split || chain[i] != chain[i - 1] + 1;
    ASSERT_TRUE(split) << "the image should hold D_FRAGMENTED.BIN around C.BIN";

    // Deleted as a driver that clears the chain does: its bitmap bits and FAT entries zeroed.
    // C.BIN, live, keeps the clusters in the middle.
    const auto root =
        readExfatDirectory(*reader, p, {static_cast<std::uint32_t>(p.rootStart), 0, false});
    const auto bitmap = findExfatBitmapEntry(ByteSpan(root.bytes.data(), root.bytes.size()));
    ASSERT_TRUE(bitmap);
    std::vector<std::uint8_t>& image = img.bytes();
    const std::uint64_t bitmapAt = p.clusterSector(bitmap->firstCluster) * 512;
    for (std::uint32_t c : chain) {
        image[bitmapAt + (c - 2) / 8] &= static_cast<std::uint8_t>(~(1u << ((c - 2) % 8)));
        std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(p.firstFat * 512 + c * 4ull), 4, 0);
    }
    const auto expected = test::readFileBytes(dir / "expected" / "FRAG" / "D_FRAGMENTED.BIN");
    for (const bool noFatChain : {false, true}) {
        auto layout =
            exfatFileLayoutFor(*reader, p, first, d->size, d->validDataLength, noFatChain, true);
        ASSERT_TRUE(layout);
        EXPECT_EQ(layout->claimedSize, 0u);
        EXPECT_EQ(layoutBytes(image, *layout), expected) << "NoFatChain " << noFatChain;
    }
    // A live file's clusters are its own whatever the bitmap says: read from the first on.
    auto live = exfatFileLayoutFor(*reader, p, first, d->size, d->validDataLength, true, false);
    ASSERT_TRUE(live);
    ASSERT_EQ(live->extents.size(), 1u);
    EXPECT_EQ(live->extents[0].sector, p.clusterSector(first));
}

// A set of entrySet()'s shape whose file lies at `first` for `length` bytes along a FAT chain.
std::vector<std::uint8_t> setAt(const std::u16string& name, std::uint32_t first,
                                std::uint64_t length) {
    std::vector<std::uint8_t> b = entrySet(name);
    b[33] = 0x01;  // allocation possible, a FAT chain
    std::memcpy(&b[32 + 20], &first, 4);
    std::memcpy(&b[32 + 24], &length, 8);
    std::memcpy(&b[32 + 8], &length, 8);
    const std::uint16_t sum = exfatSetChecksum(b, false);
    b[2] = static_cast<std::uint8_t>(sum);
    b[3] = static_cast<std::uint8_t>(sum >> 8);
    return b;
}

// A folder of three 512-byte clusters whose FAT chain a format zeroed: its first cluster ends
// in the file entry of a set that goes on 20 clusters further; that one is full, and the third
// lies past the data of the last file it lists. The cluster after the first begins another
// folder, whose first file's data follows it as a grown cluster's would.
TEST(ExfatDirectory, ClustersOfAFolderWithoutItsChainAreFoundByWhatTheyHold) {
    constexpr std::uint64_t kHeap = 100;  // sector of cluster 2
    auto image = std::make_shared<std::vector<std::uint8_t>>((kHeap + 64) * 512, 0);
    auto put = [&](std::uint32_t cluster, std::size_t at, const std::vector<std::uint8_t>& b) {
        std::copy(b.begin(), b.end(), image->begin() + ((kHeap + cluster - 2) * 512 + at));
    };
    for (std::uint32_t i = 0; i < 5; ++i)  // files at 11..15
        put(10, 96 * i,
            setAt(u"A" + std::u16string(1, static_cast<char16_t>(u'0' + i)) + u".JPG", 11 + i,
                  512));
    const auto cut = setAt(u"CUT.JPG", 31, 512);
    put(10, 480, {cut.begin(), cut.begin() + 32});
    put(30, 0, {cut.begin() + 32, cut.end()});
    put(30, 64, setAt(u"B1.JPG", 32, 512));
    put(30, 160, setAt(u"B2.JPG", 33, 512));
    put(30, 256, setAt(u"B3_a_longer_name.JPG", 34, 512));
    put(30, 384, setAt(u"B4_a_longer_name.JPG", 35, 1024));
    put(37, 0, setAt(u"C1.JPG", 38, 512));
    put(16, 0, setAt(u"OTHER.JPG", 17, 512));
    for (std::uint32_t c : {11u, 31u, 17u}) put(c, 0, std::vector<std::uint8_t>(512, 0xC1));

    SectorReader reader(std::make_unique<test::MemorySource>("mem", image));
    FsParams p;
    p.kind = FsKind::Exfat;
    p.spc = 1;
    p.cluster0Start = kHeap - 2;
    p.totalSectors = image->size() / 512;
    auto names = [&](std::uint64_t length) {
        const ExfatDirectoryBytes d = readExfatDirectory(reader, p, {10, length, false});
        std::vector<std::string> out;
        for (const ExfatEntrySet& set : parseExfatDirectory(d.bytes).sets) {
            EXPECT_TRUE(set.checksumOk) << set.name;
            out.push_back(set.name);
        }
        return std::make_pair(d.clusters, out);
    };
    const auto [clusters, listed] = names(3 * 512);
    EXPECT_EQ(clusters, (std::vector<std::uint32_t>{10, 30, 37}));
    EXPECT_EQ(listed, (std::vector<std::string>{
                          "A0.JPG", "A1.JPG", "A2.JPG", "A3.JPG", "A4.JPG", "CUT.JPG", "B1.JPG",
                          "B2.JPG", "B3_a_longer_name.JPG", "B4_a_longer_name.JPG", "C1.JPG"}));
    // Never past the length the folder's entry records.
    EXPECT_EQ(names(2 * 512).first, (std::vector<std::uint32_t>{10, 30}));
    // Without the cut set's rest, nothing is guessed: the other folder is not taken.
    (*image)[(kHeap + 28) * 512 + 32 + 2] ^= 1;  // a name unit of the cut set's rest
    EXPECT_EQ(names(3 * 512).first, (std::vector<std::uint32_t>{10}));
}

TEST(ExfatBasicSearch, FolderWhoseEntrySetIsGoneIsFoundInTheHeap) {
    test::SearchedImage img;
    auto image = test::loadImage("exfat_card");
    // Wipe DCIM's entry set in the root directory: its cluster is named by nothing.
    const std::u16string dcim = u"DCIM";
    for (std::size_t off = 2048 * 512; off + 96 < image.size(); off += 32) {
        if (image[off] != exfattype::kFile || image[off + 32 + 3] != dcim.size() ||
            image[off + 64 + 2] != 'D' || image[off + 64 + 4] != 'C')
            continue;
        std::fill(image.begin() + static_cast<std::ptrdiff_t>(off),
                  image.begin() + static_cast<std::ptrdiff_t>(off + 96), 0xFF);
        break;
    }
    img.search(std::move(image), "EXFAT", 2048);
    ResultTree& tree = img.session->tree;
    EXPECT_EQ(tree.findByPath("Root/DCIM"), kNoTreeItem);
    const TreeItemId misc = tree.findByPath("Root/PXT_Miscellaneous");
    ASSERT_NE(misc, kNoTreeItem);
    ASSERT_EQ(tree.childrenOf(misc).size(), 1u);
    const TreeItemId lost = tree.childrenOf(misc)[0];
    const TreeItemId camra = tree.childNamed(lost, "100CAMRA");
    ASSERT_NE(camra, kNoTreeItem);
    auto reader = img.session->openSelected();
    ListContext ctx{*img.session, *reader};
    EXPECT_TRUE(findRow(listFiles(ctx, camra), "IMG_0001.JPG"));
}

TEST(Fat12, FloppyListsAndSavesItsFilesAndHiddenLabelEntries) {
    const fs::path dir = test::imageDir("fat12_floppy", {});
    ASSERT_FALSE(dir.empty());
    test::SearchedImage img;
    img.search(test::readFileBytes(dir / "image.img"), "FAT12", 0);
    ASSERT_TRUE(img.outcome.paramsFound);
    auto reader = img.session->openSelected();
    ListContext ctx{*img.session, *reader};
    const auto hidden = listFiles(ctx, img.session->tree.findByPath("Root/HIDE"));
    ASSERT_TRUE(findRow(hidden, "SECRET.DAT"));
    EXPECT_TRUE(findRow(hidden, "SECRET.DAT")->fromLabelEntry);
    // The root's own label ("FLOPPY") owns nothing and names the volume: not a file.
    for (const ListRow& r : listFiles(ctx, img.session->tree.rootItem()))
        EXPECT_FALSE(r.fromLabelEntry) << r.name;
    test::TempDir out;
    const SaveCounters c = img.save(out.path().string());
    EXPECT_EQ(c.invalid, 0u);
    test::expectSavedByteExact(dir, out.path());
}

TEST(Fat12, ChainEntriesStraddleSectorBoundaries) {
    test::MemoryOpener opener;
    opener.add("v", std::vector<std::uint8_t>(3000 * 512, 0));
    FsParams p;
    p.kind = FsKind::Fat12;
    p.spc = 1;
    p.spf = 9;
    p.firstFat = 1;
    p.cluster0Start = 31;
    p.totalSectors = 2880;
    auto link = [&](std::uint32_t from, std::uint32_t to) {
        auto& b = opener.bytes("v");
        const std::size_t off = 512 + from * 3 / 2;
        if (from & 1) {
            b[off] = static_cast<std::uint8_t>((b[off] & 0x0F) | ((to & 0x0F) << 4));
            b[off + 1] = static_cast<std::uint8_t>(to >> 4);
        } else {
            b[off] = static_cast<std::uint8_t>(to);
            b[off + 1] = static_cast<std::uint8_t>((b[off + 1] & 0xF0) | (to >> 8));
        }
    };
    // Entry 341 occupies the last byte of FAT sector 0 and the first of sector 1.
    link(340, 341);
    link(341, 342);
    link(342, 1000);
    link(1000, 683);  // entry 682/683 straddle sectors 1 and 2
    link(683, 0xFFF);
    auto r = SectorReader::open(opener, "v");
    EXPECT_EQ(EnumerateChain(*r, p, 340).clusters(),
              (std::vector<std::uint32_t>{340, 341, 342, 1000, 683}));
}

}  // namespace
}  // namespace pellorin
