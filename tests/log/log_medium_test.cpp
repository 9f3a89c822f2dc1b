// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "log/log_file.h"
#include "log/log_medium.h"
#include "log/log_startup.h"
#include "log/log_texts.h"
#include "log_test_util.h"
#include "support/scripted.h"
#include "support/test_images.h"

namespace pellorin {
namespace {

using test::ScriptedDecisions;

// A saved Logical medium with disk number 0.
LogMedium savedVolume(const std::string& name, std::uint64_t sectors) {
    return {LogMediumForm::Logical, name, sectors, 0};
}
// A saved Physical medium whose sector count is 0.
LogMedium savedDisk(const std::string& identity, std::uint16_t number) {
    return {LogMediumForm::Physical, identity, 0, number};
}

// A volume's identity is "path|sectors". Saved /dev/sdb1 with 15523840 sectors matches exactly, so
// it is accepted with no question and moved stays false.
TEST(LogMedium, VolumeFoundByIdentityOrFollowedBySizeAfterAsking) {
    const std::vector<AttachedMedium> volumes = {
        {"/dev/sdc1|2000", "/dev/sdc1"},
        {"/dev/sdd1|15523840", "/dev/sdd1"},
        {"/dev/sdb1|15523840", "/dev/sdb1"},
    };
    ScriptedDecisions none;
    auto same = checkMedium(savedVolume("/dev/sdb1", 15523840), volumes, {}, none);
    EXPECT_EQ(same.outcome, MediumCheckOutcome::Accepted);
    EXPECT_EQ(same.medium->devicePath, "/dev/sdb1");
    EXPECT_FALSE(same.moved);
    EXPECT_TRUE(none.asked.empty()) << "no question when the volume is where it was";

    // The card came back as another device: the first of the same size is offered.
    ScriptedDecisions yes;
    yes.confirmAnswers = {true};
    // /dev/sde1 matches no identity. The first volume of the same size in list order, /dev/sdd1,
    // is offered; /dev/sdc1 has only 2000 sectors. One confirm question is asked.
    auto moved = checkMedium(savedVolume("/dev/sde1", 15523840), volumes, {}, yes);
    EXPECT_EQ(moved.outcome, MediumCheckOutcome::Accepted);
    EXPECT_TRUE(moved.moved);
    EXPECT_EQ(moved.medium->devicePath, "/dev/sdd1");
    ASSERT_EQ(yes.asked.size(), 1u);
    EXPECT_EQ(yes.asked[0],
              "confirm:Original Media connection order on device '/dev/sde1' has been "
              "replaced with media of device '/dev/sdd1' since you saved the selected "
              "recovery Log.\n\nDo you want to continue?");

    // A volume of the same size that holds another file system is passed over, and one that
    // is the only candidate is refused without a question.
    const auto onlySdb = [](const AttachedMedium& m) { return m.devicePath == "/dev/sdb1"; };
    ScriptedDecisions passed;
    passed.confirmAnswers = {true};
    // The filter rejects /dev/sdd1, so the next volume of the same size, /dev/sdb1, is offered
    // instead.
    auto skipped = checkMedium(savedVolume("/dev/sde1", 15523840), volumes, {}, passed, onlySdb);
    EXPECT_EQ(skipped.medium->devicePath, "/dev/sdb1");
    ScriptedDecisions never;
    never.confirmAnswers = {true};
    const auto nothing = [](const AttachedMedium&) { return false; };
    // The filter rejects even the exact identity match, so the result is Different and no question
    // is asked.
    EXPECT_EQ(checkMedium(savedVolume("/dev/sdb1", 15523840), volumes, {}, never, nothing).outcome,
              MediumCheckOutcome::Different);
    EXPECT_TRUE(never.asked.empty()) << "a different medium is never offered";

    ScriptedDecisions no;
    no.confirmAnswers = {false};
    // The single question is answered no, so the result is Declined.
    EXPECT_EQ(checkMedium(savedVolume("/dev/sde1", 15523840), volumes, {}, no).outcome,
              MediumCheckOutcome::Declined);

    ScriptedDecisions unasked;
    // No volume has 15523841 sectors, so the result is Absent without a question.
    EXPECT_EQ(checkMedium(savedVolume("/dev/sdb1", 15523841), volumes, {}, unasked).outcome,
              MediumCheckOutcome::Absent);
    EXPECT_TRUE(unasked.asked.empty());
    // A logical log is never matched against disks, nor the other way round.
    EXPECT_EQ(checkMedium(savedVolume("/dev/sdb1", 15523840), {}, volumes, unasked).outcome,
              MediumCheckOutcome::Absent);
}

// The attached identity has spaces around it, yet it matches the saved "SanDisk Ultra 4C53 | 3"
// exactly, with no question asked.
TEST(LogMedium, DiskFoundByTrimmedIdentityOrByDescription) {
    const std::vector<AttachedMedium> disks = {
        {"Generic Reader 000001|0", "/dev/sdb"},
        {"  SanDisk Ultra 4C53 | 3 ", "/dev/sdd"},
    };
    ScriptedDecisions none;
    auto same = checkMedium(savedDisk("SanDisk Ultra 4C53 | 3", 3), {}, disks, none);
    EXPECT_EQ(same.outcome, MediumCheckOutcome::Accepted);
    EXPECT_EQ(same.medium->devicePath, "/dev/sdd");
    EXPECT_TRUE(none.asked.empty());

    ScriptedDecisions yes;
    yes.confirmAnswers = {true};
    // The identity is split at the last bar into "SanDisk Ultra 4C53" and "1". The trimmed
    // description matches /dev/sdd, while the number differs, so one question is asked.
    auto moved = checkMedium(savedDisk("SanDisk Ultra 4C53|1", 1), {}, disks, yes);
    EXPECT_EQ(moved.outcome, MediumCheckOutcome::Accepted);
    EXPECT_EQ(moved.medium->devicePath, "/dev/sdd");
    ASSERT_EQ(yes.asked.size(), 1u);
    EXPECT_EQ(yes.asked[0],
              "confirm:Original Media connection order on disk 'SanDisk Ultra 4C53' has been "
              "replaced with media of device '/dev/sdd' since you saved the selected recovery "
              "Log.\n\nDo you want to continue?");

    ScriptedDecisions no;
    // No confirm answer is scripted, and the test expects Declined.
    EXPECT_EQ(checkMedium(savedDisk("SanDisk Ultra 4C53|1", 1), {}, disks, no).outcome,
              MediumCheckOutcome::Declined);
    // The description matches no attached disk, so the result is Absent.
    EXPECT_EQ(checkMedium(savedDisk("Kingston DT 99|1", 1), {}, disks, no).outcome,
              MediumCheckOutcome::Absent);
}

// Only the last '|' splits, so "a|b|12" keeps "a|b" as the description. Without a bar, the second
// part is empty.
TEST(LogMedium, IdentitiesSplitAtTheLastBar) {
    EXPECT_EQ(splitIdentity("a|b|12"), std::make_pair(std::string("a|b"), std::string("12")));
    EXPECT_EQ(splitIdentity("plain"), std::make_pair(std::string("plain"), std::string()));
    EXPECT_EQ(volumeIdentity("/media/u/CARD", 77), "/media/u/CARD|77");
}

// Writes files in binary into a TempDir that lives as long as the fixture, and returns their
// paths.
class LogFiles : public ::testing::Test {
  protected:
    std::string write(const std::string& name, const std::string& bytes) {
        auto path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    test::TempDir dir_;
};

// The argument may come wrapped in quotes or end with a stray quote. All three forms give the same
// path, and the search mode is read from the log's header.
TEST_F(LogFiles, StartupCheckOpensTheSearchOfTheSavedMode) {
    const std::string deep =
        write("deep scan.RMX", encodeRecoveryLog(test::sampleLog(kLogModeDeep, "FAT32")));
    for (const std::string& arg : {deep, "\"" + deep + "\"", deep + "\""}) {
        auto c = checkStartupLog(arg);
        EXPECT_EQ(c.outcome, StartupLogOutcome::Open) << arg;
        EXPECT_EQ(c.mode, SearchMode::Deep);
        EXPECT_EQ(c.path, deep);
    }
    const std::string basic =
        write("b.RMX", encodeRecoveryLog(test::sampleLog(kLogModeBasic, "NTFS")));
    EXPECT_EQ(checkStartupLog(basic).mode, SearchMode::Basic);

    // An empty or quotes-only argument means no log. A missing file or a directory is Unreadable.
    EXPECT_EQ(checkStartupLog("").outcome, StartupLogOutcome::None);
    EXPECT_EQ(checkStartupLog("\"\"").outcome, StartupLogOutcome::None);
    EXPECT_EQ(checkStartupLog((dir_ / "missing.RMX").string()).outcome,
              StartupLogOutcome::Unreadable);
    EXPECT_EQ(checkStartupLog(dir_.path().string()).outcome, StartupLogOutcome::Unreadable);
}

// Mode 3, a foreign marker, a 20-byte prefix and an empty file all give Invalid with the
// logtext::kInvalid message.
TEST_F(LogFiles, StartupCheckRefusesForeignMarkersModesAndStubs) {
    RecoveryLog photo = test::sampleLog(kLogModeBasic, "FAT32");
    photo.header.mode = 3;
    RecoveryLog foreign = test::sampleLog(kLogModeBasic, "FAT32");
    foreign.header.marker = "SOMETHING ELSE";
    const std::string whole = encodeRecoveryLog(test::sampleLog(kLogModeBasic, "FAT32"));
    for (const std::string& bytes : {encodeRecoveryLog(photo), encodeRecoveryLog(foreign),
                                     whole.substr(0, 20), std::string()}) {
        auto c = checkStartupLog(write("x.RMX", bytes));
        EXPECT_EQ(c.outcome, StartupLogOutcome::Invalid);
        EXPECT_EQ(c.message, logtext::kInvalid);
    }
}

TEST_F(LogFiles, WritingReplacesTheFileOnlyWhenComplete) {
    const std::string path = (dir_ / "scan.RMX").string();
    ASSERT_TRUE(writeLogFile(path, "first").ok());
    // The length-7 constructor keeps the embedded NUL, and the read back must contain it. This
    // shows the write is binary and replaces the whole file.
    ASSERT_TRUE(writeLogFile(path, std::string("sec\0ond", 7)).ok());
    auto back = readLogFile(path);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(std::string(back->begin(), back->end()), std::string("sec\0ond", 7));
    EXPECT_FALSE(std::filesystem::exists(path + ".partial"));

    // A missing parent directory on write, and a missing file on read, both give NotFound.
    auto missing = writeLogFile((dir_ / "no" / "such" / "x.RMX").string(), "x");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
    EXPECT_EQ(readLogFile((dir_ / "none.RMX").string()).error().kind, ErrorKind::NotFound);
}

// The image, a symlink to it, /dev/null and an existing text file are all refused with
// InvalidArgument. writeLogFile also refuses /dev/null and the link, and the image must still be
// 4096 bytes afterwards.
TEST_F(LogFiles, ALogNeverReplacesTheSourceADeviceOrAnotherFile) {
    const std::string image = write("card.img", std::string(4096, 'I'));
    const std::string older =
        write("old.RMX", encodeRecoveryLog(test::sampleLog(kLogModeBasic, "FAT32")));
    std::filesystem::create_symlink(image, dir_ / "card-link.img");
    // The searched image (by its own path or through a link), a device node, any other file.
    for (const std::string& path : {image, (dir_ / "card-link.img").string(),
                                    std::string("/dev/null"), write("notes.txt", "my notes")}) {
        SCOPED_TRACE(path);
        Status st = checkLogPathIsNotSource(path, image);
        ASSERT_FALSE(st.ok());
        EXPECT_EQ(st.error().kind, ErrorKind::InvalidArgument);
    }
    EXPECT_FALSE(writeLogFile("/dev/null", "log").ok());
    EXPECT_FALSE(writeLogFile((dir_ / "card-link.img").string(), "log").ok());
    EXPECT_EQ(std::filesystem::file_size(image), 4096u);
    // An earlier log and a new name are fine.
    EXPECT_TRUE(checkLogPathIsNotSource(older, image).ok());
    EXPECT_TRUE(checkLogPathIsNotSource((dir_ / "new.RMX").string(), image).ok());
}

}  // namespace
}  // namespace pellorin

#include "log/log_drives.h"

namespace pellorin {
namespace {

// The disk identity is built as "model serial|disk number". The volume's identity and sector count
// come from the inventory, which lets checkMedium find /dev/sdc1 without asking.
TEST(LogDrives, ALogSavedFromTheDriveTreeFindsItsMediumInTheInventory) {
    DriveInventory inv;
    DiskEntry disk;
    disk.diskNumber = 1;
    disk.model = "Generic STORAGE DEVICE";
    disk.serialNumber = "000000000819";
    disk.devicePath = "/dev/sdc";
    inv.disks.push_back(disk);
    VolumeEntry vol;
    vol.devicePath = "/dev/sdc1";
    vol.endSector = 15523840;
    vol.diskNumber = 1;
    inv.volumes.push_back(vol);

    LogLoadOptions opts;
    addInventoryMedia(inv, opts);
    ASSERT_EQ(opts.disks.size(), 1u);
    EXPECT_EQ(opts.disks[0].identity, "Generic STORAGE DEVICE 000000000819|1");
    ASSERT_EQ(opts.volumes.size(), 1u);

    const LogSourceInfo v = logSourceForVolume(vol, "card");
    EXPECT_EQ(v.sourceKind, "Logical");
    LogMedium savedVolume{LogMediumForm::Logical, v.volumeName, v.volumeSectors, 0};
    ScriptedDecisions none;
    auto found = checkMedium(savedVolume, opts.volumes, opts.disks, none);
    EXPECT_EQ(found.outcome, MediumCheckOutcome::Accepted);
    EXPECT_EQ(found.medium->devicePath, "/dev/sdc1");

    // A Part pick is not a whole-disk pick. Its source kind "Part" still maps to Physical in Basic
    // mode.
    const LogSourceInfo d = logSourceForDisk(disk, DriveItemKind::Part, 1, "Partition - 1");
    EXPECT_EQ(d.sourceKind, "Part");
    EXPECT_FALSE(d.wholeDiskPicked);
    EXPECT_EQ(chooseMediumForm(d.wholeDiskPicked, d.sourceKind, kLogModeBasic),
              LogMediumForm::Physical);
    // The same card re-enumerated as disk 2: found by its description after the question.
    inv.disks[0].diskNumber = 2;
    inv.disks[0].devicePath = "/dev/sdd";
    LogLoadOptions later;
    addInventoryMedia(inv, later);
    ScriptedDecisions yes;
    yes.confirmAnswers = {true};
    auto moved = checkMedium({LogMediumForm::Physical, d.diskIdentity, 0, d.diskNumber},
                             later.volumes, later.disks, yes);
    EXPECT_EQ(moved.outcome, MediumCheckOutcome::Accepted);
    EXPECT_EQ(moved.medium->devicePath, "/dev/sdd");
    ASSERT_EQ(yes.asked.size(), 1u);
    EXPECT_NE(yes.asked[0].find("has been replaced with media of device '/dev/sdd'"),
              std::string::npos);
    EXPECT_EQ(yes.asked[0].find("number"), std::string::npos) << "Linux names disks by device";
}

}  // namespace
}  // namespace pellorin
