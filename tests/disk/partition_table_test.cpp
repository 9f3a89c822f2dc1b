// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "disk/partition_table.h"
#include "disk_bytes.h"
#include "platform/file_source.h"
#include "support/memory_source.h"
#include "support/test_images.h"

namespace pellorin {
namespace {

using test::DiskBytes;

// One line of a layout.txt file: the file system text as fsKindText prints it, the first sector,
// and the length in sectors. The tests compare each against the PartitionEntry at the same index.
struct Expected {
    std::string fs;
    std::uint64_t start;
    std::uint64_t sectors;
};

// Reads whitespace-separated triples until an extraction fails, so a missing or short file gives
// fewer entries or none, not an error. A test then fails on the size comparison unless the table
// is empty too.
std::vector<Expected> readLayout(const std::filesystem::path& dir) {
    std::vector<Expected> out;
    std::ifstream in(dir / "layout.txt");
    std::string fs;
    std::uint64_t start, sectors;
    while (in >> fs >> start >> sectors) out.push_back({fs, start, sectors});
    return out;
}

// Gives the disk length as whole 512-byte sectors; integer division drops a partial tail, so
// 51,200,100 bytes count as 100000 sectors. The buffer is registered under the name "disk" and
// opened by that name.
PartitionTableResult readBytes(DiskBytes& disk, const PartitionTableOptions& options = {}) {
    test::MemoryOpener opener;
    // Taken before the bytes go to the opener, so it reflects the buffer as the test left it.
    const std::uint64_t total = disk.bytes.size() / 512;
    opener.add("disk", disk.bytes);
    auto reader = SectorReader::open(opener, "disk");
    EXPECT_TRUE(reader.ok());
    return readPartitionTable(*reader, total, options);
}

// Opens a real image file and lets the reader report the sector total, unlike readBytes, which
// computes it from the buffer.
PartitionTableResult readImage(const std::string& path) {
    auto reader = SectorReader::open(*std::make_unique<FileSourceOpener>(), path);
    EXPECT_TRUE(reader.ok()) << path;
    return readPartitionTable(*reader, reader->totalSectors());
}

TEST(PartitionTableImages, MbrWithExtendedChainListsBootSectorTextBeforeTypeCode) {
    const auto dir = test::imageDir("partition_layouts", {"mbr_extended"});
    ASSERT_FALSE(dir.empty());
    const auto expected = readLayout(dir);
    const PartitionTableResult table = readImage((dir / "image.img").string());
    EXPECT_EQ(table.scheme, PartitionScheme::Mbr);
    EXPECT_TRUE(table.warnings.empty());
    // The type 0x07 primary formatted FAT32 is FAT32; the type 0x01 primary is passed over;
    // the type 0x01 logical is FAT16.
    ASSERT_EQ(table.partitions.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const PartitionEntry& p = table.partitions[i];
        // Numbers count the listed partitions from 1, in table order.
        EXPECT_EQ(p.number, static_cast<int>(i) + 1);
        EXPECT_EQ(fsKindText(p.fsKind), expected[i].fs) << i;
        EXPECT_EQ(p.startSector, expected[i].start) << i;
        // For example, start 2048 and 1000 sectors gives an end of 3048.
        EXPECT_EQ(p.endSector, expected[i].start + expected[i].sectors)
            << "MBR end is one past the last";
        EXPECT_EQ(p.origin, PartitionOrigin::Table);
    }
    // Labels follow the pattern "Partition - N ( KIND )".
    EXPECT_EQ(table.partitions[0].label(), "Partition - 1 ( FAT32 )");
    EXPECT_EQ(table.partitions[3].label(), "Partition - 4 ( NTFS )");
    EXPECT_FALSE(table.dynamicDisk);
}

TEST(PartitionTableImages, EveryEntryOfAnExtendedBootRecordIsRead) {
    // Three logical partitions and a link in the first boot record, two in the second.
    const auto dir = test::imageDir("partition_layouts", {"ebr_three_entries"});
    ASSERT_FALSE(dir.empty());
    const auto expected = readLayout(dir);
    const PartitionTableResult table = readImage((dir / "image.img").string());
    // Each logical entry of each record adds one partition, in record order.
    ASSERT_EQ(table.partitions.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(fsKindText(table.partitions[i].fsKind), expected[i].fs) << i;
        EXPECT_EQ(table.partitions[i].startSector, expected[i].start) << i;
    }
    EXPECT_TRUE(table.warnings.empty());
}

TEST(PartitionTableImages, GptBehindProtectiveMbrHasInclusiveEnds) {
    const auto dir = test::imageDir("partition_layouts", {"gpt"});
    ASSERT_FALSE(dir.empty());
    const auto expected = readLayout(dir);
    const PartitionTableResult table = readImage((dir / "image.img").string());
    EXPECT_EQ(table.scheme, PartitionScheme::Gpt);
    // GPT ends are inclusive: start 2048 with 1000 sectors ends at 3047, and sectorCount() turns
    // that back into 1000.
    ASSERT_EQ(table.partitions.size(), expected.size()) << "the reserved partition is passed over";
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(fsKindText(table.partitions[i].fsKind), expected[i].fs);
        EXPECT_EQ(table.partitions[i].startSector, expected[i].start);
        EXPECT_EQ(table.partitions[i].endSector, expected[i].start + expected[i].sectors - 1);
        EXPECT_EQ(table.partitions[i].sectorCount(), expected[i].sectors);
    }
}

TEST(PartitionTableImages, GptOfA4096ByteSectorDiskAndItsBackup) {
    const auto dir = test::imageDir("gpt_4k");
    ASSERT_FALSE(dir.empty());
    test::TempDir tmp;
    // The damage below writes into the file, so it works on a private sparse copy and leaves the
    // shared image untouched.
    const std::string copy = test::sparseCopy(dir / "image.img", tmp, "disk.img").string();
    ASSERT_FALSE(copy.empty());
    // The partition: LBAs 256..82175 of 4096 bytes, handed back in 512-byte sectors.
    auto check = [&](const char* what, std::size_t warnings) {
        FileSourceOpener opener;
        auto reader = SectorReader::open(opener, copy);
        ASSERT_TRUE(reader.ok());
        EXPECT_EQ(tableSectorSize(*reader), 4096u) << what << ": the GPT sits at byte 4096";
        const auto table = readPartitionTable(*reader, reader->totalSectors());
        EXPECT_EQ(table.scheme, PartitionScheme::Gpt) << what;
        ASSERT_EQ(table.partitions.size(), 1u) << what;
        EXPECT_EQ(table.partitions[0].fsKind, FsKind::Fat32);
        // The reader counts in 512-byte units, so LBA 256 of 4096 bytes is sector 2048.
        EXPECT_EQ(table.partitions[0].startSector, 256u * 8);
        // (256 + 81920) × 8 − 1 = 657407, the last 512-byte sector of LBA 82175.
        EXPECT_EQ(table.partitions[0].endSector, (256u + 81920) * 8 - 1);
        EXPECT_EQ(table.warnings.size(), warnings) << what;
        if (warnings > 0) {
            // A single warning must be about falling back to the backup table.
            EXPECT_NE(table.warnings[0].find("backup"), std::string::npos);
        }
        // Told 512 bytes, the same disk shows no GPT at LBA 1 and nothing is listed.
        PartitionTableOptions as512;
        as512.sectorSize = 512;
        // With a 512-byte sector size the header is looked for at byte 512, where this disk has
        // none.
        EXPECT_TRUE(readPartitionTable(*reader, reader->totalSectors(), as512).partitions.empty());
    };
    check("intact", 0);
    // Overwrites four bytes with 'X' at a byte offset; conv=notrunc keeps the file size, so the
    // backup LBA stays where it was.
    auto damage = [&](std::uint64_t byte) {
        ASSERT_EQ(test::runShell("printf 'XXXX' | dd of=" + test::shellQuote(copy) +
                                 " bs=1 seek=" + std::to_string(byte) + " conv=notrunc status=none")
                      .exitCode,
                  0);
    };
    // Byte 200 of LBA 2, where the primary entry array starts; the table is then taken from the
    // backup.
    damage(2 * 4096 + 200);  // the primary entry array: its checksum fails
    check("primary entries damaged", 1);
    // Byte 40 of LBA 1 breaks the primary header's checksum; the backup still yields the one
    // partition.
    damage(4096 + 40);  // the primary header too
    check("primary header damaged", 1);
    // The backup header in the last LBA goes too: no table is trusted on a 4 KiB disk.
    damage((400ull << 20) - 4096 + 40);
    FileSourceOpener opener;
    auto reader = SectorReader::open(opener, copy);
    ASSERT_TRUE(reader.ok());
    EXPECT_TRUE(readPartitionTable(*reader, reader->totalSectors()).partitions.empty());
}

TEST(PartitionTableImages, ZeroedTableListsNothing) {
    const PartitionTableResult table = readImage(test::imagePath("partition_layouts", {"zeroed"}));
    // An all-zero sector 0 has no signature, so no scheme is reported.
    EXPECT_EQ(table.scheme, PartitionScheme::None);
    EXPECT_TRUE(table.partitions.empty());
}

TEST(PartitionTableBytes, SignatureMustBe55AA) {
    DiskBytes disk(100000);
    disk.entry(0, 0, 0x0C, 2048, 50000);
    disk.fat32Boot(2048, 50000);
    EXPECT_EQ(readBytes(disk).partitions.size(), 1u);
    // Byte 511 is the second signature byte; 0x55 0x00 is refused.
    disk.sector(0)[511] = 0x00;  // 0x55 0x00
    EXPECT_TRUE(readBytes(disk).partitions.empty());
    // A 300-byte span is shorter than a sector and gives no parse at all.
    EXPECT_FALSE(parseMbr(ByteSpan(disk.sector(0), 300)).has_value()) << "short sector";
}

TEST(PartitionTableBytes, EntryInLastSectorsEndsTheTable) {
    const std::uint64_t total = 120000;
    // With this total, entry 1 starts at 95424 and entry 2 at 95425.
    DiskBytes disk(total);
    disk.entry(0, 0, 0x0C, 2048, 50000);
    disk.fat32Boot(2048, 50000);
    // Exactly 24,576 sectors before the end is still read...
    disk.entry(0, 1, 0x06, total - 24576, 1000);
    disk.fat16Boot(total - 24576, 1000, 0);
    // ...one sector later ends the table, and the valid entry after it is not listed.
    disk.entry(0, 2, 0x06, total - 24575, 1000);
    disk.fat16Boot(total - 24575, 1000, 0);
    // Valid and earlier on the disk, but it sits in the slot after the entry that ended the table.
    disk.entry(0, 3, 0x0C, 60000, 50000);
    disk.fat32Boot(60000, 50000);
    const auto table = readBytes(disk);
    ASSERT_EQ(table.partitions.size(), 2u);
    EXPECT_EQ(table.partitions[1].startSector, total - 24576);

    // A first sector beyond the end ends it too, with a warning.
    disk.entry(0, 1, 0x06, static_cast<std::uint32_t>(total + 5), 1000);
    const auto beyond = readBytes(disk);
    EXPECT_EQ(beyond.partitions.size(), 1u);
    EXPECT_FALSE(beyond.warnings.empty());
}

TEST(PartitionTableBytes, TypeCodesDecideWithoutBootSectorText) {
    // No boot sectors are written here, so only the type codes can decide.
    DiskBytes disk(150000);
    disk.entry(0, 0, 0x07, 2048, 30000);    // NTFS by type
    disk.entry(0, 1, 0x0E, 40000, 30000);   // FAT16 by type
    disk.entry(0, 2, 0x83, 80000, 30000);   // Linux: passed over
    disk.entry(0, 3, 0x0B, 120000, 30000);  // FAT32 by type
    const auto table = readBytes(disk);
    ASSERT_EQ(table.partitions.size(), 3u);
    EXPECT_EQ(table.partitions[0].fsKind, FsKind::Ntfs);
    EXPECT_EQ(table.partitions[1].fsKind, FsKind::Fat16);
    EXPECT_EQ(table.partitions[2].fsKind, FsKind::Fat32);
    // Slot index 3, but number 3: the skipped Linux entry takes no number.
    EXPECT_EQ(table.partitions[2].number, 3);
}

TEST(PartitionTableBytes, LoopingExtendedChainEnds) {
    DiskBytes disk(100000);
    // Offsets in the records below are relative to the extended partition's start at 10000: 10000
    // + 63 = 10063, and the link 5000 leads to the record at 15000.
    disk.entry(0, 0, 0x05, 10000, 80000);
    // EBR 1: a logical, and a link to EBR 2 at extended + 5000.
    disk.entry(10000, 0, 0x06, 63, 2000);
    disk.entry(10000, 1, 0x05, 5000, 3000);
    // EBR 2: a logical, and a link back to EBR 1 (offset 0).
    disk.entry(15000, 0, 0x06, 63, 2000);
    disk.entry(15000, 1, 0x05, 0, 3000);
    const auto table = readBytes(disk);
    // Following offset 0 again would reach 10000, a record already read, so the chain stops there
    // and warns.
    ASSERT_EQ(table.partitions.size(), 2u) << "each logical once";
    EXPECT_EQ(table.partitions[0].startSector, 10063u);
    EXPECT_EQ(table.partitions[1].startSector, 15063u);
    ASSERT_EQ(table.warnings.size(), 1u);
    EXPECT_NE(table.warnings[0].find("loops"), std::string::npos);

    // A chain whose record links to itself.
    DiskBytes self(100000);
    self.entry(0, 0, 0x0F, 10000, 80000);
    self.entry(10000, 0, 0x06, 63, 2000);
    // The only link points back at its own record, so the chain ends after one logical.
    self.entry(10000, 1, 0x05, 0, 3000);
    EXPECT_EQ(readBytes(self).partitions.size(), 1u);
}

TEST(PartitionTableBytes, LinksAndDataEntriesAnywhereInABootRecord) {
    DiskBytes disk(100000);
    // The second record sits at 10000 + 20000 = 30000.
    disk.entry(0, 0, 0x0F, 10000, 80000);
    // EBR 1: logicals in entries 0, 1 and 3; the link (Linux type 0x85) in entry 2.
    disk.entry(10000, 0, 0x06, 63, 2000);
    disk.entry(10000, 1, 0x0B, 3000, 2000);
    disk.entry(10000, 2, 0x85, 20000, 9000);
    disk.entry(10000, 3, 0x07, 6000, 2000);
    // EBR 2 at extended + 20000: one logical, then a link that loops back to EBR 1.
    disk.entry(30000, 3, 0x06, 63, 2000);
    disk.entry(30000, 0, 0x05, 0, 2000);
    const auto table = readBytes(disk);
    // Data entries are taken in slot order around the link, so the 0x0B entry comes before the
    // 0x07 one.
    ASSERT_EQ(table.partitions.size(), 4u);
    EXPECT_EQ(table.partitions[0].startSector, 10063u);
    EXPECT_EQ(table.partitions[1].fsKind, FsKind::Fat32);
    EXPECT_EQ(table.partitions[2].fsKind, FsKind::Ntfs);
    // The logical in slot 3 of the second record: 30000 + 63.
    EXPECT_EQ(table.partitions[3].startSector, 30063u);
}

TEST(PartitionTableBytes, ExtendedLinksAndLogicalsBeyondTheEndAreRefused) {
    DiskBytes disk(100000);
    disk.entry(0, 0, 0x05, 10000, 80000);
    disk.entry(10000, 0, 0x06, 63, 2000);
    disk.entry(10000, 1, 0x05, 4000000, 3000);  // next record far beyond the disk
    auto table = readBytes(disk);
    // The logical before the bad link stays listed, and the bad link adds a warning.
    EXPECT_EQ(table.partitions.size(), 1u);
    EXPECT_FALSE(table.warnings.empty());

    // 10000 + 200000 lies past the 100000-sector disk. Clearing the link below ends the chain, so
    // nothing is listed.
    disk.entry(10000, 0, 0x06, 200000, 2000);  // logical beyond the end
    disk.entry(10000, 1, 0x00, 0, 0);
    table = readBytes(disk);
    EXPECT_TRUE(table.partitions.empty());
    EXPECT_FALSE(table.warnings.empty());
}

TEST(PartitionTableBytes, GptEntriesBeyondTheEndAreRefusedAndEmptyEntryStops) {
    DiskBytes disk(100000);
    // A protective MBR entry with signature text at LBA 1 routes reading to GPT.
    disk.entry(0, 0, 0xEE, 1, 99999);
    disk.text(1, 0, "EFI PART");
    disk.gptEntry(0, test::kReservedGuid, 34, 2047);
    disk.gptEntry(1, test::kBasicDataGuid, 2048, 40000);
    // The inclusive end gives 40000 − 2048 + 1 = 37953 sectors, the size the boot sector claims.
    disk.fat32Boot(2048, 37953);
    disk.gptEntry(2, test::kBasicDataGuid, 50000, 150000);  // past the end
    disk.ntfsBoot(50000, 100000);
    disk.gptEntry(3, test::kBasicDataGuid, 60000, 59999);  // last before first
    disk.gptEntry(4, test::kBasicDataGuid, 70000, 80000);
    // 80000 − 70000 + 1 = 10001 sectors.
    disk.fat16Boot(70000, 0, 10001);
    // Entry 5 is empty (last sector 0): the reading stops there.
    disk.gptEntry(6, test::kBasicDataGuid, 85000, 90000);
    disk.ntfsBoot(85000, 5000);
    disk.gptHeader();
    auto table = readBytes(disk);
    EXPECT_EQ(table.scheme, PartitionScheme::Gpt);
    ASSERT_EQ(table.partitions.size(), 2u);
    EXPECT_EQ(table.partitions[0].fsKind, FsKind::Fat32);
    EXPECT_EQ(table.partitions[1].fsKind, FsKind::Fat16);
    EXPECT_EQ(table.partitions[1].number, 2);
    // One warning each for the entry past the end and the entry whose last sector comes before its
    // first.
    EXPECT_EQ(table.warnings.size(), 2u);

    // The header counts only the first two entries: the rest of the sectors is not read.
    disk.gptHeader(2);
    table = readBytes(disk);
    ASSERT_EQ(table.partitions.size(), 1u);
    // Only entries 0 and 1 are counted; entry 0 is reserved and skipped, leaving the FAT32 entry
    // and no bad entries to warn about.
    EXPECT_TRUE(table.warnings.empty());

    // A header whose checksum fails (and no backup): the entries are still read where a
    // 512-byte disk keeps them, and the user hears why.
    disk.gptHeader();
    // Byte 40 of the header changes its content, so the stored checksum no longer matches.
    disk.sector(1)[40] ^= 1;
    table = readBytes(disk);
    EXPECT_EQ(table.partitions.size(), 2u);
    // The checksum warning comes first, then the two entry warnings from above.
    ASSERT_EQ(table.warnings.size(), 3u);
    EXPECT_NE(table.warnings[0].find("checksum"), std::string::npos) << table.warnings[0];
    // So does an entry array that fails its own.
    disk.gptHeader();
    // LBA 2 holds the first entries, so the array's checksum fails while the entry types stay
    // readable.
    disk.sector(2)[100] ^= 1;
    EXPECT_EQ(readBytes(disk).warnings.size(), 3u);
}

TEST(PartitionTableBytes, GptHeaderChecks) {
    const std::string check = "123456789";
    // 0xCBF43926 is the standard CRC-32 check value for "123456789".
    EXPECT_EQ(crc32(ByteSpan(reinterpret_cast<const std::uint8_t*>(check.data()), check.size())),
              0xCBF43926u);
    DiskBytes disk(1000);
    disk.gptHeader();
    const ByteSpan header(disk.sector(1), 512);
    auto h = parseGptHeader(header, 1000);
    ASSERT_TRUE(h.has_value());
    EXPECT_EQ(h->entriesLba, 2u);
    EXPECT_EQ(h->entryCount, 128u);
    // The default header puts the backup at 999, the last sector of a 1000-sector disk.
    EXPECT_EQ(h->alternateLba, 999u);
    // Entries beyond the disk, a silly entry size, an array over the header itself: refused
    // even with a right checksum.
    auto rewritten = [&](std::size_t off, std::uint64_t value, int width) {
        DiskBytes d = disk;
        if (width == 4)
            d.put32(1, off, static_cast<std::uint32_t>(value));
        else
            d.put64(1, off, value);
        d.put32(1, 16, 0);
        d.put32(1, 16, crc32(ByteSpan(d.sector(1), 92)));
        return parseGptHeader(ByteSpan(d.sector(1), 512), 1000);
    };
    // 128 entries of 128 bytes take 32 sectors; starting at 990 they would end at 1021.
    EXPECT_FALSE(rewritten(72, 990, 8).has_value()) << "array runs past the disk";
    EXPECT_FALSE(rewritten(84, 100, 4).has_value()) << "entry size not 128 x 2^n";
    // 2^20 entries of 128 bytes would be 128 MiB.
    EXPECT_FALSE(rewritten(80, 1u << 20, 4).has_value()) << "array larger than 1 MiB";
    EXPECT_FALSE(rewritten(72, 1, 8).has_value()) << "array over the header";
    // LBA 0 holds the MBR.
    EXPECT_FALSE(rewritten(72, 0, 8).has_value());
    // Sectors 40..71 fit on the disk and overlap neither the MBR nor the header.
    EXPECT_TRUE(rewritten(72, 40, 8).has_value()) << "entries elsewhere are fine";
    // On a 20-sector disk the array at 2..33 cannot fit.
    EXPECT_FALSE(parseGptHeader(header, 20).has_value()) << "a disk too small for the array";
    DiskBytes bad = disk;
    bad.sector(1)[30] ^= 0x10;
    // Without a recomputed checksum, a flipped bit anywhere in the header refuses it.
    EXPECT_FALSE(parseGptHeader(ByteSpan(bad.sector(1), 512), 1000).has_value());
}

TEST(PartitionTableBytes, FirstOnlyStopsAtTheFirstRecognisedPartition) {
    DiskBytes disk(150000);
    disk.entry(0, 0, 0x83, 2048, 30000);
    disk.entry(0, 1, 0x07, 40000, 30000);
    disk.entry(0, 2, 0x0C, 80000, 30000);
    PartitionTableOptions options;
    options.firstOnly = true;
    const auto table = readBytes(disk, options);
    ASSERT_EQ(table.partitions.size(), 1u);
    // The Linux entry is passed over, so the first recognised partition is the NTFS one; the FAT32
    // entry after it is never reached.
    EXPECT_EQ(table.partitions[0].startSector, 40000u);
}

TEST(PartitionTableBytes, DynamicMarkAnywhereOnTheDisk) {
    DiskBytes mbr(100000);
    mbr.entry(0, 0, 0x0C, 2048, 30000);
    mbr.fat32Boot(2048, 30000);
    EXPECT_FALSE(readBytes(mbr).dynamicDisk);
    // Type 0x42 in any slot marks the whole disk dynamic, even beside a readable volume.
    mbr.entry(0, 3, 0x42, 40000, 30000);  // another entry than the volume's
    EXPECT_TRUE(readBytes(mbr).dynamicDisk);

    DiskBytes logical(100000);
    logical.entry(0, 0, 0x05, 10000, 80000);
    logical.entry(10000, 0, 0x06, 63, 2000);
    logical.entry(10000, 1, 0x05, 5000, 3000);
    // The mark is found in the second extended record too, at 10000 + 5000.
    logical.entry(15000, 0, 0x42, 63, 2000);
    EXPECT_TRUE(readBytes(logical).dynamicDisk);

    DiskBytes gpt(100000);
    gpt.entry(0, 0, 0xEE, 1, 99999);
    gpt.text(1, 0, "EFI PART");
    gpt.gptEntry(0, test::kLdmDataGuid, 2048, 40000);
    // The LDM data type GUID marks a GPT disk, although no header was written here.
    EXPECT_TRUE(readBytes(gpt).dynamicDisk);
}

TEST(PartitionTableBytes, GuidTextIsMixedEndian) {
    // GUID text writes the first three fields little-endian and the last eight bytes in stored
    // order.
    EXPECT_EQ(guidText(test::kReservedGuid), kGptReservedType);
    EXPECT_EQ(guidText(test::kLdmDataGuid), kGptLdmDataType);
}

TEST(PartitionTableBytes, Sector0Layout) {
    DiskBytes disk(10);
    // A zeroed sector has neither a signature nor a boot sector.
    EXPECT_EQ(classifySector0(ByteSpan(disk.sector(0), 512)), SourceLayout::Unknown);
    disk.entry(0, 0, 0x0C, 2048, 100);
    EXPECT_EQ(classifySector0(ByteSpan(disk.sector(0), 512)), SourceLayout::PartitionTable);
    disk.fat32Boot(0, 100);
    // A FAT32 boot sector at sector 0 is classed as a volume even with a partition entry present.
    EXPECT_EQ(classifySector0(ByteSpan(disk.sector(0), 512)), SourceLayout::VolumeBootSector);
}

}  // namespace
}  // namespace pellorin
