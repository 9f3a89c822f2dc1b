// SPDX-License-Identifier: GPL-3.0-or-later
// Accepting NTFS volumes and the lost-directory search over synthetic volumes in memory.

#include <gtest/gtest.h>

#include "fs/ntfs_file.h"
#include "fs/ntfs_kind.h"
#include "fs/ntfs_volume.h"
#include "ntfs_volume_builder.h"
#include "save/listing.h"
#include "save/save_engine.h"
#include "session/basic_search.h"
#include "session/session.h"
#include "support/memory_source.h"
#include "support/scripted.h"
#include "support/test_images.h"

namespace pellorin {
namespace {

using ntfstest::put16;
using ntfstest::put32;
using ntfstest::put64;
using ntfstest::RecordBuilder;
using ntfstest::VolumeBuilder;

// 1 MiB volume, 4 KiB clusters, a 64-record MFT at cluster 8.
constexpr std::uint64_t kSectors = 2048;
VolumeBuilder smallVolume() {
    return VolumeBuilder(kSectors, 8, 8, 64);
}

Result<NtfsParams> validate(const std::vector<std::uint8_t>& image) {
    test::MemoryOpener opener;
    opener.add("vol", image);
    auto reader = SectorReader::open(opener, "vol");
    if (!reader) return reader.error();
    return ValidateNtfs(*reader, 0, image.size() / 512);
}

TEST(NtfsBootSector, SectorsPerClusterAndRecordSizeRules) {
    auto boot = smallVolume().bootSector();
    ASSERT_TRUE(parseNtfsBootSector(boot, 0, kSectors));
    EXPECT_EQ(parseNtfsBootSector(boot, 0, kSectors)->recordSectors, 2u);

    auto with = [&](std::size_t off, std::uint8_t v) {
        auto b = boot;
        b[off] = v;
        return parseNtfsBootSector(b, 0, kSectors);
    };
    for (std::uint8_t spc : {0, 3, 6, 255})
        EXPECT_FALSE(with(bootoff::kSectorsPerCluster, spc)) << int(spc);
    EXPECT_FALSE(with(510, 0));  // no 0x55 0xAA
    // One cluster per record: 8 sectors with SPC 8 is a legal record, 16 with SPC 16 is not.
    auto b = boot;
    b[bootoff::kNtfsRecordSize] = 1;
    auto p = parseNtfsBootSector(b, 0, kSectors);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->recordSectors, 8u);
    b[bootoff::kSectorsPerCluster] = 16;
    b[bootoff::kNtfsMftCluster] = 4;
    EXPECT_FALSE(parseNtfsBootSector(b, 0, kSectors));
    // 0xF6 means 1024 bytes whatever the cluster size.
    b[bootoff::kNtfsRecordSize] = 0xF6;
    ASSERT_TRUE(parseNtfsBootSector(b, 0, kSectors));
    EXPECT_EQ(parseNtfsBootSector(b, 0, kSectors)->recordSectors, 2u);
    // Clusters above 64 KiB are a negative power of two: 0xF4 is 2^12 sectors, 2 MiB. The
    // volume then needs room for the MFT's cluster.
    auto huge = boot;
    huge[bootoff::kSectorsPerCluster] = 0xF4;
    put64(huge, bootoff::kNtfsMftCluster, 1);
    put64(huge, bootoff::kNtfsMirrorCluster, 2);
    put64(huge, bootoff::kNtfsTotalSectors, 8 * 4096 - 1);
    auto big = parseNtfsBootSector(huge, 0, 8 * 4096);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->spc, 4096u);
    EXPECT_EQ(big->mftStart, 4096u);
    EXPECT_EQ(big->recordSectors, 2u);
    EXPECT_EQ(big->clusterSector(std::uint64_t{1} << 32), (std::uint64_t{1} << 44));
    EXPECT_EQ(ntfsSectorsPerCluster(0xF8), 256u);
    for (std::uint8_t v : {0x81, 0xF3, 0xF9, 0xFF})
        EXPECT_FALSE(ntfsSectorsPerCluster(v)) << int(v);
    // An MFT outside the partition.
    auto far = boot;
    put64(far, bootoff::kNtfsMftCluster, 1 << 20);
    EXPECT_FALSE(parseNtfsBootSector(far, 0, kSectors));
}

TEST(NtfsValidate, AcceptsTheVolumeAndBuildsTheFragmentTable) {
    auto p = validate(smallVolume().build());
    ASSERT_TRUE(p) << p.error().message;
    EXPECT_EQ(p->spc, 8u);
    EXPECT_EQ(p->mftStart, 64u);
    EXPECT_EQ(p->mftMirrorStart, 16u);
    ASSERT_EQ(p->fragments.size(), 1u);
    EXPECT_EQ(p->fragments[0].startSector, 64u);
    EXPECT_EQ(p->fragments[0].sectors, 128u);  // 64 records of two sectors
}

TEST(NtfsValidate, DamagedFirstBootSectorFallsBackToTheBackup) {
    auto img = smallVolume().build();
    std::fill(img.begin(), img.begin() + 512, 0);
    auto p = validate(img);
    ASSERT_TRUE(p) << p.error().message;
    EXPECT_EQ(p->mftStart, 64u);

    // A first boot sector that is whole but breaks a rule also gives way to the backup.
    img = smallVolume().build();
    img[bootoff::kSectorsPerCluster] = 3;
    EXPECT_TRUE(validate(img));

    std::fill(img.end() - 512, img.end(), 0);
    auto none = validate(img);
    ASSERT_FALSE(none);
    EXPECT_NE(none.error().message.find("backup"), std::string::npos);
}

TEST(NtfsValidate, LostMftRecordIsReadFromTheMirror) {
    auto img = smallVolume().build();
    std::fill(img.begin() + 64 * 512, img.begin() + 66 * 512, 0);
    auto p = validate(img);
    ASSERT_TRUE(p) << p.error().message;
    EXPECT_EQ(p->fragments[0].startSector, 64u);

    std::fill(img.begin() + 16 * 512, img.begin() + 18 * 512, 0);
    EXPECT_FALSE(validate(img));
}

TEST(NtfsValidate, FragmentedMftKeepsItsOrder) {
    // Records 0-31 at cluster 8, records 32-63 at cluster 200 (the delta is a positive jump).
    VolumeBuilder v(kSectors, 8, 8, 64, 32, 200);
    auto p = validate(v.build());
    ASSERT_TRUE(p) << p.error().message;
    ASSERT_EQ(p->fragments.size(), 2u);
    EXPECT_EQ(p->fragments[1].startSector, 1600u);
    EXPECT_EQ(RecordSector(p->fragments, 31), 64u + 62);
    EXPECT_EQ(RecordSector(p->fragments, 32), 1600u);
    EXPECT_EQ(RecordSector(p->fragments, 63), 1600u + 62);
    EXPECT_EQ(RecordSector(p->fragments, 64), 0u);  // beyond the last fragment
    EXPECT_EQ(recordNumberAt(p->fragments, 1602), 33u);
    EXPECT_FALSE(recordNumberAt(p->fragments, 1603));  // the second half of a record
    EXPECT_FALSE(recordNumberAt(p->fragments, 5000));
}

TEST(NtfsValidate, MftRunsContinuedInAnExtensionRecord) {
    // Record 0 holds the first 32 records' run and names record 1 for the rest.
    VolumeBuilder v(kSectors, 8, 8, 64);
    RecordBuilder r0(1);
    r0.addAttributeList({{0x80, 0, 0}, {0x80, 8, 1}});
    std::vector<std::uint8_t> first, second;
    ntfstest::addRun(first, 8, 8, 1, 1);
    ntfstest::addRun(second, 8, 200, 1, 2);
    r0.addNonResident(0x80, first, 64 * 1024, 0, 7);
    RecordBuilder r1(1);
    r1.setBaseRecord(0);
    r1.addNonResident(0x80, second, 0, 8, 15);
    auto img = v.build();
    auto put = [&](std::uint64_t off, const std::vector<std::uint8_t>& b) {
        std::copy(b.begin(), b.end(), img.begin() + static_cast<std::ptrdiff_t>(off));
    };
    put(64 * 512, r0.build());
    put(66 * 512, r1.build());
    auto p = validate(img);
    ASSERT_TRUE(p) << p.error().message;
    ASSERT_EQ(p->fragments.size(), 2u);
    EXPECT_EQ(p->fragments[1].startSector, 1600u);
    EXPECT_EQ(p->fragments[1].sectors, 64u);
}

// Runs the NTFS Basic Search over a synthetic volume.
struct SearchRun {
    std::shared_ptr<test::MemoryOpener> opener = std::make_shared<test::MemoryOpener>();
    Session session{opener};
    test::RecordingReporter reporter;
    test::ScriptedDecisions decisions;

    BasicSearchOutcome run(const std::vector<std::uint8_t>& img) {
        opener->add("vol", img);
        session.selection.drivePath = "vol";
        session.selection.fsKind = FsKind::Ntfs;
        session.selection.range = {0, img.size() / 512};
        JobContext job = session.makeJob(reporter, decisions);
        auto out = runBasicSearch(session, job);
        EXPECT_TRUE(out);
        return out ? *out : BasicSearchOutcome{};
    }
    const RecoveredNode* node(const std::string& path) {
        return session.tree.nodeOf(session.tree.findByPath(path));
    }
    std::vector<ListRow> files(const std::string& path) {
        auto reader = session.openSelected();
        ListContext ctx{session, *reader};
        return listFiles(ctx, session.tree.findByPath(path));
    }
};

std::vector<std::uint8_t> dirRecord(std::uint64_t parent, const std::u16string& name,
                                    bool deleted = false, std::uint8_t ns = kNamespaceWin32) {
    RecordBuilder r(deleted ? 2 : 3);
    r.addFileName(parent, name, ns);
    return r.build();
}

std::vector<std::uint8_t> fileRecord(std::uint64_t parent, const std::u16string& name,
                                     const std::string& content, bool deleted = false) {
    RecordBuilder r(deleted ? 0 : 1);
    r.addFileName(parent, name, kNamespaceWin32);
    r.addResident(0x80, std::vector<std::uint8_t>(content.begin(), content.end()));
    return r.build();
}

TEST(NtfsSearch, PlacesDirectoriesUnderTheirParentsAndOrphansUnderMiscellaneous) {
    VolumeBuilder v = smallVolume();
    // Children before their parents in MFT order exercise the arrangement.
    v.setRecord(20, dirRecord(22, u"100CAMRA"));
    v.setRecord(21, fileRecord(20, u"IMG_0001.JPG", "jpeg bytes"));
    v.setRecord(22, dirRecord(5, u"DCIM"));
    v.setRecord(23, dirRecord(5, u"Old", true));
    v.setRecord(24, dirRecord(5, u"TRIP~1", false, kNamespaceDos));
    v.setRecord(25, dirRecord(40, u"Day1", true));  // record 40 is not a directory
    v.setRecord(26, fileRecord(25, u"beach.jpg", "sand", true));
    v.setRecord(33, dirRecord(25, u"Evening", true));  // an orphan keeps its subfolders
    v.setRecord(27, dirRecord(28, u"LoopA"));
    v.setRecord(28, dirRecord(27, u"LoopB"));
    v.setRecord(29, fileRecord(5, u"notes.txt", "root file"));
    v.setRecord(30, fileRecord(41, u"lost.txt", "parent gone"));
    v.setRecord(11, dirRecord(5, u"$Extend"));
    v.setRecord(31, dirRecord(11, u"$RmMetadata"));
    auto img = v.build();
    // Record 32: an attribute length of 0.
    RecordBuilder bad(3);
    const std::size_t fn = bad.addFileName(5, u"Broken", kNamespaceWin32);
    auto badBytes = bad.build();
    put32(badBytes, fn + 4, 0);
    std::copy(badBytes.begin(), badBytes.end(), img.begin() + 64 * 512 + 32 * 1024);

    SearchRun s;
    auto out = s.run(img);
    ASSERT_TRUE(out.paramsFound);
    EXPECT_FALSE(out.empty);
    ASSERT_TRUE(s.node("Root/DCIM/100CAMRA"));
    EXPECT_EQ(s.node("Root/DCIM/100CAMRA")->selfCluster, 20u);
    ASSERT_TRUE(s.node("Root/Old"));
    EXPECT_EQ(s.node("Root/Old")->deleted, 1);
    EXPECT_TRUE(s.node("Root/TRIP~1"));  // a DOS-only name is still a name
    ASSERT_TRUE(s.node("Root/PXT_Miscellaneous/Day1"));
    EXPECT_EQ(s.node("Root/PXT_Miscellaneous/Day1")->deleted, 1);
    EXPECT_TRUE(s.node("Root/PXT_Miscellaneous/Day1/Evening"));
    // Two folders naming each other as parents never reach the top; one of them is broken
    // out under PXT_Miscellaneous and the other stays inside it.
    EXPECT_TRUE(s.node("Root/PXT_Miscellaneous/LoopA/LoopB") ||
                s.node("Root/PXT_Miscellaneous/LoopB/LoopA"));
    EXPECT_FALSE(s.node("Root/$Extend"));
    EXPECT_FALSE(s.node("Root/PXT_Miscellaneous/$RmMetadata"));
    EXPECT_FALSE(s.node("Root/Broken"));
    EXPECT_FALSE(s.node("Root/."));

    auto camera = s.files("Root/DCIM/100CAMRA");
    ASSERT_EQ(camera.size(), 1u);
    EXPECT_EQ(camera[0].name, "IMG_0001.JPG");
    EXPECT_EQ(camera[0].size, 10u);
    EXPECT_EQ(camera[0].type, "Image File");
    EXPECT_FALSE(camera[0].deleted);
    EXPECT_EQ(camera[0].firstCluster, 21u);
    auto day1 = s.files("Root/PXT_Miscellaneous/Day1");
    ASSERT_EQ(day1.size(), 1u);
    EXPECT_TRUE(day1[0].deleted);
    auto root = s.files("Root");
    ASSERT_EQ(root.size(), 1u);
    EXPECT_EQ(root[0].name, "notes.txt");
    // A file whose folder is not in the tree is listed under PXT_Miscellaneous.
    auto misc = s.files("Root/PXT_Miscellaneous");
    ASSERT_EQ(misc.size(), 1u);
    EXPECT_EQ(misc[0].name, "lost.txt");
    // The size is filled into the store when the folder is listed.
    const auto& store = s.session.stores.get(StoreId::NtfsDeep);
    auto row = store.findRow(ntfsFileKey(20, v.recordSector(21)));
    ASSERT_TRUE(row);
    EXPECT_EQ(store.cell(*row, ntfscol::kSize), "10");
}

TEST(NtfsSearch, TornAndUnreadableRecordsAreSkippedAndTheRestFound) {
    VolumeBuilder v = smallVolume();
    v.setRecord(20, dirRecord(5, u"Kept"));
    v.setRecord(21, dirRecord(5, u"Torn"));
    v.setRecord(22, dirRecord(5, u"Unreadable"));
    auto img = v.build();
    img[64 * 512 + 21 * 1024 + 1022] ^= 0x55;  // second sector of record 21 from another write
    SearchRun s;
    const std::uint64_t unreadable = (64 + 44) * 512;
    // The batch read over the MFT fails; narrowed down, only records 0 and 22 are lost.
    s.opener->faults->addBad(64);
    s.opener->faults->addBad(unreadable / 512);
    s.run(img);
    EXPECT_TRUE(s.node("Root/Kept"));
    EXPECT_FALSE(s.node("Root/Torn"));
    EXPECT_FALSE(s.node("Root/Unreadable"));
    ASSERT_FALSE(s.reporter.notices.empty());
    EXPECT_NE(s.reporter.notices.back().find("torn"), std::string::npos);
    // A bad sector while the medium still answers is no reason to ask about a removed medium.
    EXPECT_TRUE(s.decisions.asked.empty());
}

// A 600-record MFT is read in three batches; the medium vanishes when the second is read and
// comes back when the drive path is opened again.
struct VanishingMedium {
    SearchRun s;
    std::uint64_t secondBatch = 64 * 512 + 256 * 1024;
    bool removed = false;
    bool gone = false;
    int opensAtRemoval = 0;

    std::vector<std::uint8_t> volume() {
        VolumeBuilder v(4096, 8, 8, 600);
        v.setRecord(20, dirRecord(5, u"Early"));
        v.setRecord(300, dirRecord(5, u"Late"));
        return v.build();
    }
    void arm() {
        s.opener->allowRead = [this](std::uint64_t off) {
            if (off == secondBatch && !removed) {
                removed = gone = true;
                opensAtRemoval = s.opener->openCount;
            }
            if (gone && s.opener->openCount > opensAtRemoval) gone = false;
            return !gone;
        };
    }
};

TEST(NtfsSearch, RemovedMediumCancelledKeepsWhatWasFound) {
    VanishingMedium m;
    m.arm();
    m.s.decisions.mediumAnswers.push_back({MediumRemovedAction::CancelSearching, false});
    auto out = m.s.run(m.volume());
    EXPECT_TRUE(out.stopped);
    EXPECT_EQ(m.s.decisions.asked.size(), 1u);
    EXPECT_TRUE(m.s.node("Root/Early"));
    EXPECT_FALSE(m.s.node("Root/Late"));
}

TEST(NtfsSearch, RemovedMediumRetriedReadsTheRest) {
    VanishingMedium m;
    m.arm();
    m.s.decisions.mediumAnswers.push_back({MediumRemovedAction::RetryAndContinue, false});
    auto out = m.s.run(m.volume());
    EXPECT_FALSE(out.stopped);
    EXPECT_EQ(m.s.decisions.asked.size(), 1u);
    EXPECT_TRUE(m.s.node("Root/Early"));
    EXPECT_TRUE(m.s.node("Root/Late"));
}

TEST(NtfsSearch, StopStillArrangesWhatWasGathered) {
    VolumeBuilder v = smallVolume();
    v.setRecord(20, dirRecord(21, u"Child"));
    v.setRecord(21, dirRecord(5, u"Parent"));
    SearchRun s;
    s.opener->add("vol", v.build());
    s.session.selection = {"vol", -1, FsKind::Ntfs, {0, kSectors}, kSectors};
    std::stop_source stop;
    stop.request_stop();
    JobContext job = s.session.makeJob(s.reporter, s.decisions, stop);
    auto out = runBasicSearch(s.session, job);
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->stopped);
    EXPECT_EQ(s.reporter.statuses.back(), kStoringDirectoryInformation);
}

TEST(NtfsSearch, NotNtfsGivesNoParameters) {
    std::vector<std::uint8_t> img(kSectors * 512, 0);
    SearchRun s;
    auto out = s.run(img);
    EXPECT_FALSE(out.paramsFound);
    EXPECT_TRUE(out.empty);
}

TEST(NtfsStoreKey, KeysRoundTripAndJunkIsRefused) {
    EXPECT_EQ(ntfsFileKey(37, 123456), "37|123456|");
    std::uint64_t parent = 0, sector = 0;
    ASSERT_TRUE(parseNtfsFileKey("37|123456|", parent, sector));
    EXPECT_EQ(parent, 37u);
    EXPECT_EQ(sector, 123456u);
    for (const char* junk : {"", "|", "37|", "37||", "|5|", "3a|5|", "37|5"})
        EXPECT_FALSE(parseNtfsFileKey(junk, parent, sector)) << junk;
}

TEST(NtfsSave, ResidentSparseExtensionAndHostileNamesOnASyntheticVolume) {
    VolumeBuilder v = smallVolume();
    std::vector<std::uint8_t> img;
    // Record 20: resident data whose value starts 0x28 bytes into its attribute.
    RecordBuilder resident(1);
    resident.addFileName(5, u"note.txt", kNamespaceWin32);
    resident.addResident(0x80, {'c', 'a', 'r', 'd'}, {}, 0x28);
    v.setRecord(20, resident.build());
    // Record 21: two clusters of data around a sparse hole, 9000 bytes, named to escape.
    RecordBuilder sparse(0);
    sparse.addFileName(5, u"../../escape.bin", kNamespacePosix);
    std::vector<std::uint8_t> runs;
    ntfstest::addRun(runs, 1, 100, 1, 1);
    ntfstest::addRun(runs, 1, 0, 1, 0);
    ntfstest::addRun(runs, 1, 10, 1, 1);
    sparse.addNonResident(0x80, runs, 9000, 0, 2);
    v.setRecord(21, sparse.build());
    // Records 22 and 23: a file whose data continues in an extension record.
    RecordBuilder base(1);
    base.addFileName(5, u"split.bin", kNamespaceWin32);
    base.addAttributeList({{0x80, 0, 22}, {0x80, 1, 23}});
    std::vector<std::uint8_t> r1, r2;
    ntfstest::addRun(r1, 1, 120, 1, 1);
    ntfstest::addRun(r2, 1, 130, 1, 2);  // 130 needs two bytes as a signed field
    base.addNonResident(0x80, r1, 5000, 0, 0);
    RecordBuilder ext(1);
    ext.setBaseRecord(22);
    ext.addNonResident(0x80, r2, 0, 1, 1);
    v.setRecord(22, base.build());
    v.setRecord(23, ext.build());
    img = v.build();
    auto fill = [&](std::uint64_t cluster, std::uint8_t value) {
        std::fill_n(img.begin() + static_cast<std::ptrdiff_t>(cluster * 4096), 4096, value);
    };
    fill(100, 0x11);
    fill(110, 0x22);
    fill(120, 0x33);
    fill(130, 0x44);

    SearchRun s;
    s.run(img);
    test::TempDir out;
    const auto dest = out.path() / "dest";
    ASSERT_TRUE(std::filesystem::create_directory(dest));
    JobContext job = s.session.makeJob(s.reporter, s.decisions);
    s.session.tree.setChecked(s.session.tree.ensureRootItem(), true);
    SaveOptions options;
    options.destination = dest.string();
    SaveJob save(s.session, job, options);
    auto counters = save.run(selectionFromChecks(s.session.tree));
    ASSERT_TRUE(counters);
    EXPECT_EQ(counters->filesSaved, 3u);
    EXPECT_EQ(counters->invalid, 0u)
        << (s.reporter.notices.empty() ? "" : s.reporter.notices.back());

    EXPECT_EQ(test::readFileBytes(dest / "note.txt"),
              (std::vector<std::uint8_t>{'c', 'a', 'r', 'd'}));
    std::vector<std::uint8_t> want(9000, 0);
    std::fill_n(want.begin(), 4096, 0x11);
    std::fill(want.begin() + 8192, want.end(), 0x22);
    // The name cannot leave the destination; the one file in it holds the bytes.
    std::vector<std::filesystem::path> escaped;
    for (const auto& e : std::filesystem::directory_iterator(dest))
        if (e.path().filename().string().find("escape.bin") != std::string::npos)
            escaped.push_back(e.path());
    ASSERT_EQ(escaped.size(), 1u);
    EXPECT_EQ(test::readFileBytes(escaped[0]), want);
    EXPECT_FALSE(std::filesystem::exists(out.path() / "escape.bin"));
    std::vector<std::uint8_t> split(5000, 0x44);
    std::fill_n(split.begin(), 4096, 0x33);
    EXPECT_EQ(test::readFileBytes(dest / "split.bin"), split);
}

TEST(NtfsRobustness, MutatedRecordsNeverThrowOrReadOutside) {
    // Byte-by-byte corruption of a record with every kind of attribute the reader parses.
    RecordBuilder b(3);
    b.addFileName(5, u"Folder name", kNamespaceWin32);
    b.addAttributeList({{0x30, 0, 40}, {0x80, 0, 41}});
    std::vector<std::uint8_t> runs;
    ntfstest::addRun(runs, 3, 100, 1, 2);
    ntfstest::addRun(runs, 2, -20, 1, 1);
    b.addNonResident(0x80, runs, 20000, 0, 4);
    b.addResident(0x80, {1, 2, 3}, u"S");
    const auto good = b.build();
    NtfsParams p;
    p.spc = 8;
    p.partitionEnd = 8000;
    std::uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    for (int round = 0; round < 4000; ++round) {
        auto rec = good;
        const int changes = 1 + static_cast<int>(next() % 3);
        for (int c = 0; c < changes; ++c)
            rec[next() % 0x1A0] = static_cast<std::uint8_t>(next() >> 8);
        EXPECT_NO_THROW({
            if (FixupRecord(rec)) {
                bestName({rec});
                ExpandAttributeList(rec, 40);
                (void)fileDataFromRecords({rec}, p);
                for (std::size_t off = 0; off < 0x1A0; off += 8)
                    (void)DecodeDataRuns(rec, off, 1000);
            }
        }) << "round "
           << round;
    }
}

}  // namespace
}  // namespace pellorin
