// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <fstream>

#include "disk/bad_sector_map.h"
#include "disk/drive_discovery.h"
#include "disk/partition_search.h"
#include "disk/partition_table.h"
#include "disk_bytes.h"
#include "platform/file_source.h"
#include "support/memory_source.h"
#include "support/scripted.h"
#include "support/test_images.h"

namespace pellorin {
namespace {

using test::DiskBytes;

struct Harness {
    test::RecordingReporter reporter;
    test::ScriptedDecisions decisions;
    std::stop_source stop;
    // Members are initialised in declaration order, so job must stay below reporter, decisions and
    // stop; moved above them, it would bind to members that are not yet constructed.
    JobContext job{reporter, decisions, stop};
    test::MemoryOpener opener;
};

// The disk is numbered 1, so messages read "( Disk - 1 )". Its devicePath "disk" is the name that
// search() registers the image under. A zero cylinder count is derived from the geometry: 16065 *
// 8 sectors / (255 * 63 = 16065) gives 8 cylinders, and 40000 sectors gives 2.
DiskEntry diskFor(std::uint64_t totalSectors, std::uint64_t cylinders = 0,
                  std::uint32_t heads = 255, std::uint32_t spt = 63) {
    DiskEntry d;
    d.diskNumber = 1;
    d.devicePath = "disk";
    d.totalSectors = totalSectors;
    d.heads = heads;
    d.sectorsPerTrack = spt;
    d.cylinders = cylinders ? cylinders : totalSectors / (std::uint64_t{heads} * spt);
    return d;
}

// The image is registered again on every call, and a fresh default options object carries only the
// mode.
PartitionSearchResult search(Harness& h, DiskBytes& bytes, DiskEntry& disk,
                             PartitionSearchMode mode) {
    h.opener.add("disk", bytes.bytes);
    PartitionSearchOptions options;
    options.mode = mode;
    return searchMorePartitions(h.job, h.opener, disk, options);
}

// Start sectors are collected in list order, so comparing against a vector also checks the order
// in which partitions were added.
std::vector<std::uint64_t> starts(const DiskEntry& d) {
    std::vector<std::uint64_t> s;
    for (const auto& p : d.partitions) s.push_back(p.startSector);
    return s;
}

// Parameterised over the search mode, so the zeroed-image expectations must hold for both Standard
// and Advanced.
class ZeroedImage : public ::testing::TestWithParam<PartitionSearchMode> {};

TEST_P(ZeroedImage, FindsFat32NtfsAndFat16FromBootSectors) {
    const auto dir = test::imageDir("partition_layouts", {"zeroed"});
    ASSERT_FALSE(dir.empty());
    std::ifstream layout(dir / "layout.txt");
    // Each line of layout.txt gives a filesystem name, a start sector and a sector count. Reading
    // stops at the end of the file or at the first line that does not parse.
    std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>> expected;
    std::string fs;
    std::uint64_t start, sectors;
    while (layout >> fs >> start >> sectors) expected.emplace_back(fs, start, sectors);

    FileSourceOpener opener;
    auto reader = SectorReader::open(opener, (dir / "image.img").string());
    ASSERT_TRUE(reader.ok());
    DiskEntry disk = diskFor(reader->totalSectors());
    Harness h;
    PartitionSearchOptions options;
    options.mode = GetParam();
    // This overload takes the already-open reader rather than an opener and device path.
    const auto result = searchMorePartitions(h.job, *reader, disk, options);
    // Each once: the FAT32 backup at +6 and the NTFS backup in the last sector are no partitions.
    ASSERT_EQ(disk.partitions.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const PartitionEntry& p = disk.partitions[i];
        EXPECT_EQ(fsKindText(p.fsKind), std::get<0>(expected[i]));
        EXPECT_EQ(p.startSector, std::get<1>(expected[i]));
        // endSector is expected to be start plus count, which is one past the last sector of the
        // partition.
        EXPECT_EQ(p.endSector, std::get<1>(expected[i]) + std::get<2>(expected[i]));
        EXPECT_EQ(p.origin, PartitionOrigin::Search);
        EXPECT_STREQ(p.treeKind(), "Recognised");
        // Numbers are handed out from 1 in the order the partitions are added.
        EXPECT_EQ(p.number, static_cast<int>(i) + 1);
    }
    EXPECT_EQ(result.added, 3);
    EXPECT_EQ(result.message, "Found 3 more partitions in selected Disk ( Disk - 1 )");
    EXPECT_FALSE(h.reporter.progressCalls.empty());
    // The last progress report must reach the total sector count, so the scan reports that it
    // covered the whole disk.
    EXPECT_EQ(h.reporter.progressCalls.back().first, reader->totalSectors());

    // Searching again adds nothing: every finding is already known.
    const auto again = searchMorePartitions(h.job, *reader, disk, options);
    EXPECT_EQ(again.added, 0);
    EXPECT_EQ(again.message, "No more partitions found in selected Disk ( Disk - 1 )");
}

INSTANTIATE_TEST_SUITE_P(BothModes, ZeroedImage,
                         ::testing::Values(PartitionSearchMode::Standard,
                                           PartitionSearchMode::Advanced));

// Each layout's table is read first. Advanced mode then rediscovers every partition from its boot
// sector and must recognise each one as already listed.
TEST(PartitionSearchImages, IntactTablesGainNothing) {
    for (const char* layout : {"mbr_extended", "gpt", "ebr_three_entries"}) {
        const std::string img = test::imagePath("partition_layouts", {layout});
        ASSERT_FALSE(img.empty());
        FileSourceOpener opener;
        auto reader = SectorReader::open(opener, img);
        ASSERT_TRUE(reader.ok());
        DiskEntry disk = diskFor(reader->totalSectors());
        // The partitions are taken as known before searching, just as they would be after the
        // disk's table has been read.
        disk.partitions = readPartitionTable(*reader, disk.totalSectors).partitions;
        const std::size_t listed = disk.partitions.size();
        Harness h;
        PartitionSearchOptions options;
        options.mode = PartitionSearchMode::Advanced;
        const auto r = searchMorePartitions(h.job, *reader, disk, options);
        // Each listed partition is found again from its boot sector: same partition, whether
        // the table ends it one past the last sector (MBR) or at it (GPT), NTFS included.
        EXPECT_EQ(r.added, 0) << layout << ": "
                              << (disk.partitions.empty() ? "" : disk.partitions.back().label());
        EXPECT_EQ(disk.partitions.size(), listed);
    }
}

// In 255 x 63 geometry a cylinder is 16065 sectors and head 1 starts 63 sectors into it. The FAT32
// at 32193 sits on a head-1 probe. The FAT16 at 64260 is found because the cylinder start is tried
// when head 1 gives no match. The NTFS at 80425 lies on neither probe.
TEST(StandardSearch, ProbesHead1OfEachCylinderThenCylinderStart) {
    DiskBytes bytes(16065 * 8);
    bytes.fat32Boot(16065 * 2 + 63, 5000);  // head 1 of cylinder 2
    bytes.fat16Boot(16065 * 4, 3000, 0);    // start of cylinder 4 (head 1 unsigned)
    bytes.ntfsBoot(16065 * 5 + 100, 3000);  // neither: only Advanced finds it
    Harness h;
    DiskEntry disk = diskFor(16065 * 8);
    search(h, bytes, disk, PartitionSearchMode::Standard);
    EXPECT_EQ(starts(disk), (std::vector<std::uint64_t>{16065 * 2 + 63, 16065 * 4}));
    // The status shows the cylinder count: 128520 / 16065 = 8.
    EXPECT_EQ(h.reporter.statuses.front(), " / 8 reading");

    // A failed read of head 1 moves on to the next cylinder without trying its start.
    Harness failing;
    // Only the read at the byte offset of head 1 of cylinder 4 is refused. The FAT16 at that
    // cylinder's start therefore goes unfound, which shows that the start probe depends on a
    // successful head-1 read.
    failing.opener.allowRead = [](std::uint64_t offset) {
        return offset != (16065ull * 4 + 63) * 512;
    };
    DiskEntry again = diskFor(16065 * 8);
    search(failing, bytes, again, PartitionSearchMode::Standard);
    EXPECT_EQ(starts(again), (std::vector<std::uint64_t>{16065 * 2 + 63}));
}

// Cylinders are counted in 255 x 63 units whatever the disk's own geometry: 512000 / 16065 = 31.
// The probe at (5 * 255 + 1) * 63 = 80388 hits. The disk-geometry head 1 at (7 * 16 + 1) * 32 =
// 3616 is neither a converted probe nor a multiple of 2048.
TEST(StandardSearch, ConvertsOtherGeometriesTo255By63) {
    // 1000 x 16 x 32 = 512000 sectors -> 31 cylinders of 255 x 63.
    const std::uint64_t total = 1000 * 16 * 32;
    DiskBytes bytes(total);
    bytes.fat16Boot((5 * 255 + 1) * 63, 4000, 0);  // head 1 of converted cylinder 5
    bytes.fat16Boot((7 * 16 + 1) * 32, 4000, 0);  // head 1 of the disk's own cylinder 7: not probed
    Harness h;
    DiskEntry disk = diskFor(total, 1000, 16, 32);
    search(h, bytes, disk, PartitionSearchMode::Standard);
    EXPECT_EQ(h.reporter.statuses.front(), " / 31 reading");
    EXPECT_EQ(starts(disk), (std::vector<std::uint64_t>{(5 * 255 + 1) * 63}));
}

// Two whole cylinders end at 32130. 8192 (4 x 2048) and 38912 (19 x 2048) are both on 2048-sector
// boundaries, and the second lies in the 7870 sectors past the last whole cylinder.
TEST(StandardSearch, ProbesEvery1MiBBoundaryIncludingTheLastPartialCylinder) {
    // 40000 sectors: two whole cylinders; the aligned probes reach into the rest.
    DiskBytes bytes(40000);
    bytes.fat32Boot(8192, 10000);
    bytes.fat32Boot(38912, 1000);  // 19 x 2048, beyond the last whole cylinder
    Harness h;
    DiskEntry disk = diskFor(40000);
    search(h, bytes, disk, PartitionSearchMode::Standard);
    EXPECT_EQ(starts(disk), (std::vector<std::uint64_t>{8192, 38912}));
}

TEST(StandardSearch, WantsNtfsWhereAdvancedTakesAnyNt) {
    DiskBytes bytes(20000);
    bytes.ntfsBoot(2048, 5000);
    // This overwrites only bytes 3-6, leaving "NTXX    " as the name while the total at offset 40
    // stays 5000.
    bytes.text(2048, 3, "NTXX");  // some jump code and "NT" at 3-4
    Harness h1, h2;
    DiskEntry standard = diskFor(20000), advanced = diskFor(20000);
    search(h1, bytes, standard, PartitionSearchMode::Standard);
    search(h2, bytes, advanced, PartitionSearchMode::Advanced);
    EXPECT_TRUE(standard.partitions.empty());
    ASSERT_EQ(advanced.partitions.size(), 1u);
    EXPECT_EQ(advanced.partitions[0].fsKind, FsKind::Ntfs);
    // Advanced takes the NTFS size from the 64-bit total, so the partition ends at 2048 + 5000.
    EXPECT_EQ(advanced.partitions[0].endSector, 2048u + 5000u);
}

// These tests call matchBootSector directly on a single 512-byte span, without any search.
TEST(BootSectorTests, FieldsAndOrder) {
    DiskBytes b(1);
    ByteSpan s(b.sector(0), 512);
    b.fat16Boot(0, 0, 70000);
    EXPECT_EQ(matchBootSector(s, PartitionSearchMode::Standard)->totalSectors, 70000u)
        << "a zero 16-bit field falls back to the 32-bit one";
    // A non-zero 16-bit total takes precedence over the 32-bit one written earlier.
    b.put16(0, 19, 4000);
    EXPECT_EQ(matchBootSector(s, PartitionSearchMode::Standard)->totalSectors, 4000u);
    // Writing "32" at 85 turns the text at 82 into "FAT32   " while "FAT16   " at 54 remains, so
    // the sector satisfies both checks and FAT32 wins.
    b.text(0, 85, "32");  // FAT32 is tried first
    EXPECT_EQ(matchBootSector(s, PartitionSearchMode::Advanced)->fsKind, FsKind::Fat32);
    // Clearing byte 511 breaks the 0x55 0xAA signature that every builder writes.
    b.sector(0)[511] = 0;
    EXPECT_FALSE(matchBootSector(s, PartitionSearchMode::Advanced)) << "no signature";

    DiskBytes empty(1);
    empty.fat32Boot(0, 0);
    EXPECT_FALSE(matchBootSector(ByteSpan(empty.sector(0), 512), PartitionSearchMode::Advanced))
        << "a boot sector of no sectors is no partition";
    // A span shorter than a sector is rejected even though its first 100 bytes look valid.
    EXPECT_FALSE(matchBootSector(ByteSpan(empty.sector(0), 100), PartitionSearchMode::Advanced));
}

// The listed FAT16 runs 4096..7096, exactly the start plus the 3000 sectors in the boot sector, so
// the finding counts as known.
TEST(AdvancedSearch, SameStartEndAndTypeIsAddedOnce) {
    DiskBytes bytes(20000);
    bytes.fat16Boot(4096, 3000, 0);
    Harness h;
    DiskEntry disk = diskFor(20000);
    PartitionEntry known;
    known.number = 1;
    known.fsKind = FsKind::Fat16;
    known.startSector = 4096;
    known.endSector = 7096;
    disk.partitions.push_back(known);
    const auto r = search(h, bytes, disk, PartitionSearchMode::Advanced);
    EXPECT_EQ(r.added, 0);
    EXPECT_EQ(disk.partitions.size(), 1u);
}

// There is one FAT16 boot sector per 512-sector chunk, 30 in all. Two entries already exist, so
// only 24 are added before the list reaches kMaxDiskPartitions (26). Numbering continues to 26.
TEST(AdvancedSearch, StopsAt26Partitions) {
    DiskBytes bytes(40 * 512);
    for (int i = 0; i < 30; ++i) bytes.fat16Boot(static_cast<std::uint64_t>(i) * 512 + 100, 50, 0);
    Harness h;
    DiskEntry disk = diskFor(40 * 512);
    PartitionEntry existing;
    existing.fsKind = FsKind::Fat32;
    existing.startSector = 1;
    existing.endSector = 2;
    disk.partitions = {existing, existing};
    const auto r = search(h, bytes, disk, PartitionSearchMode::Advanced);
    EXPECT_EQ(disk.partitions.size(), static_cast<std::size_t>(kMaxDiskPartitions));
    EXPECT_EQ(r.added, 24);
    EXPECT_EQ(disk.partitions.back().number, 26);
    EXPECT_EQ(disk.partitions.back().label(), "Partition - 26 ( FAT16 )");

    // Standard mode is held to the same limit: 40 cylinders each carry a head-1 boot sector, yet
    // only kMaxDiskPartitions end up listed.
    DiskBytes std(16065 * 40);
    for (int c = 0; c < 40; ++c) std.fat16Boot(static_cast<std::uint64_t>(c) * 16065 + 63, 50, 0);
    Harness hs;
    DiskEntry stdDisk = diskFor(16065 * 40);
    search(hs, std, stdDisk, PartitionSearchMode::Standard);
    EXPECT_EQ(stdDisk.partitions.size(), static_cast<std::size_t>(kMaxDiskPartitions));
}

TEST(AdvancedSearch, UnreadableChunkIsSkipped) {
    DiskBytes bytes(4 * 512);
    bytes.fat16Boot(100, 50, 0);
    bytes.fat16Boot(512 + 100, 50, 0);  // in the chunk that fails
    bytes.fat16Boot(1024 + 7, 50, 0);
    Harness h;
    // This refuses the read at byte 512 * 512, the start of the second 512-sector chunk. The boot
    // sector at 612 is lost, but the search goes on and finds 1031.
    h.opener.allowRead = [](std::uint64_t offset) { return offset != 512ull * 512; };
    DiskEntry disk = diskFor(4 * 512);
    search(h, bytes, disk, PartitionSearchMode::Advanced);
    EXPECT_EQ(starts(disk), (std::vector<std::uint64_t>{100, 1024 + 7}));
}

TEST(AdvancedSearch, ShortLastChunkIsExamined) {
    // Sectors 512..699 form a short 188-sector chunk, and the boot sector at 690 is only found if
    // that chunk is read.
    DiskBytes bytes(700);  // one whole chunk and 188 sectors
    bytes.fat16Boot(690, 5, 0);
    Harness h;
    DiskEntry disk = diskFor(700);
    search(h, bytes, disk, PartitionSearchMode::Advanced);
    EXPECT_EQ(starts(disk), (std::vector<std::uint64_t>{690}));
}

TEST(PartitionSearchJob, StopKeepsWhatWasAdded) {
    DiskBytes bytes(8 * 512);
    for (int i = 0; i < 8; ++i) bytes.fat16Boot(static_cast<std::uint64_t>(i) * 512 + 1, 50, 0);
    Harness h;
    h.opener.add("disk", bytes.bytes);
    DiskEntry disk = diskFor(8 * 512);
    PartitionSearchOptions options;
    options.mode = PartitionSearchMode::Advanced;
    std::vector<std::string> added;
    // The callback fires once per added partition. Requesting a stop after the second one ends the
    // search, with both kept in disk.partitions.
    options.onAdded = [&](const PartitionEntry& p) {
        added.push_back(p.label());
        if (added.size() == 2) h.stop.request_stop();
    };
    const auto r = searchMorePartitions(h.job, h.opener, disk, options);
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.added, 2);
    EXPECT_EQ(added,
              (std::vector<std::string>{"Partition - 1 ( FAT16 )", "Partition - 2 ( FAT16 )"}));
    EXPECT_EQ(disk.partitions.size(), 2u);
    EXPECT_TRUE(r.message.empty()) << "a stopped search ends without a result message";
}

TEST(PartitionSearchJob, ACardPulledMidSearchAsksAndKeepsWhatWasFound) {
    for (PartitionSearchMode mode :
         {PartitionSearchMode::Advanced, PartitionSearchMode::Standard}) {
        const bool advanced = mode == PartitionSearchMode::Advanced;
        SCOPED_TRACE(advanced ? "Advanced" : "Standard");
        // A FAT16 boot sector where each mode looks (every chunk; head 1 of every cylinder).
        const std::uint64_t unit = advanced ? 512 : 16065;
        const std::uint64_t offset = advanced ? 1 : 63;
        DiskBytes bytes(8 * unit);
        for (std::uint64_t i = 0; i < 8; ++i) bytes.fat16Boot(i * unit + offset, 50, 0);
        Harness h;  // answers "Cancel Searching"
        // The medium vanishes after this many reads. The counts differ by mode so that at least
        // two findings precede the loss. In Advanced, three chunk reads put goneAt at 3 * 512.
        h.opener.faults->vanishAfterReads = advanced ? 3 : 20;
        DiskEntry disk = diskFor(8 * unit);
        const auto r = search(h, bytes, disk, mode);
        EXPECT_TRUE(r.mediumGone);
        EXPECT_TRUE(r.stopped);
        EXPECT_EQ(h.decisions.asked.size(), 1u);
        if (advanced) {
            EXPECT_EQ(r.goneAt, 3u * 512);
        }
        ASSERT_LT(r.goneAt, 8 * unit);
        // Everything before the sector the card went at was found and stays.
        int before = 0;
        // Adding a bool counts each boot sector that lies before the sector at which the medium
        // went.
        for (std::uint64_t i = 0; i < 8; ++i) before += i * unit + offset < r.goneAt;
        EXPECT_GE(before, 2);
        EXPECT_EQ(r.added, before);
        EXPECT_EQ(disk.partitions.size(), static_cast<std::size_t>(before));
        ASSERT_EQ(h.reporter.notices.size(), 1u);
        EXPECT_EQ(h.reporter.notices.front(), searchCutShortText(r.goneAt));
        EXPECT_FALSE(r.message.empty()) << "what was found is still said";
    }
}

TEST(PartitionSearchJob, RetryingAlwaysOnACardThatNeverComesBackReadsOnlyItsTries) {
    DiskBytes bytes(64 * 512);
    Harness h;
    // One scripted answer: retry and continue, with the flag set to true. Only one question is
    // expected to be asked.
    h.decisions.mediumAnswers = {{MediumRemovedAction::RetryAndContinue, true}};
    h.opener.faults->vanishAfterReads = 2;
    DiskEntry disk = diskFor(64 * 512);
    const auto r = search(h, bytes, disk, PartitionSearchMode::Advanced);
    EXPECT_TRUE(r.mediumGone);
    EXPECT_EQ(r.goneAt, 2u * 512);
    EXPECT_EQ(h.decisions.asked.size(), 1u);
    // The first failure, the bounded tries and the last one; not one read per chunk left.
    EXPECT_LE(h.opener.faults->failedWhileGone, 1u + 5 + 1);
}

// With firstOnly, the earliest finding is returned in r.first: the NTFS at 700 comes before the
// FAT32 at 1500. The disk's list is left untouched.
TEST(PartitionSearchJob, FirstOnlyReturnsWithoutAdding) {
    DiskBytes bytes(4 * 512);
    bytes.ntfsBoot(700, 100);
    bytes.fat32Boot(1500, 100);
    Harness h;
    h.opener.add("disk", bytes.bytes);
    DiskEntry disk = diskFor(4 * 512);
    PartitionSearchOptions options;
    options.mode = PartitionSearchMode::Advanced;
    options.firstOnly = true;
    const auto r = searchMorePartitions(h.job, h.opener, disk, options);
    ASSERT_TRUE(r.first.has_value());
    EXPECT_EQ(r.first->startSector, 700u);
    EXPECT_EQ(r.first->fsKind, FsKind::Ntfs);
    EXPECT_TRUE(disk.partitions.empty());
}

TEST(PartitionSearchJob, DiskThatCannotBeOpened) {
    Harness h;
    // The first open fails, so searchMorePartitions reports opened as false and gives the
    // zero-found message instead of an error text.
    h.opener.failOpens = 1;
    h.opener.add("disk", std::vector<std::uint8_t>(512 * 10));
    DiskEntry disk = diskFor(10);
    const auto r = searchMorePartitions(h.job, h.opener, disk, {});
    EXPECT_FALSE(r.opened);
    EXPECT_EQ(r.message, "No more partitions found in selected Disk ( Disk - 1 )");
}

TEST(PartitionSearchJob, MessagesForOtherSelections) {
    EXPECT_EQ(partitionSearchMessage(2, "Volume", "sdb1"),
              "Found 2 more partitions in selected Volume ( Volume - sdb1 )");
    EXPECT_EQ(partitionSearchMessage(0, "Volume", "sdb1"),
              "No more partitions found in selected Volume ( Volume - sdb1 )");
    // Only the first 47 characters are checked, up to and including the disk number.
    EXPECT_EQ(noStorageAreaMessage(3).substr(0, 47),
              "No physical storage area found in Disk(Disk - 3");
}

// A disk with a capacity gets no refusal. A zero-capacity disk is refused with its diskNumber (4,
// not index 1). A node that is not a hard disk, or whose index is out of range, gets the
// select-disk message.
TEST(PartitionSearchJob, RefusedForAnythingButADiskWithCapacity) {
    DriveInventory inv;
    inv.disks.resize(2);
    inv.disks[0].diskNumber = 1;
    inv.disks[0].capacityBytes = 1 << 20;
    inv.disks[0].totalSectors = 2048;
    inv.disks[1].diskNumber = 4;  // a card reader slot without a card
    DriveTreeNode node;
    node.kind = DriveItemKind::HardDisk;
    node.diskIndex = 0;
    EXPECT_FALSE(partitionSearchRefusal(node, inv).has_value());
    node.diskIndex = 1;
    EXPECT_EQ(partitionSearchRefusal(node, inv), noStorageAreaMessage(4));
    node.kind = DriveItemKind::Part;
    EXPECT_EQ(partitionSearchRefusal(node, inv), std::string(kSelectPhysicalDiskMessage));
    node.kind = DriveItemKind::HardDisk;
    node.diskIndex = 7;
    EXPECT_EQ(partitionSearchRefusal(node, inv), std::string(kSelectPhysicalDiskMessage));
}

TEST(VolumeSearch, ListsFindingsInsideTheVolumeAsRecognised) {
    DiskBytes bytes(4 * 512);
    // The FAT32 at 0 is the volume itself and the one at 6 is its backup; neither is listed. The
    // NTFS at 1000 spans 500 sectors, ending at 1500, where its backup sits, so only one partition
    // is recognised.
    bytes.fat32Boot(0, 4 * 512);  // the volume itself
    bytes.fat32Boot(6, 4 * 512);  // its backup copy
    bytes.ntfsBoot(1000, 500);
    bytes.ntfsBoot(1500, 500);  // the backup of the NTFS found at 1000
    Harness h;
    h.opener.add("vol", bytes.bytes);
    auto reader = SectorReader::open(h.opener, "vol");
    ASSERT_TRUE(reader.ok());
    VolumeEntry volume;
    volume.volume = "sdb1";
    volume.endSector = 4 * 512;
    const auto r = searchVolumePartitions(h.job, *reader, volume, {});
    ASSERT_EQ(volume.partitions.size(), 1u);
    EXPECT_EQ(volume.partitions[0].label(), "Recognised1 - sdb1 - NTFS");
    EXPECT_EQ(r.message, "Found 1 more partition in selected Volume ( Volume - sdb1 )");
    // What is not known leaves no empty " - " in the label; exFAT is written as people do.
    PartitionEntry unnamed = volume.partitions[0];
    unnamed.volumeText.clear();
    EXPECT_EQ(unnamed.label(), "Recognised1 - NTFS");
    unnamed.fsKind = FsKind::Exfat;
    EXPECT_EQ(unnamed.label(), "Recognised1 - exFAT");
    unnamed.insideVolume = false;
    EXPECT_EQ(unnamed.label(), "Partition - 1 ( exFAT )");
    EXPECT_EQ(parseFsKind("exfat"), FsKind::Exfat);
    // fsKindText keeps the upper-case form, unlike the label.
    EXPECT_EQ(fsKindText(FsKind::Exfat), "EXFAT");  // as stored in recovery logs
    EXPECT_EQ(h.reporter.statuses.front(), "Calculate logical drive partition value...");
}

}  // namespace
}  // namespace pellorin
