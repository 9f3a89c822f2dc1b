// SPDX-License-Identifier: GPL-3.0-or-later
// The FAT reader on hand-made bytes and on damaged copies of real mkfs.fat volumes.

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "fs/fat_reader.h"
#include "platform/file_source.h"
#include "support/basic_search_fixture.h"
#include "support/memory_source.h"
#include "support/test_images.h"

namespace pellorin {
namespace {

using Sector = std::array<std::uint8_t, 512>;

// A 32-byte short entry: 11 name bytes, attribute, cluster, size, a plausible timestamp.
void putEntry(Sector& s, std::size_t index, const char name[12], std::uint8_t attr,
              std::uint32_t cluster = 5, std::uint32_t size = 100) {
    std::uint8_t* e = s.data() + index * 32;
    std::memcpy(e, name, 11);
    e[11] = attr;
    e[20] = static_cast<std::uint8_t>(cluster >> 16);
    e[21] = static_cast<std::uint8_t>(cluster >> 24);
    e[26] = static_cast<std::uint8_t>(cluster);
    e[27] = static_cast<std::uint8_t>(cluster >> 8);
    e[22] = 0x20;  // 01:01:00
    e[23] = 0x08;
    e[24] = 0x21;  // 1 Jan 1990
    e[25] = 0x14;
    for (int i = 0; i < 4; ++i) e[28 + i] = static_cast<std::uint8_t>(size >> (8 * i));
}

std::uint8_t checksumOf(const std::uint8_t* shortName) {
    std::uint8_t sum = 0;
    for (int i = 0; i < 11; ++i)
        sum = static_cast<std::uint8_t>(((sum & 1) ? 0x80 : 0) + (sum >> 1) + shortName[i]);
    return sum;
}

// A long-name piece holding up to 13 characters of `text` starting at piece `n` (1-based).
void putLongPiece(Sector& s, std::size_t index, const std::u16string& text, int n, bool last,
                  std::uint8_t checksum) {
    std::uint8_t* e = s.data() + index * 32;
    std::memset(e, 0xFF, 32);
    e[0] = static_cast<std::uint8_t>(n | (last ? 0x40 : 0));
    e[11] = 0x0F;
    e[12] = 0;
    e[13] = checksum;
    e[26] = e[27] = 0;
    const std::size_t offs[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    for (std::size_t i = 0; i < 13; ++i) {
        const std::size_t at = static_cast<std::size_t>(n - 1) * 13 + i;
        if (at > text.size()) break;
        const char16_t c = at < text.size() ? text[at] : 0;
        e[offs[i]] = static_cast<std::uint8_t>(c);
        e[offs[i] + 1] = static_cast<std::uint8_t>(c >> 8);
    }
}

DecodedEntry decode(const Sector& s, std::size_t index, bool filesOnly = false,
                    EntryCheck check = EntryCheck::VariantB, std::uint64_t area = 1 << 30,
                    const PreviousSectorFn& previous = {}) {
    return DecodeEntry(s, index, 100, filesOnly, true, check, area, previous);
}

TEST(FatEntry, ShortNamesDeletedMarksAndRejectedEntries) {
    Sector s{};
    putEntry(s, 0, "\xE5OTO    JPG", 0x20);
    putEntry(s, 1, "PHOTO   JPG", 0x21);  // attribute above 0x20: not an entry
    putEntry(s, 2, "A B C   T X", 0x20);  // every space goes, not only trailing ones
    putEntry(s, 3, "NOEXT    AB", 0x20);  // extension byte 0 a space: no extension
    putEntry(s, 4, "BAD?    JPG", 0x20);  // forbidden character
    putEntry(s, 5, "LABEL      ", 0x08);  // a label: the listing decides
    putEntry(s, 6, "DIRECTRY   ", 0x10);
    putEntry(s, 7, ".          ", 0x10);

    DecodedEntry d = decode(s, 0);
    ASSERT_EQ(d.outcome, DecodedEntry::Outcome::Named);
    EXPECT_EQ(d.name, "_OTO.JPG");
    EXPECT_TRUE(d.deleted);
    EXPECT_EQ(d.firstCluster, 5u);
    EXPECT_EQ(d.size, 100u);
    EXPECT_EQ(decode(s, 1).outcome, DecodedEntry::Outcome::Skip);
    EXPECT_EQ(decode(s, 2).name, "ABC.TX");
    EXPECT_EQ(decode(s, 3).name, "NOEXT");
    EXPECT_EQ(decode(s, 4).outcome, DecodedEntry::Outcome::Skip);
    // Labels are decoded and marked; the listing shows only those that hide data.
    EXPECT_EQ(decode(s, 5).outcome, DecodedEntry::Outcome::Named);
    EXPECT_TRUE(decode(s, 5).isLabel);
    EXPECT_TRUE(decode(s, 5).labelOwnsClusters());
    EXPECT_EQ(decode(s, 6).outcome, DecodedEntry::Outcome::Named);
    EXPECT_EQ(decode(s, 6, /*filesOnly=*/true).outcome, DecodedEntry::Outcome::Skip);
    EXPECT_EQ(decode(s, 7).outcome, DecodedEntry::Outcome::Skip);
    EXPECT_EQ(decode(s, 8).outcome, DecodedEntry::Outcome::End);
}

TEST(FatEntry, PlausibilityRejectsImpossibleTimestampsAndOversizedFiles) {
    Sector s{};
    putEntry(s, 0, "PHOTO   JPG", 0x20, 5, 5000);
    EXPECT_EQ(decode(s, 0, false, EntryCheck::VariantA, 4096).outcome, DecodedEntry::Outcome::Skip);
    EXPECT_EQ(decode(s, 0, false, EntryCheck::VariantB, 4096).outcome,
              DecodedEntry::Outcome::Named);
    s[23] = 0xC0;  // hour 24
    EXPECT_EQ(decode(s, 0).outcome, DecodedEntry::Outcome::Skip);
    s[22] = s[23] = s[24] = s[25] = 0;  // an unset timestamp is fine
    EXPECT_EQ(decode(s, 0).outcome, DecodedEntry::Outcome::Named);
    s[24] = 0x01;  // day 1 of month 0
    s[25] = 0x00;
    EXPECT_EQ(decode(s, 0).outcome, DecodedEntry::Outcome::Skip);
}

TEST(FatEntry, LongNameAcrossSectorBoundaryAndChecksum) {
    const std::u16string name = u"A long file name crossing sectors.jpg";  // 37 chars: 3 pieces
    Sector previous{}, current{};
    Sector shortSector{};
    putEntry(shortSector, 2, "ALONGF~1JPG", 0x20);
    const std::uint8_t sum = checksumOf(shortSector.data() + 64);
    // Piece 3 (last, highest) and piece 2 end the previous sector; piece 1 precedes the entry.
    putLongPiece(previous, 14, name, 3, true, sum);
    putLongPiece(previous, 15, name, 2, false, sum);
    putLongPiece(current, 0, name, 1, false, sum);
    std::memcpy(current.data() + 32, shortSector.data() + 64, 32);
    // The directory's sector before 100 is 57 (a fragmented directory), not 99.
    const PreviousSectorFn prev = [&](std::uint64_t sector,
                                      MutableByteSpan out) -> std::optional<std::uint64_t> {
        if (sector != 100) return std::nullopt;
        std::copy(previous.begin(), previous.end(), out.begin());
        return 57;
    };
    DecodedEntry d = decode(current, 1, false, EntryCheck::VariantB, 1 << 30, prev);
    EXPECT_EQ(d.name, "A long file name crossing sectors.jpg");
    EXPECT_EQ(d.shortName, "ALONGF~1.JPG");

    // Without the previous sector only the nearest piece is there (with the short extension).
    EXPECT_EQ(decode(current, 1).name, "A long file n.JPG");

    // Stale pieces of another name do not name a live entry.
    current[13] = static_cast<std::uint8_t>(sum + 1);
    EXPECT_EQ(decode(current, 1, false, EntryCheck::VariantB, 1 << 30, prev).name, "ALONGF~1.JPG");
}

TEST(FatEntry, DeletedLongNameKeepsAllPieces) {
    // Deleting writes 0xE5 over every piece's sequence byte, whose 0x40 bit then means nothing.
    const std::u16string name = u"Deleted holiday photo 2024";  // 26 chars: 2 pieces, no extension
    Sector s{};
    putEntry(s, 2,
             "\xE5"
             "ELETE~1JPG",
             0x20);
    putLongPiece(s, 0, name, 2, true, 0);
    putLongPiece(s, 1, name, 1, false, 0);
    s[0] = s[32] = 0xE5;
    DecodedEntry d = decode(s, 2);
    EXPECT_TRUE(d.deleted);
    // The short name's extension is added to a long name without one.
    EXPECT_EQ(d.name, "Deleted holiday photo 2024.JPG");
}

TEST(FatEntry, DirectoryStartSignature) {
    Sector s{};
    putEntry(s, 0, ".          ", 0x10);
    putEntry(s, 1, "..         ", 0x10);
    EXPECT_TRUE(IsDirectoryStart(s));
    s[34] = 'X';
    EXPECT_FALSE(IsDirectoryStart(s));
}

// A FAT32 volume with a 64-sector FAT at sector 32 in memory, for chain walks.
struct ChainFixture {
    test::MemoryOpener opener;
    FsParams p;
    ChainFixture(bool fat32 = true) {
        std::vector<std::uint8_t> bytes(20000 * 512, 0);
        opener.add("v", std::move(bytes));
        p.kind = fat32 ? FsKind::Fat32 : FsKind::Fat16;
        p.spc = 1;
        p.spf = 128;
        p.reserveSectors = 32;
        p.firstFat = 32;
        p.secondFat = 160;
        p.cluster0Start = 288 - 2;
        p.totalSectors = 20000;
    }
    void link(std::uint32_t from, std::uint32_t to) {
        auto& b = opener.bytes("v");
        const std::size_t w = p.isFat32() ? 4 : 2;
        for (std::size_t i = 0; i < w; ++i)
            b[32 * 512 + from * w + i] = static_cast<std::uint8_t>(to >> (8 * i));
    }
    std::vector<std::uint32_t> chain(std::uint32_t start) {
        auto r = SectorReader::open(opener, "v");
        return EnumerateChain(*r, p, start).clusters();
    }
};

TEST(FatChain, FollowsFragmentsAndEndsAtEndMarksLoopsAndReadFailures) {
    ChainFixture f;
    f.link(2, 3);
    f.link(3, 10);
    f.link(10, 0x0FFFFFFF);
    EXPECT_EQ(f.chain(2), (std::vector<std::uint32_t>{2, 3, 10}));
    // The top four bits of a FAT32 entry are not part of the cluster number.
    f.link(10, 0xF000000B);
    f.link(11, 0x0FFFFFF8);
    EXPECT_EQ(f.chain(2), (std::vector<std::uint32_t>{2, 3, 10, 11}));
    // A loop ends instead of running forever.
    f.link(11, 3);
    EXPECT_EQ(f.chain(2), (std::vector<std::uint32_t>{2, 3, 10, 11}));
    // A free entry (a deleted file) ends after the first cluster.
    EXPECT_EQ(f.chain(40), (std::vector<std::uint32_t>{40}));
    // A read failure in the FAT keeps the good links.
    f.link(11, 8200);  // FAT sector 64, beyond the first block of FAT sectors read
    f.link(8200, 8201);
    EXPECT_EQ(f.chain(2).size(), 6u);
    f.opener.allowRead = [](std::uint64_t off) { return off != 96 * 512; };
    EXPECT_EQ(f.chain(2), (std::vector<std::uint32_t>{2, 3, 10, 11, 8200}));
}

TEST(FatChain, Fat16EndMarksAndOutOfRangeLinksEndTheChain) {
    ChainFixture f(false);
    f.link(2, 3);
    f.link(3, 0xFFF8);
    EXPECT_EQ(f.chain(2), (std::vector<std::uint32_t>{2, 3}));
    f.link(3, 0xFFF7);  // bad-cluster mark
    EXPECT_EQ(f.chain(2), (std::vector<std::uint32_t>{2, 3}));
    f.link(3, 30000);  // beyond the clusters of the volume
    EXPECT_EQ(f.chain(2), (std::vector<std::uint32_t>{2, 3}));
}

// Boot sector checks on real volumes, one damaged field at a time.
struct Volume {
    test::MemoryOpener opener;
    FatVolume v;
    Volume(const std::string& fs, const std::string& spc) {
        opener.add("v", test::loadImage("fat_cases", {fs, spc}));
        v.kind = fs == "fat32" ? FsKind::Fat32 : FsKind::Fat16;
        v.sectors = opener.bytes("v").size() / 512;
    }
    std::vector<std::uint8_t>& bytes() { return opener.bytes("v"); }
    Result<FsParams> validate() {
        auto r = SectorReader::open(opener, "v");
        return ValidateFat(*r, v);
    }
    Result<FsParams> rebuild() {
        auto r = SectorReader::open(opener, "v");
        return RebuildFatParams(*r, v);
    }
};

TEST(DeletedFileClusters, PassOverClustersInUseAndStayBounded) {
    // Clusters 10-11 and 14-20 free; 12-13 held by a live file; 17 unreadable.
    const ClusterInUseFn inUse = [](std::uint32_t c) -> std::optional<bool> {
        if (c == 17) return std::nullopt;
        return c == 12 || c == 13;
    };
    using V = std::vector<std::uint32_t>;
    EXPECT_EQ(deletedFileClusters(10, 5, 100, inUse), (V{10, 11, 14, 15, 16}));
    // A cluster whose use cannot be read is taken.
    EXPECT_EQ(deletedFileClusters(16, 2, 100, inUse), (V{16, 17}));
    // The heap's end cuts the run short.
    EXPECT_EQ(deletedFileClusters(10, 50, 16, inUse), (V{10, 11, 14, 15}));
    // A first cluster in use was overwritten: nothing tells the file's clusters, so they are
    // taken consecutively.
    EXPECT_EQ(deletedFileClusters(12, 3, 100, inUse), (V{12, 13, 14}));
    EXPECT_TRUE(deletedFileClusters(1, 3, 100, inUse).empty());
    EXPECT_TRUE(deletedFileClusters(100, 3, 100, inUse).empty());
}

TEST(FatBoot, Fat32BackupAnswersForABrokenBootSector) {
    Volume vol("fat32", "1");
    auto good = vol.validate();
    ASSERT_TRUE(good.ok()) << good.error().message;
    EXPECT_EQ(good->spc, 1u);
    EXPECT_EQ(good->rootStart, 2u);
    EXPECT_EQ(good->cluster0Start, good->firstFat + 2ull * good->spf - 2);

    vol.bytes()[510] = 0;  // signature gone: the backup at +6 is used
    auto fromBackup = vol.validate();
    ASSERT_TRUE(fromBackup.ok());
    EXPECT_EQ(fromBackup->cluster0Start, good->cluster0Start);
    vol.bytes()[510] = 0x55;
    vol.bytes()[0x0D] = 3;  // not a power of two: the backup's fields are taken instead
    auto fixed = vol.validate();
    ASSERT_TRUE(fixed.ok());
    EXPECT_EQ(fixed->spc, 1u);
    vol.bytes()[6 * 512 + 0x0D] = 3;
    EXPECT_FALSE(vol.validate().ok());
}

TEST(FatBoot, Fat32With4096ByteSectorsCountsInOurSectorsAndFindsItsBackup) {
    const auto dir = test::imageDir("gpt_4k");
    ASSERT_FALSE(dir.empty());
    test::TempDir tmp;
    const std::string copy = test::sparseCopy(dir / "image.img", tmp, "disk.img").string();
    ASSERT_FALSE(copy.empty());
    const FatVolume volume{FsKind::Fat32, 2048, 81920 * 8};
    auto validate = [&] {
        FileSourceOpener opener;
        auto reader = SectorReader::open(opener, copy);
        EXPECT_TRUE(reader.ok());
        return ValidateFat(*reader, volume);
    };
    auto p = validate();
    ASSERT_TRUE(p.ok()) << p.error().message;
    EXPECT_EQ(p->spc, 8u) << "one 4096-byte sector per cluster";
    EXPECT_EQ(p->reserveSectors, 32u * 8);
    EXPECT_EQ(p->firstFat, 2048u + 32 * 8);
    EXPECT_EQ(p->totalSectors, 81920u * 8);
    // Its boot sector wiped: the backup six of the volume's sectors on (48 of ours) answers.
    ASSERT_EQ(test::runShell("dd if=/dev/zero of=" + test::shellQuote(copy) +
                             " bs=4096 seek=256 count=1 conv=notrunc status=none")
                  .exitCode,
              0);
    auto fromBackup = validate();
    ASSERT_TRUE(fromBackup.ok()) << fromBackup.error().message;
    EXPECT_EQ(fromBackup->spc, 8u);
    EXPECT_EQ(fromBackup->cluster0Start, p->cluster0Start);
}

TEST(FatBoot, Fat16NeedsTheMediaByteInTheSecondFat) {
    Volume vol("fat16", "4");
    auto good = vol.validate();
    ASSERT_TRUE(good.ok()) << good.error().message;
    EXPECT_EQ(good->rootSectors, 32u);
    EXPECT_EQ(good->rootStart, good->firstFat + 2ull * good->spf);
    vol.bytes()[good->secondFat * 512] = 0xF0;
    EXPECT_FALSE(vol.validate().ok());
    vol.bytes()[good->secondFat * 512] = 0xF8;
    vol.bytes()[511] = 0;
    EXPECT_FALSE(vol.validate().ok());
}

TEST(FatBoot, RebuildFromDirectoryClustersMatchesTheBootSector) {
    for (const auto& [fs, spc] :
         std::vector<std::pair<std::string, std::string>>{{"fat32", "1"}, {"fat16", "4"}}) {
        SCOPED_TRACE(fs);
        Volume vol(fs, spc);
        auto good = vol.validate();
        ASSERT_TRUE(good.ok());
        std::fill_n(vol.bytes().begin(), 512, 0);
        std::fill_n(vol.bytes().begin() + 6 * 512, 512, 0);
        ASSERT_FALSE(vol.validate().ok());
        auto rebuilt = vol.rebuild();
        ASSERT_TRUE(rebuilt.ok()) << rebuilt.error().message;
        EXPECT_EQ(rebuilt->spc, good->spc);
        EXPECT_EQ(rebuilt->spf, good->spf);
        EXPECT_EQ(rebuilt->cluster0Start, good->cluster0Start);
        EXPECT_EQ(rebuilt->firstFat, good->firstFat);
    }
}

TEST(FatBoot, RebuildFailsWithoutTwoDirectoryClusters) {
    test::MemoryOpener opener;
    std::vector<std::uint8_t> bytes(2048 * 512, 0);
    // One lone directory cluster.
    bytes[1000 * 512] = '.';
    bytes[1000 * 512 + 1] = ' ';
    bytes[1000 * 512 + 32] = '.';
    bytes[1000 * 512 + 33] = '.';
    bytes[1000 * 512 + 34] = ' ';
    bytes[1000 * 512 + 26] = 7;
    opener.add("v", bytes);
    auto r = SectorReader::open(opener, "v");
    EXPECT_FALSE(RebuildFatParams(*r, {FsKind::Fat32, 0, 2048}).ok());
}

}  // namespace
}  // namespace pellorin

#include "fs/volume_locator.h"

namespace pellorin {
namespace {

TEST(VolumeLocator, GeometryDecidesTheKindAndTheTableAnswersForADestroyedBootSector) {
    test::MemoryOpener opener;
    opener.add("card", test::loadImage("sample_card", {"fat32"}));
    auto& bytes = opener.bytes("card");
    ByteSpan boot(bytes.data() + 2048 * 512, 512);
    EXPECT_EQ(bootSectorKind(boot), FsKind::Fat32);
    std::memcpy(bytes.data() + 2048 * 512 + 0x52, "NONAME  ", 8);  // the label is only a label
    EXPECT_EQ(bootSectorKind(boot), FsKind::Fat32);

    // A 1.44 MB floppy layout is FAT12: too few clusters for FAT16.
    Sector floppy{};
    floppy[0x0B] = 0x00, floppy[0x0C] = 0x02, floppy[0x0D] = 1, floppy[0x0E] = 1, floppy[0x10] = 2;
    floppy[0x11] = 224, floppy[0x13] = 0x40, floppy[0x14] = 0x0B, floppy[0x16] = 9;
    floppy[510] = 0x55, floppy[511] = 0xAA;
    EXPECT_EQ(bootSectorKind(floppy), FsKind::Fat12);
    floppy[0x13] = 0, floppy[0x14] = 0, floppy[0x20] = 0x00, floppy[0x21] = 0x00,
    floppy[0x22] = 0x01;
    EXPECT_EQ(bootSectorKind(floppy), FsKind::Fat16);  // 65536 sectors of one-sector clusters

    auto reader = SectorReader::open(opener, "card");
    auto volumes = locateVolumes(*reader);
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].number, 1);
    EXPECT_EQ(volumes[0].start, 2048u);
    std::fill_n(bytes.begin() + 2048 * 512, 512, 0);
    volumes = locateVolumes(*reader);
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].kind, FsKind::Fat32);  // from the partition type 0x0C
}

}  // namespace
}  // namespace pellorin
