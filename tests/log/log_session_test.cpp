// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "fs/volume_locator.h"
#include "log/log_file.h"
#include "log/log_path_media.h"
#include "log/log_session.h"
#include "log/log_texts.h"
#include "log_test_util.h"
#include "platform/file_source.h"
#include "results/result_list.h"
#include "save/listing.h"
#include "session/basic_search.h"
#include "session/session.h"
#include "support/fake_system_view.h"
#include "support/scripted.h"
#include "support/test_images.h"

namespace pellorin {
namespace {

using test::RecordingReporter;
using test::ScriptedDecisions;

// Runs the Basic Search over the first recognised volume of `image`.
void basicSearch(Session& s, const std::string& image) {
    // The image is opened directly, apart from any session, so that locateVolumes can probe it
    // before the selection is filled in.
    auto src = FileSectorSource::open(image);
    ASSERT_TRUE(src.ok());
    SectorReader probe(std::move(src.value()));
    const LocatedVolume* chosen = nullptr;
    const auto volumes = locateVolumes(probe);
    // Takes the first located volume whose kind is set. Once chosen is non-null, later volumes are
    // skipped: for volumes [unrecognised, FAT32, FAT16] the FAT32 one is used.
    for (const auto& v : volumes)
        if (v.kind && !chosen) chosen = &v;
    ASSERT_NE(chosen, nullptr);
    // Fills the selection that runBasicSearch reads. The range end is start plus sectors, so a
    // volume at 2048 with 1000 sectors gives {2048, 3048}.
    s.selection.drivePath = image;
    s.selection.fsKind = chosen->kind;
    s.selection.range = {chosen->start, chosen->start + chosen->sectors};
    s.selection.totalSectors = probe.totalSectors();
    // The reporter and decisions are locals. Nothing they record outlives this helper.
    RecordingReporter rep;
    ScriptedDecisions dec;
    JobContext job = s.makeJob(rep, dec);
    auto out = runBasicSearch(s, job);
    ASSERT_TRUE(out.ok()) << out.error().message;
    // paramsFound must hold, because every caller goes on to compare the file system parameters
    // the search found.
    ASSERT_TRUE(out->paramsFound);
    ASSERT_FALSE(s.tree.empty());
}

// One tree item in a form that can be compared: its path, its depth and a copy of its node. The
// node stays default-constructed when the item has none.
struct Shape {
    std::string path;
    int depth;
    RecoveredNode node;
};

std::vector<Shape> shapeOf(const ResultTree& tree) {
    std::vector<Shape> out;
    // Walks in preorder, starting from kNoTreeItem and stopping when preorderNext returns it
    // again. Two trees built the same way therefore line up index by index.
    for (TreeItemId it = tree.preorderNext(kNoTreeItem); it != kNoTreeItem;
         it = tree.preorderNext(it)) {
        Shape sh{tree.pathOf(it), tree.depthOf(it), {}};
        if (const RecoveredNode* n = tree.nodeOf(it)) {
            sh.node = *n;
            // Clearing the handle lets two separately built trees compare equal even though their
            // item handles differ.
            sh.node.treeItem = kNoTreeItem;  // handles are the tree's own business
        }
        out.push_back(sh);
    }
    return out;
}

// Checks that two sessions hold the same result: equal preorder shapes, equal node counts, the
// same kind, the geometry of whichever parameter set that kind uses, and the same selected range.
void expectSameResult(const Session& a, const Session& b) {
    const auto sa = shapeOf(a.tree), sb = shapeOf(b.tree);
    // An assertion rather than an expectation, so the indexed loop never reads past the shorter
    // vector.
    ASSERT_EQ(sa.size(), sb.size());
    for (std::size_t i = 0; i < sa.size(); ++i) {
        // Tags each failure with the path of the item being compared.
        SCOPED_TRACE(sa[i].path);
        EXPECT_EQ(sa[i].path, sb[i].path);
        EXPECT_EQ(sa[i].depth, sb[i].depth);
        const RecoveredNode &x = sa[i].node, &y = sb[i].node;
        EXPECT_EQ(x.name, y.name);
        EXPECT_EQ(x.selfCluster, y.selfCluster);
        EXPECT_EQ(x.fsKey, y.fsKey);
        EXPECT_EQ(x.date, y.date);
        EXPECT_EQ(x.time, y.time);
        EXPECT_EQ(x.deleted, y.deleted);
        EXPECT_EQ(x.extra1, y.extra1);
        EXPECT_EQ(x.extra2, y.extra2);
    }
    // Only the size of the node store is compared here. The fields of each node come from the tree
    // shapes above.
    EXPECT_EQ(a.nodes.size(), b.nodes.size());
    EXPECT_EQ(a.fsParams.kind, b.fsParams.kind);
    // NTFS results keep their geometry in ntfsParams and the other kinds keep it in fsParams, so
    // only the set the kind uses is compared.
    if (a.fsParams.isNtfs()) {
        EXPECT_EQ(a.ntfsParams.cluster0Start, b.ntfsParams.cluster0Start);
        EXPECT_EQ(a.ntfsParams.spc, b.ntfsParams.spc);
        EXPECT_EQ(a.ntfsParams.mftStart, b.ntfsParams.mftStart);
        EXPECT_EQ(a.ntfsParams.mftMirrorStart, b.ntfsParams.mftMirrorStart);
    } else {
        EXPECT_EQ(a.fsParams.cluster0Start, b.fsParams.cluster0Start);
        EXPECT_EQ(a.fsParams.firstFat, b.fsParams.firstFat);
        EXPECT_EQ(a.fsParams.secondFat, b.fsParams.secondFat);
        EXPECT_EQ(a.fsParams.rootStart, b.fsParams.rootStart);
        EXPECT_EQ(a.fsParams.spc, b.fsParams.spc);
    }
    EXPECT_EQ(a.selection.range.start, b.selection.range.start);
    EXPECT_EQ(a.selection.range.end, b.selection.range.end);
}

// Loads with a fresh reporter but the caller's decisions. Tests script answers through
// confirmAnswers and afterwards inspect asked and questionIds.
LogLoadResult load(const std::string& path, Session& s, const LogLoadOptions& options,
                   ScriptedDecisions& dec) {
    RecordingReporter rep;
    JobContext job = s.makeJob(rep, dec);
    return loadRecoveryLog(path, s, options, job);
}

std::string readAll(const std::string& path) {
    auto bytes = readLogFile(path);
    // A failed read yields an empty string, so it never equals the bytes of a non-empty log.
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// Each test gets its own temporary directory. logPath is a fixed name inside it, so later saves
// overwrite earlier ones.
class LogSession : public ::testing::Test {
  protected:
    test::TempDir dir_;
    std::string logPath() const { return (dir_ / "scan.RMX").string(); }
};

TEST_F(LogSession, BasicFatRoundTripRestoresTheTreeAndSavesIdenticalBytes) {
    // The same round trip runs on the FAT32 and the FAT16 image of the card.
    for (const char* fs : {"fat32", "fat16"}) {
        SCOPED_TRACE(fs);
        const std::string image = test::imagePath("sample_card", {fs});
        Session scanned;
        basicSearch(scanned, image);
        LogSourceInfo info;
        info.sourceKind = "Physical";
        info.wholeDiskPicked = true;
        // The disk identity is the key the loader looks up in opts.disks when the log is read.
        info.diskIdentity = "Test Card 0001|3";
        info.diskNumber = 3;
        info.partitionNumber = 1;
        ASSERT_TRUE(saveRecoveryLog(scanned, info, logPath()).ok());

        Session loaded;
        LogLoadOptions opts;
        // The first entry's identity differs from the logged one and points at a nonexistent path.
        // Loading succeeds only if the loader picks the entry whose identity matches.
        opts.disks = {{"Other Reader|0", "/nonexistent"}, {"Test Card 0001|3", image}};
        ScriptedDecisions dec;
        auto r = load(logPath(), loaded, opts, dec);
        ASSERT_EQ(r.outcome, LogLoadOutcome::Loaded) << r.message;
        EXPECT_EQ(r.message, logtext::kLoaded);
        // No question is asked, because the medium was found under its logged identity.
        EXPECT_TRUE(dec.asked.empty());
        EXPECT_EQ(loaded.selection.drivePath, image);
        EXPECT_EQ(loaded.mode(), SearchMode::Basic);
        expectSameResult(scanned, loaded);
        EXPECT_TRUE(loaded.access.boundApplies()) << "a loaded log is a finished scan";

        // Saved again from the loaded result: the same bytes.
        const std::string first = readAll(logPath());
        // Saving the loaded session again must give byte-identical output. This shows the load
        // restores everything the writer emits.
        const std::string again = (dir_ / "again.RMX").string();
        ASSERT_TRUE(saveRecoveryLog(loaded, info, again).ok());
        EXPECT_EQ(readAll(again), first);
    }
}

TEST_F(LogSession, ExfatResultsCarryTheirOwnModeAndListAfterLoading) {
    const std::string image = test::imagePath("exfat_card");
    Session scanned;
    basicSearch(scanned, image);
    ASSERT_EQ(scanned.fsParams.kind, FsKind::Exfat);
    LogSourceInfo info;
    info.sourceKind = "Physical";
    info.wholeDiskPicked = true;
    info.diskIdentity = "Test Card 0002|4";
    info.diskNumber = 4;
    ASSERT_TRUE(saveRecoveryLog(scanned, info, logPath()).ok());
    const std::string bytes = readAll(logPath());
    // Decodes the saved bytes directly, without loading, to check the header mode written for an
    // exFAT Basic result.
    auto decoded = decodeRecoveryLog(
        ByteSpan(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded->header.mode, kLogModeExfatBasic);

    Session loaded;
    LogLoadOptions opts;
    opts.disks = {{"Test Card 0002|4", image}};
    ScriptedDecisions dec;
    auto r = load(logPath(), loaded, opts, dec);
    ASSERT_EQ(r.outcome, LogLoadOutcome::Loaded) << r.message;
    EXPECT_EQ(loaded.mode(), SearchMode::Basic);
    expectSameResult(scanned, loaded);
    // The loaded result lists a folder's files from the medium as the scan did.
    auto reader = loaded.openSelected();
    ASSERT_TRUE(reader.ok());
    ListContext ctx{loaded, *reader};
    // 13 is the file count this test image yields for that folder.
    EXPECT_EQ(listFiles(ctx, loaded.tree.findByPath("Root/DCIM/100CAMRA")).size(), 13u);
}

TEST_F(LogSession, BasicNtfsRoundTripKeepsTheNtfsStore) {
    const std::string image = test::imagePath("ntfs_card", {"volume"});
    Session scanned;
    basicSearch(scanned, image);
    ASSERT_EQ(scanned.fsParams.kind, FsKind::Ntfs);
    LogSourceInfo info;
    // A logical source: the volume name, not a disk identity, is what keys the medium.
    info.sourceKind = "Logical";
    info.volumeName = "/dev/sdz1";
    ASSERT_TRUE(saveRecoveryLog(scanned, info, logPath()).ok());

    Session loaded;
    LogLoadOptions opts;
    // The key pairs the volume name with the selected range's sector count. The same name with
    // another size would not match.
    opts.volumes = {{volumeIdentity("/dev/sdz1", scanned.selection.range.sectorCount()), image}};
    ScriptedDecisions dec;
    auto r = load(logPath(), loaded, opts, dec);
    ASSERT_EQ(r.outcome, LogLoadOutcome::Loaded) << r.message;
    expectSameResult(scanned, loaded);
    const WorkingStore& a = scanned.stores.get(StoreId::NtfsDeep);
    const WorkingStore& b = loaded.stores.get(StoreId::NtfsDeep);
    // The row counts must agree and be non-zero, so that the cell-by-cell comparison up to
    // kLogNtfsDeepCells actually compares something.
    ASSERT_EQ(a.rowCount(), b.rowCount());
    ASSERT_GT(a.rowCount(), 0u);
    for (std::size_t row = 0; row < a.rowCount(); ++row)
        for (std::size_t c = 0; c < kLogNtfsDeepCells; ++c)
            ASSERT_EQ(a.cell(row, c), b.cell(row, c));
    EXPECT_EQ(loaded.ntfsParams.mftStart, scanned.ntfsParams.mftStart);
    EXPECT_EQ(loaded.ntfsParams.fragments.size(), scanned.ntfsParams.fragments.size())
        << "the MFT's fragments are read again from the medium";

    const std::string again = (dir_ / "again.RMX").string();
    ASSERT_TRUE(saveRecoveryLog(loaded, info, again).ok());
    EXPECT_EQ(readAll(again), readAll(logPath()));
}

// A Deep result as the Deep Search leaves it: two file systems whose directories share cluster
// numbers, told apart by fsKey, with the File System and drive partition stores.
void fillDeepResult(Session& s, const std::string& fsText) {
    // The selection covers 2^20 sectors from 0. The loading tests pass that same size to
    // volumeIdentity.
    s.setMode(SearchMode::Deep);
    s.selection = {"/dev/null", 1, parseFsKind(fsText), {0, 1u << 20}, 1u << 20};
    s.fsParams.kind = parseFsKind(fsText);
    s.fsParams.spc = 8;
    s.fsParams.cluster0Start = 6000000000ull;  // beyond 2^32
    // The FAT positions also lie beyond 2^32, so every wide field is exercised, not only
    // cluster0Start.
    s.fsParams.firstFat = 5999990000ull;
    s.fsParams.secondFat = 5999995000ull;
    // FAT16 gets a root start beyond 2^32 like the other sector fields; the other kinds keep 2.
    s.fsParams.rootStart = fsText == "FAT16" ? 6000000016ull : 2;
    s.fsParams.spf = 5000;
    s.ntfsParams.spc = 8;
    s.ntfsParams.cluster0Start = 6000000000ull;
    s.ntfsParams.mftStart = 4096;
    s.ntfsParams.recordSectors = 2;
    s.ntfsParams.indexRecordSectors = 8;
    // Every store gets one row. After loading, only the stores that apply to the file system are
    // expected back.
    s.stores.get(StoreId::FileSystems)
        .appendRow({"2048", "5000", "8", "0", "2", "32", "12000", "2080", "7080", "900000", "12",
                    "902048", "1"});
    s.stores.get(StoreId::DrivePartitions)
        .appendRow({"1", "1", "2048", "902048", "12000", "1048576"});
    s.stores.get(StoreId::NtfsDeep).appendRow({"4100", "a.jpg", "10", "1", "2", "5", "x", "y"});
    ResultTree& t = s.tree;
    t.setSkipClusterMap(true);
    // Both DCIM items use 3 and both 100CAMRA items use 4. The pairs differ in 12000 versus 99000
    // and in the later arguments.
    TreeItemId fsA = t.insertResultItem(kNoTreeItem, "DCIM", 3, 12000, 1, 2, 0, 7, -1);
    t.insertResultItem(fsA, "100CAMRA", 4, 12000, 3, 4, 1, 0, 0);
    TreeItemId fsB = t.insertResultItem(kNoTreeItem, "DCIM", 3, 99000, 5, 6, 0, 0, 0);
    t.insertResultItem(fsB, "100CAMRA", 4, 99000, 7, 8, 0, 0, 0);
    // This is the fifth item. Two DCIM, two 100CAMRA and this one make the 5 nodes the tests
    // check.
    t.insertResultItem(kNoTreeItem, kMiscellaneousName, kMiscellaneousCluster, 0, 0, 0, 0, 0, 0);
    t.setSkipClusterMap(false);
}

TEST_F(LogSession, DeepRoundTripsKeepFileSystemsApartAndWideSectors) {
    // One Deep round trip per file system text. parseFsKind turns each text into the selection's
    // kind.
    for (const char* fs : {"FAT16", "FAT32", "NTFS"}) {
        SCOPED_TRACE(fs);
        Session scanned;
        fillDeepResult(scanned, fs);
        LogSourceInfo info;
        info.sourceKind = "Recognised";
        info.volumeName = "/dev/sdz";
        const RecoveryLog log = recoveryLogFromSession(scanned, info);
        // A "Recognised" source named by a volume is written as a Logical medium.
        EXPECT_EQ(log.medium.form, LogMediumForm::Logical);
        ASSERT_TRUE(saveRecoveryLog(scanned, info, logPath()).ok());

        Session loaded;
        LogLoadOptions opts;
        // The key must match the saved selection: "/dev/sdz" with 2^20 sectors, as fillDeepResult
        // sets.
        opts.volumes = {{volumeIdentity("/dev/sdz", 1u << 20), "/dev/null"}};
        ScriptedDecisions dec;
        auto r = load(logPath(), loaded, opts, dec);
        ASSERT_EQ(r.outcome, LogLoadOutcome::Loaded) << r.message;
        expectSameResult(scanned, loaded);
        EXPECT_EQ(loaded.nodes.size(), 5u) << "directories of two file systems with one cluster";
        // Two items carry cluster 3. The lookup by cluster and the lookup by path must land on the
        // same item.
        EXPECT_EQ(loaded.tree.findByCluster(3), loaded.tree.findByPath("Root/DCIM"));

        const bool ntfs = std::string(fs) == "NTFS";
        // Only the stores of the logged file system come back: FileSystems for FAT, NtfsDeep and
        // DrivePartitions for NTFS. The resave below must still equal the first save, so the
        // writer emits only these stores too.
        EXPECT_EQ(loaded.stores.get(StoreId::FileSystems).rowCount(), ntfs ? 0u : 1u);
        EXPECT_EQ(loaded.stores.get(StoreId::NtfsDeep).rowCount(), ntfs ? 1u : 0u);
        EXPECT_EQ(loaded.stores.get(StoreId::DrivePartitions).rowCount(), ntfs ? 1u : 0u);
        if (!ntfs) {
            // "902048" is cell 11 of the row fillDeepResult appended, so the restored row keeps
            // its column order.
            EXPECT_EQ(loaded.stores.get(StoreId::FileSystems).cell(0, 11), "902048");
        }

        const std::string again = (dir_ / "again.RMX").string();
        ASSERT_TRUE(saveRecoveryLog(loaded, info, again).ok());
        EXPECT_EQ(readAll(again), readAll(logPath()));
    }
}

TEST_F(LogSession, MovedMediaAreFollowedOnlyWhenTheUserAgrees) {
    Session scanned;
    fillDeepResult(scanned, "FAT32");
    LogSourceInfo info;
    info.sourceKind = "Logical";
    info.volumeName = "/dev/sde1";
    ASSERT_TRUE(saveRecoveryLog(scanned, info, logPath()).ok());
    LogLoadOptions opts;
    // The only volume offered is /dev/sdf1 with the logged size, not the logged /dev/sde1. The
    // loader must therefore ask whether the medium moved.
    opts.volumes = {{volumeIdentity("/dev/sdf1", 1u << 20), "/dev/null"}};

    Session yes;
    ScriptedDecisions sayYes;
    sayYes.confirmAnswers = {true};
    auto r = load(logPath(), yes, opts, sayYes);
    EXPECT_EQ(r.outcome, LogLoadOutcome::Loaded);
    EXPECT_TRUE(r.mediumMoved);
    ASSERT_EQ(sayYes.asked.size(), 1u);
    // The question names both the logged device and the one found.
    EXPECT_NE(sayYes.asked[0].find("device '/dev/sde1' has been replaced with media of "
                                   "device '/dev/sdf1'"),
              std::string::npos);

    // No, or nothing of that size: nothing is loaded and the previous result stays.
    Session no;
    // This session already holds a FAT16 Deep result. Its kind and its 5 nodes show whether the
    // refused load left it untouched.
    fillDeepResult(no, "FAT16");
    ScriptedDecisions sayNo;
    // No answer is scripted, so the confirmation is not given and nothing is loaded.
    EXPECT_EQ(load(logPath(), no, opts, sayNo).outcome, LogLoadOutcome::Declined);
    EXPECT_EQ(no.selection.fsKind, FsKind::Fat16);
    EXPECT_EQ(no.nodes.size(), 5u);

    LogLoadOptions other;
    // The logged name with only 1000 sectors: the size mismatch counts as an absent medium, and no
    // question is asked.
    other.volumes = {{volumeIdentity("/dev/sde1", 1000), "/dev/null"}};
    ScriptedDecisions none;
    auto absent = load(logPath(), no, other, none);
    EXPECT_EQ(absent.outcome, LogLoadOutcome::MediumAbsent);
    EXPECT_EQ(absent.message, logtext::kMediaGone);
    EXPECT_TRUE(none.asked.empty());
    EXPECT_EQ(no.selection.fsKind, FsKind::Fat16);

    // A volume the user names is read at once when it has the logged size; one of another
    // size is asked about, and refused when it cannot hold the scanned area.
    LogLoadOptions named;
    named.userNamed =
        NamedMedium{{volumeIdentity("/tmp/card.img", 1u << 20), "/dev/null"}, 1u << 20, ""};
    ScriptedDecisions agree;
    agree.confirmAnswers = {true};
    Session viaNamed;
    EXPECT_EQ(load(logPath(), viaNamed, named, agree).outcome, LogLoadOutcome::Loaded);
    EXPECT_TRUE(agree.asked.empty()) << "the logged volume needs no question";
    named.userNamed->sectors = 1000;
    // 1000 sectors cannot hold the 2^20-sector scanned area. The load gives MediumAbsent before
    // any question, and agree's answer goes unused.
    EXPECT_EQ(load(logPath(), viaNamed, named, agree).outcome, LogLoadOutcome::MediumAbsent);
    EXPECT_TRUE(agree.asked.empty()) << "a medium too small is refused before any question";
}

TEST_F(LogSession, ANamedDiskIsCheckedAgainstTheLoggedModelAndSerial) {
    Session scanned;
    fillDeepResult(scanned, "FAT32");
    LogSourceInfo info;
    info.wholeDiskPicked = true;
    // The identity joins model and serial with a space, then "|" and the number; RefusalTexts
    // below shows the format.
    info.diskIdentity = diskIdentityText("Generic STORAGE DEVICE", "000000001206", 1);
    ASSERT_TRUE(saveRecoveryLog(scanned, info, logPath()).ok());

    // The same card under another device name: read without a question.
    test::FakeSystemView system;
    // A fake USB card of 2^20 sectors of 512 bytes, the same size as the logged area.
    system.paths["/dev/sdc"] = system.usbCard("sdc", (1ull << 20) * 512);
    const auto loadNamed = [&](const std::string& path, ScriptedDecisions& dec) {
        LogLoadOptions options;
        // Fills the options from the fake system's facts for the given path.
        setNamedMedium(system, path, false, options);
        Session s;
        return load(logPath(), s, options, dec);
    };
    ScriptedDecisions quiet;
    const LogLoadResult same = loadNamed("/dev/sdc", quiet);
    EXPECT_EQ(same.outcome, LogLoadOutcome::Loaded) << same.message;
    // devicePath reports the path that was actually read.
    EXPECT_EQ(same.devicePath, "/dev/sdc");
    EXPECT_FALSE(same.mediumMoved);
    EXPECT_TRUE(quiet.asked.empty());

    // Another card of the same make, and an image where a device was logged: asked first.
    system.paths["/dev/sdc"].serial = "000000009999";
    // A plain image of the same size with no model or serial, offered where a whole disk was
    // logged.
    BlockDiskFacts image;
    image.devNode = "/tmp/card.img";
    image.sizeBytes = (1ull << 20) * 512;
    system.paths["/tmp/card.img"] = image;
    for (const char* path : {"/dev/sdc", "/tmp/card.img"}) {
        ScriptedDecisions no;
        EXPECT_EQ(loadNamed(path, no).outcome, LogLoadOutcome::Declined) << path;
        // Exactly one question, MediumMoved, is asked for each path.
        EXPECT_EQ(no.questionIds, std::vector<QuestionId>{QuestionId::MediumMoved}) << path;
        ScriptedDecisions yes;
        yes.confirmAnswers = {true};
        const LogLoadResult taken = loadNamed(path, yes);
        EXPECT_EQ(taken.outcome, LogLoadOutcome::Loaded) << path;
        EXPECT_TRUE(taken.mediumMoved) << path;
    }
    // A path that does not exist is nothing to read.
    ScriptedDecisions none;
    none.confirmAnswers = {true};
    // Even with a yes ready, a path unknown to the fake system gives MediumAbsent.
    EXPECT_EQ(loadNamed("/dev/nothing", none).outcome, LogLoadOutcome::MediumAbsent);
}

TEST_F(LogSession, ALogOfTheOtherModeAsksToSwitch) {
    Session scanned;
    fillDeepResult(scanned, "FAT32");
    LogSourceInfo info;
    info.sourceKind = "Logical";
    info.volumeName = "/dev/sde1";
    ASSERT_TRUE(saveRecoveryLog(scanned, info, logPath()).ok());
    LogLoadOptions opts;
    // The caller expects a Basic log, but the saved log is Deep.
    opts.expectedMode = kLogModeBasic;
    opts.volumes = {{volumeIdentity("/dev/sde1", 1u << 20), "/dev/null"}};

    Session s;
    ScriptedDecisions yes;
    yes.confirmAnswers = {true};
    auto r = load(logPath(), s, opts, yes);
    // Agreeing returns SwitchMode with the log's mode instead of loading, and the session stays
    // empty. The caller must switch modes and load again.
    EXPECT_EQ(r.outcome, LogLoadOutcome::SwitchMode);
    EXPECT_EQ(r.mode, kLogModeDeep);
    ASSERT_EQ(yes.asked.size(), 1u);
    // The scripted decisions record each confirmation with a "confirm:" prefix.
    EXPECT_EQ(yes.asked[0], "confirm:" + std::string(logtext::kSwitchToDeep));
    EXPECT_TRUE(s.tree.empty());

    ScriptedDecisions no;
    EXPECT_EQ(load(logPath(), s, opts, no).outcome, LogLoadOutcome::Declined);
    // Once Deep is the expected mode, no question arises and the log loads.
    opts.expectedMode = kLogModeDeep;
    EXPECT_EQ(load(logPath(), s, opts, no).outcome, LogLoadOutcome::Loaded);
}

TEST_F(LogSession, DamagedFilesEndWithTheInvalidTextAndLoadNothing) {
    Session scanned;
    fillDeepResult(scanned, "FAT32");
    LogSourceInfo info;
    info.sourceKind = "Logical";
    info.volumeName = "/dev/sde1";
    // Encoded in memory; the cases below derive damaged files from it.
    const std::string good = encodeRecoveryLog(recoveryLogFromSession(scanned, info));
    LogLoadOptions opts;
    opts.volumes = {{volumeIdentity("/dev/sde1", 1u << 20), "/dev/null"}};

    RecoveryLog photo = recoveryLogFromSession(scanned, info);
    // A header carrying mode 3 must be rejected as invalid.
    photo.header.mode = 3;
    RecoveryLog foreign = photo;
    foreign.header.marker = "NOT A LOG";
    // The cases: three bytes cut off the end, only the first 40 bytes, a bad mode, a bad marker
    // and an empty file. Only the marker case gets its own text, kBadMarker.
    const std::pair<std::string, std::string_view> cases[] = {
        {good.substr(0, good.size() - 3), logtext::kInvalid},
        {good.substr(0, 40), logtext::kInvalid},
        {encodeRecoveryLog(photo), logtext::kInvalid},
        {encodeRecoveryLog(foreign), logtext::kBadMarker},
        {"", logtext::kInvalid},
    };
    for (const auto& [bytes, message] : cases) {
        ASSERT_TRUE(writeLogFile(logPath(), bytes).ok());
        Session s;
        // Each case starts from a FAT16 result, so any partial load would show up in fsKind.
        fillDeepResult(s, "FAT16");
        ScriptedDecisions dec;
        auto r = load(logPath(), s, opts, dec);
        EXPECT_EQ(r.outcome, LogLoadOutcome::Invalid);
        EXPECT_EQ(r.message, message);
        EXPECT_EQ(s.selection.fsKind, FsKind::Fat16) << "nothing of a damaged log is loaded";
    }
    Session s;
    ScriptedDecisions dec;
    // A file that does not exist is Unreadable, which is kept apart from Invalid.
    EXPECT_EQ(load((dir_ / "missing.RMX").string(), s, opts, dec).outcome,
              LogLoadOutcome::Unreadable);
}

TEST(LogSaveGuards, RefusalTexts) {
    // First argument false gives kSaveNoResult. Both true gives kSaveWhileScanning. True then
    // false gives an empty text, meaning the save is not refused.
    EXPECT_EQ(saveLogRefusal(false, false), logtext::kSaveNoResult);
    EXPECT_EQ(saveLogRefusal(true, true), logtext::kSaveWhileScanning);
    EXPECT_EQ(saveLogRefusal(true, false), "");
    // The model is trimmed and joined to the serial by a space, then "|" and the number. An empty
    // serial leaves only the model, as in "Reader|0".
    EXPECT_EQ(diskIdentityText(" SanDisk Ultra ", "4C53", 2), "SanDisk Ultra 4C53|2");
    EXPECT_EQ(diskIdentityText("Reader", "", 0), "Reader|0");
}

}  // namespace
}  // namespace pellorin
