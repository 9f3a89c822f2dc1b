// SPDX-License-Identifier: GPL-3.0-or-later
// The save decisions and the save engine: collisions, long paths, a full destination, the
// destination check and the names made safe; the basic command end to end.

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "fs/fat_directory.h"
#include "save/listing.h"
#include "save/save_decisions.h"
#include "save/save_selection.h"
#include "support/basic_search_fixture.h"
#include "support/output_names.h"

namespace pellorin {
namespace {

namespace fs = std::filesystem;

// Writes a single "x" so the path exists as a regular file.
void touch(const fs::path& p) {
    std::ofstream(p) << "x";
}

TEST(SaveDecisions, RenameRuleSkipsNamesThatExist) {
    test::TempDir d;
    touch(d / "IMG.JPG");
    // renamedPath inserts _dd_N before the last extension, taking the lowest N not present:
    // IMG.JPG becomes IMG_dd_0.JPG, then IMG_dd_1.JPG once _dd_0 exists.
    EXPECT_EQ(renamedPath((d / "IMG.JPG").string()), (d / "IMG_dd_0.JPG").string());
    touch(d / "IMG_dd_0.JPG");
    EXPECT_EQ(renamedPath((d / "IMG.JPG").string()), (d / "IMG_dd_1.JPG").string());
    EXPECT_EQ(renamedPath((d / "README").string()), (d / "README_dd_0").string());
    // With no extension the suffix is appended; with two, only the last is kept after it (a.tar.gz
    // becomes a.tar_dd_0.gz).
    EXPECT_EQ(renamedPath((d / "a.tar.gz").string()), (d / "a.tar_dd_0.gz").string());
}

TEST(SaveDecisions, CollisionAnswersAndTheirForAllForms) {
    test::TempDir d;
    const std::string path = (d / "A.JPG").string();
    test::ScriptedDecisions ask;
    SaveDecisionState state;
    bool stop = false;
    // No file there: no question.
    EXPECT_EQ(ResolveCollision(path, state, ask, stop), path);
    EXPECT_TRUE(ask.asked.empty());
    touch(path);

    // Three scripted answers are used in order: Skip gives an empty string, meaning do not save;
    // Overwrite gives the same path; Rename for all gives the renamed path.
    ask.collisionAnswers = {{CollisionChoice::Skip, false},
                            {CollisionChoice::Overwrite, false},
                            {CollisionChoice::Rename, true}};
    EXPECT_EQ(ResolveCollision(path, state, ask, stop), "");
    EXPECT_EQ(ResolveCollision(path, state, ask, stop), path);
    EXPECT_EQ(ResolveCollision(path, state, ask, stop), (d / "A_dd_0.JPG").string());
    // The answer marked for all is kept in state.collisionAnswer, so the next call uses it without
    // asking.
    EXPECT_EQ(state.collisionAnswer, 5);
    // Rename for all: no more questions.
    EXPECT_EQ(ResolveCollision(path, state, ask, stop), (d / "A_dd_0.JPG").string());
    EXPECT_EQ(ask.asked.size(), 3u);

    // Skip for all, then a new job asks again.
    ask.collisionAnswers = {{CollisionChoice::Skip, true}};
    // resetForNewJob forgets the remembered answer, so the next collision asks again.
    state.resetForNewJob();
    EXPECT_EQ(ResolveCollision(path, state, ask, stop), "");
    // The Skip for all from the call before applies, and the question count stays at 4.
    EXPECT_EQ(ResolveCollision(path, state, ask, stop), "");
    EXPECT_EQ(ask.asked.size(), 4u);
    state.resetForNewJob();
    ask.collisionAnswers = {{CollisionChoice::Cancel, false}};
    // Cancel gives an empty path like Skip, but also sets stop so the caller ends the job.
    EXPECT_EQ(ResolveCollision(path, state, ask, stop), "");
    EXPECT_TRUE(stop);
    EXPECT_EQ(ask.asked.size(), 5u);
}

TEST(SaveDecisions, LongPathOutcomes) {
    test::ScriptedDecisions ask;
    SaveDecisionState state;
    state.destination = "/dest";
    // Ignore applies once; MoveToMiscellaneous is then remembered for all.
    ask.longPathAnswers = {{LongPathChoice::Ignore, false, {}},
                           {LongPathChoice::MoveToMiscellaneous, true, {}}};
    EXPECT_TRUE(DecideLongPath("/dest/a/b", state, ask).ignore);
    LongPathOutcome o = DecideLongPath("/dest/a/very/deep/FOLDER", state, ask);
    EXPECT_FALSE(o.ignore);
    // Only the last folder name is kept, placed under the destination's PXT_Miscellaneous folder.
    EXPECT_EQ(o.placedFolder, "/dest/PXT_Miscellaneous/FOLDER");
    // For all: the same base without a question.
    o = DecideLongPath("/dest/x/OTHER/", state, ask);
    EXPECT_EQ(o.placedFolder, "/dest/PXT_Miscellaneous/OTHER");
    EXPECT_EQ(ask.asked.size(), 2u);

    // After the reset, one Ignore for all covers both calls: one more question, three in all.
    state.resetForNewJob();
    ask.longPathAnswers = {{LongPathChoice::Ignore, true, {}}};
    EXPECT_TRUE(DecideLongPath("/dest/a", state, ask).ignore);
    EXPECT_TRUE(DecideLongPath("/dest/b", state, ask).ignore);
    EXPECT_EQ(ask.asked.size(), 3u);
}

TEST(SaveDecisions, DestinationCheck) {
    test::TempDir d;
    // Missing folders, parents included, are created.
    EXPECT_TRUE(ChooseDestination((d / "new" / "folder").string()).ok());
    EXPECT_TRUE(fs::is_directory(d / "new" / "folder"));
    // A probe folder left behind does not block, and is gone afterwards.
    fs::create_directory(d / "new" / "ddsave");
    EXPECT_TRUE(ChooseDestination((d / "new").string()).ok());
    EXPECT_FALSE(fs::exists(d / "new" / "ddsave"));
    touch(d / "file");
    Status st = ChooseDestination((d / "file").string());
    ASSERT_FALSE(st.ok());
    // A regular file as destination is refused with the kInvalidDestination text in the message.
    EXPECT_NE(st.error().message.find(kInvalidDestination), std::string::npos);
    // A destination of only blanks is refused.
    EXPECT_FALSE(ChooseDestination("  ").ok());
}

TEST(SaveNames, HostileAndOverlongNames) {
    // An empty name becomes "_", and "." or ".." get a "_" in front so they cannot name the
    // current or parent folder.
    EXPECT_EQ(safeOutputName(""), "_");
    EXPECT_EQ(safeOutputName("."), "_.");
    EXPECT_EQ(safeOutputName(".."), "_..");
    // Slashes become "_", so a name can never hold a path.
    EXPECT_EQ(safeOutputName("../../etc/passwd"), ".._.._etc_passwd");
    // A NUL byte becomes "_", so the name cannot end early in a C string.
    EXPECT_EQ(safeOutputName(std::string("a\0b", 3)), "a_b");
    // Valid UTF-8 passes through unchanged.
    EXPECT_EQ(safeOutputName("Urlaub \xC3\xA9t\xC3\xA9.jpg"), "Urlaub \xC3\xA9t\xC3\xA9.jpg");
    const std::string longName = std::string(300, 'x') + ".jpg";
    // When the name is too long, the fallback name given as second argument is used.
    EXPECT_EQ(safeOutputName(longName, "XXXXXX~1.JPG"), "XXXXXX~1.JPG");
    std::string accented;
    for (int i = 0; i < 200; ++i) accented += "\xC3\xA9";
    // 200 two-byte characters plus ".jpg" make 404 bytes; the checks below require the result to
    // fit kMaxNameBytes, keep the extension and split no character.
    const std::string cut = safeOutputName(accented + ".jpg");
    EXPECT_LE(cut.size(), kMaxNameBytes);
    EXPECT_EQ(cut.substr(cut.size() - 4), ".jpg");
    EXPECT_EQ(cut.size() % 2, 0u);  // no half character
}

TEST(SaveEngine, RenameForAllTwiceInARow) {
    const fs::path dir = test::imageDir("sample_card", {"fat32"});
    test::SearchedImage img;
    img.search(test::readFileBytes(dir / "image.img"), "FAT32", 2048);
    test::TempDir out;
    // The first save fills the folder, so each later save collides on every file.
    img.save(out.path().string(), {"DCIM/100CAMRA"});
    img.decisions.collisionAnswers = {{CollisionChoice::Rename, true},
                                      {CollisionChoice::Rename, true}};
    const SaveCounters second = img.save(out.path().string(), {"DCIM/100CAMRA"});
    const SaveCounters third = img.save(out.path().string(), {"DCIM/100CAMRA"});
    EXPECT_EQ(second.filesSaved, 18u);
    EXPECT_EQ(third.filesSaved, 18u);
    // One question per save job; the copies carry _dd_0, then _dd_1.
    EXPECT_EQ(img.decisions.asked.size(), 2u);
    const fs::path folder = out.path() / "DCIM" / "100CAMRA";
    const auto original = test::readFileBytes(dir / "expected/DCIM/100CAMRA/IMG_0001.JPG");
    EXPECT_EQ(test::readFileBytes(folder / "IMG_0001_dd_0.JPG"), original);
    EXPECT_EQ(test::readFileBytes(folder / "IMG_0001_dd_1.JPG"), original);
    // The deleted photo is renamed too: _dd_0 on the second save, _dd_1 on the third.
    EXPECT_EQ(test::readFileBytes(folder / "_MG_0003_dd_1.JPG"),
              test::readFileBytes(dir / "expected/DCIM/100CAMRA/IMG_0003.JPG"));
}

TEST(SaveEngine, UnreadableSectorsBecomeZerosAndAreReported) {
    const fs::path dir = test::imageDir("sample_card", {"fat32"});
    test::SearchedImage img;
    img.search(test::readFileBytes(dir / "image.img"), "FAT32", 2048);
    // A reader is opened only to find where IMG_0002.JPG starts on the medium.
    SectorReader reader = std::move(img.session->openSelected().value());
    ListContext ctx{*img.session, reader};
    std::uint64_t firstByte = 0;
    for (const ListRow& r : listFiles(ctx, img.session->tree.findByPath("DCIM/100CAMRA")))
        if (r.name == "IMG_0002.JPG") firstByte = fatFileLayout(ctx, r)->extents.at(0).sector * 512;
    ASSERT_NE(firstByte, 0u);
    // The photo's fourth sector, index 3, is made unreadable.
    img.opener->faults->addBad(firstByte / 512 + 3);
    test::TempDir out;
    const SaveCounters c = img.save(out.path().string(), {"DCIM/100CAMRA"});
    EXPECT_EQ(c.filesSaved, 18u);
    auto expected = test::readFileBytes(dir / "expected/DCIM/100CAMRA/IMG_0002.JPG");
    // Only the bad sector is zeros, not the 8 KiB block the fixture reads it in.
    std::fill_n(expected.begin() + 3 * 512, 512, 0);
    EXPECT_EQ(test::readFileBytes(out.path() / "DCIM/100CAMRA/IMG_0002.JPG"), expected);
    ASSERT_EQ(c.damagedFiles.size(), 1u);
    EXPECT_NE(c.damagedFiles[0].find("IMG_0002.JPG"), std::string::npos);
    // The medium's unreadable map records exactly that one sector.
    EXPECT_EQ(img.session->medium.unreadable.sectorCount(), 1u);
}

TEST(SaveEngine, LongDestinationPathMovesToAnotherFolder) {
    const fs::path dir = test::imageDir("sample_card", {"fat32"});
    test::SearchedImage img;
    img.search(test::readFileBytes(dir / "image.img"), "FAT32", 2048);
    test::TempDir out, other;
    // Nearly 4096 bytes of folders: "DCIM/100CAMRA/IMG_0001.JPG" no longer fits below it.
    fs::path deep = out.path();
    // Each pass adds a separator and at most 200 'd's, never more than 4070 minus the current
    // length, so the loop ends with the path between 4060 and 4071 bytes.
    while (deep.string().size() < 4060)
        deep /= std::string(std::min<std::size_t>(200, 4070 - deep.string().size()), 'd');
    fs::create_directories(deep);
    // BrowseAnotherPath for all sends every folder that does not fit to other.
    img.decisions.longPathAnswers = {
        {LongPathChoice::BrowseAnotherPath, true, other.path().string()}};
    const SaveCounters c = img.save(deep.string(), {"DCIM/100CAMRA"});
    EXPECT_EQ(img.decisions.asked.size(), 1u);
    EXPECT_EQ(c.filesSaved, 18u);
    // The moved folder lands as other/100CAMRA, without its DCIM parent.
    EXPECT_EQ(test::readFileBytes(other / "100CAMRA" / "IMG_0002.JPG"),
              test::readFileBytes(dir / "expected/DCIM/100CAMRA/IMG_0002.JPG"));
}

TEST(SaveEngine, FullDestinationStopsAfterTheFirstFailedFile) {
    test::TempDir mnt;
    // A 128 KiB file system: the photos do not fit.
    if (::mount("tmpfs", mnt.path().c_str(), "tmpfs", 0, "size=128k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
    // The destructor unmounts on every way out of the test, so a failed check never leaves the
    // tmpfs mounted.
    struct Unmount {
        std::string p;
        ~Unmount() { ::umount(p.c_str()); }
    } unmount{mnt.path().string()};
    test::SearchedImage img;
    img.search(test::loadImage("sample_card", {"fat32"}), "FAT32", 2048);
    bool full = false;
    // The third argument receives whether the save found the destination full.
    const SaveCounters c = img.save(mnt.path().string(), {"DCIM/100CAMRA"}, &full);
    EXPECT_TRUE(full);
    EXPECT_LT(c.filesSaved, 18u);
    EXPECT_GT(c.filesSaved, 0u);
    EXPECT_EQ(c.invalid, 1u);  // the file that hit the limit, then the save stopped
    EXPECT_NE(std::find(img.reporter.notices.begin(), img.reporter.notices.end(),
                        std::string(kDestinationFull)),
              img.reporter.notices.end());
    // No half-written photo is left behind.
    std::size_t files = 0;
    // Every file left must match its reference and their count must equal filesSaved, so the file
    // that hit the limit is gone.
    for (const auto& e : fs::recursive_directory_iterator(mnt.path()))
        if (e.is_regular_file()) {
            ++files;
            const auto name = e.path().filename().string();
            EXPECT_EQ(test::readFileBytes(e.path()),
                      test::readFileBytes(test::imageDir("sample_card", {"fat32"}) /
                                          "expected/DCIM/100CAMRA" /
                                          (name[0] == '_' ? "I" + name.substr(1) : name)));
        }
    EXPECT_EQ(files, c.filesSaved);
}

// The row and layout of one photo of the sample card's DCIM/100CAMRA.
struct PhotoOnCard {
    // The photo as the listing shows it, including its size and entry sector.
    ListRow row;
    // Where the photo's data lies on the medium, as extents.
    FileLayout layout;
};
// Opens a reader, lists 100CAMRA and returns the first row with that name plus its layout; if none
// is listed it records a failure and returns an empty PhotoOnCard.
PhotoOnCard findPhoto(test::SearchedImage& img, const std::string& name) {
    SectorReader reader = std::move(img.session->openSelected().value());
    ListContext ctx{*img.session, reader};
    for (const ListRow& r : listFiles(ctx, img.session->tree.findByPath("DCIM/100CAMRA")))
        if (r.name == name) return {r, fatFileLayout(ctx, r).value()};
    ADD_FAILURE() << name << " is not listed";
    return {};
}

TEST(SaveEngine, FilesCutByTheEndOfTheMediumAreNotSavedWhole) {
    const fs::path dir = test::imageDir("sample_card", {"fat32"});
    test::SearchedImage img;
    img.search(test::readFileBytes(dir / "image.img"), "FAT32", 2048);
    const PhotoOnCard photo = findPhoto(img, "IMG_0017.JPG");
    ASSERT_FALSE(photo.layout.extents.empty());
    // The image ends 4 sectors into the photo, as a truncated copy of the card would.
    const std::uint64_t cut = photo.layout.extents[0].sector + 4;
    // Truncating the bytes to cut × 512 makes the medium end at sector cut.
    img.bytes().resize(cut * 512);
    test::TempDir out;
    const SaveCounters c = img.save(out.path().string(), {"DCIM/100CAMRA"});
    // It, and the deleted photos written after it, lie past the end.
    ASSERT_GE(c.notWholeFiles.size(), 1u);
    EXPECT_EQ(c.notWhole, c.notWholeFiles.size());
    // Four sectors of 512 bytes make the 2048 bytes saved of IMG_0017.JPG.
    EXPECT_NE(c.notWholeFiles[0].find("IMG_0017.JPG: saved 2048 of " +
                                      std::to_string(photo.row.size) + " bytes"),
              std::string::npos)
        << c.notWholeFiles[0];
    // Every later file lies wholly past the end, so none of it is saved.
    for (std::size_t i = 1; i < c.notWholeFiles.size(); ++i)
        EXPECT_NE(c.notWholeFiles[i].find(": saved 0 of"), std::string::npos);
    // What the medium holds is kept, and nothing past its end is made up.
    const auto expected = test::readFileBytes(dir / "expected/DCIM/100CAMRA/IMG_0017.JPG");
    const auto saved = test::readFileBytes(out.path() / "DCIM/100CAMRA/IMG_0017.JPG");
    ASSERT_EQ(saved.size(), 2048u);
    // The 2048 saved bytes must equal the start of the reference photo.
    EXPECT_TRUE(std::equal(saved.begin(), saved.end(), expected.begin()));
    // The summary never calls such a save a success.
    SaveSummary summary;
    summary.counters = c;
    EXPECT_FALSE(summary.complete());
    EXPECT_EQ(saveOutcomeLine(summary), kSaveIncomplete);
    EXPECT_EQ(saveOutcomeLine(summary, true), kSaveIncompleteBelow);  // lines shown after it
    const auto lines = saveSummaryLines(summary);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Could not be saved whole : " + std::to_string(c.notWhole)),
              lines.end());

    // The listing marks it before any save, and says once that the medium is short.
    {
        SectorReader reader = std::move(img.session->openSelected().value());
        ListContext ctx{*img.session, reader};
        for (const ListRow& r : listFiles(ctx, img.session->tree.findByPath("DCIM/100CAMRA")))
            if (r.name == "IMG_0017.JPG" || r.name == "IMG_0001.JPG")
                EXPECT_EQ(r.pastMediumEnd, r.name == "IMG_0017.JPG") << r.name;
        EXPECT_NE(mediumShorterNote(ctx).find("The medium ends at sector " + std::to_string(cut)),
                  std::string::npos);
    }
    // The command line says the same of the truncated image and fails.
    test::TempDir files;
    const fs::path cutImage = files / "cut.img";
    // The truncated bytes are written out as an image file for the command line.
    std::ofstream(cutImage, std::ios::binary)
        .write(reinterpret_cast<const char*>(img.bytes().data()),
               static_cast<std::streamsize>(img.bytes().size()));
    const auto run = test::runCli({"basic", cutImage.string(), "--out", (files / "out").string()});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.out.find("Could not be saved whole : 1"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("IMG_0017.JPG: saved 2048 of"), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find(kSavedSuccessfully), std::string::npos) << run.err;
    const auto list = test::runCli({"basic", cutImage.string(), "--list"});
    EXPECT_NE(list.out.find("IMG_0017.JPG"), std::string::npos);
    EXPECT_NE(list.out.find("[past the end of the medium]"), std::string::npos) << list.out;
    EXPECT_NE(list.err.find("The medium ends at sector"), std::string::npos) << list.err;
}

TEST(SaveEngine, LiveFileLargerThanItsChainIsSavedAlongTheChainOnly) {
    const fs::path dir = test::imageDir("sample_card", {"fat32"});
    test::SearchedImage img;
    img.search(test::readFileBytes(dir / "image.img"), "FAT32", 2048);
    const PhotoOnCard photo = findPhoto(img, "IMG_0002.JPG");
    // Its entry claims 60 MiB; the FAT still ends its chain where the photo ends.
    auto& bytes = img.bytes();
    // entrySector × 512 is the byte offset of the directory sector; its 16 entries of 32 bytes are
    // searched for the 11-byte short name "IMG_0002JPG".
    const std::size_t sector = static_cast<std::size_t>(photo.row.entrySector) * 512;
    std::size_t entry = 0;
    for (std::size_t off = 0; off < 512; off += 32)
        if (std::equal(bytes.begin() + sector + off, bytes.begin() + sector + off + 11,
                       "IMG_0002JPG"))
            entry = sector + off;
    ASSERT_NE(entry, 0u);
    const std::uint32_t claimed = 60u << 20;
    // The entry's 4-byte size at offset 28 is written little-endian: 60 << 20 = 62914560 bytes.
    for (int i = 0; i < 4; ++i)
        bytes[entry + 28 + i] = static_cast<std::uint8_t>(claimed >> (8 * i));
    test::TempDir out;
    const SaveCounters c = img.save(out.path().string(), {"DCIM/100CAMRA"});
    EXPECT_EQ(c.notWhole, 1u);
    const auto expected = test::readFileBytes(dir / "expected/DCIM/100CAMRA/IMG_0002.JPG");
    const auto saved = test::readFileBytes(out.path() / "DCIM/100CAMRA/IMG_0002.JPG");
    // The chain's clusters: the photo and the slack of its last cluster, not 60 MiB of the
    // files that follow it.
    const std::uint64_t clusterBytes = std::uint64_t{img.session->fsParams.spc} * 512;
    // The saved size is the photo rounded up to whole clusters of spc × 512 bytes: with 4096-byte
    // clusters, a 10000-byte photo gives 12288.
    EXPECT_EQ(saved.size(), (expected.size() + clusterBytes - 1) / clusterBytes * clusterBytes);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), saved.begin()));
    EXPECT_EQ(c.filesSaved, 18u);
}

TEST(SaveEngine, SaveThatWritesNothingIsNeverComplete) {
    SaveSummary summary;
    // Three files selected and none saved: not complete.
    summary.counters.selectedFiles = 3;
    EXPECT_FALSE(summary.complete());
    EXPECT_NE(saveOutcomeLine(summary), kSavedSuccessfully);
    summary.counters.filesSaved = 3;
    EXPECT_TRUE(summary.complete());
    // mediumGone makes it incomplete even with every file saved.
    summary.counters.mediumGone = true;
    EXPECT_FALSE(summary.complete());
    // Left out by the user's own answer (Skip) is not a failure.
    SaveSummary skipped;
    // A file skipped by the user's answer is counted as invalid too, yet the save stays complete.
    skipped.counters.selectedFiles = 1;
    skipped.counters.skipped = 1;
    skipped.counters.invalid = 1;
    EXPECT_TRUE(skipped.complete());
}

// The count that comes before a save is told folder by folder and once when done; a Stop
// during it ends the save before anything is made below the destination.
TEST(SaveEngine, StopWhileCountingWritesNothing) {
    const fs::path dir = test::imageDir("sample_card", {"fat32"});
    test::SearchedImage img;
    img.search(test::readFileBytes(dir / "image.img"), "FAT32", 2048);
    // Records the running folder total at each counting call and counts the counted calls; with
    // stopAt set, it requests a stop at the first folder.
    struct CountWatcher : SaveWatcher {
        std::stop_source* stopAt = nullptr;  // set: Stop at the first folder counted
        std::vector<std::uint64_t> folders;
        int done = 0;
        std::uint64_t doneFiles = 0;
        void counting(const SaveCounters& c) override {
            folders.push_back(c.selectedFolders);
            if (stopAt) stopAt->request_stop();
        }
        void counted(const SaveCounters& c) override {
            ++done;
            doneFiles = c.selectedFiles;
        }
    };

    test::TempDir out;
    std::stop_source stop;
    CountWatcher stopping;
    stopping.stopAt = &stop;
    SaveRequest request;
    request.destination = out.path().string();
    request.watcher = &stopping;
    JobContext job = img.session->makeJob(img.reporter, img.decisions, stop);
    // The stop comes during the count, so there is one counting call, no counted call and nothing
    // made below the destination.
    auto stopped = saveSelection(*img.session, request, job);
    ASSERT_TRUE(stopped.ok()) << stopped.error().message;
    EXPECT_TRUE(stopped->stoppedWhileCounting);
    EXPECT_TRUE(stopped->stopped);
    EXPECT_FALSE(stopped->complete());
    EXPECT_EQ(stopped->counters.filesSaved, 0u);
    EXPECT_EQ(stopped->counters.foldersMade, 0u);
    EXPECT_EQ(stopping.folders.size(), 1u);
    EXPECT_EQ(stopping.done, 0);
    EXPECT_TRUE(fs::is_empty(out.path()));

    // Not stopped: the totals grow folder by folder and the save follows the count.
    CountWatcher watching;
    // A fresh stop_source is needed: once a stop is requested on one it stays requested.
    std::stop_source go;
    request.watcher = &watching;
    JobContext again = img.session->makeJob(img.reporter, img.decisions, go);
    auto saved = saveSelection(*img.session, request, again);
    ASSERT_TRUE(saved.ok()) << saved.error().message;
    EXPECT_FALSE(saved->stoppedWhileCounting);
    EXPECT_GT(watching.folders.size(), 1u);
    // Sorted means the running folder totals never go down.
    EXPECT_TRUE(std::is_sorted(watching.folders.begin(), watching.folders.end()));
    EXPECT_EQ(watching.done, 1);
    EXPECT_EQ(watching.doneFiles, saved->counters.selectedFiles);
    EXPECT_GE(saved->counters.filesSaved, 18u);
}

TEST(BasicCommand, ListsAndSavesTheCard) {
    const fs::path dir = test::imageDir("sample_card", {"fat16"});
    const std::string img = (dir / "image.img").string();
    // --list prints the tree without saving.
    auto list = test::runCli({"basic", img, "--list"});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_NE(list.out.find("Root/DCIM/100CAMRA/"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("_MG_0003.JPG"), std::string::npos);
    EXPECT_NE(list.out.find("README.TXT"), std::string::npos);

    test::TempDir out;
    // --json output must report all 24 files, and expectSavedByteExact compares the saved tree
    // with the references.
    auto save = test::runCli({"basic", img, "--out", out.path().string(), "--json"});
    EXPECT_EQ(save.exitCode, 0) << save.err;
    EXPECT_NE(save.out.find("\"filesSaved\": 24"), std::string::npos) << save.out;
    test::expectSavedByteExact(dir, out.path());

    test::TempDir some;
    // Only the named folder and file are saved; --collisions skip answers any collision without
    // asking.
    auto only = test::runCli({"basic", img, "--partition", "1", "--out", some.path().string(),
                              "--only", "DCIM/_01CAMRA", "README.TXT", "--collisions", "skip"});
    EXPECT_EQ(only.exitCode, 0) << only.err;
    EXPECT_TRUE(fs::exists(some.path() / "DCIM/_01CAMRA/_SC_0001.JPG"));
    EXPECT_TRUE(fs::exists(some.path() / "README.TXT"));
    EXPECT_FALSE(fs::exists(some.path() / "DCIM/100CAMRA"));

    // Partition 3 does not exist: exit code 1.
    EXPECT_EQ(test::runCli({"basic", img, "--partition", "3"}).exitCode, 1);
    // --only without --out exits with 2, unlike the failures that exit 1.
    EXPECT_EQ(test::runCli({"basic", img, "--only", "x"}).exitCode, 2);
    // An --only naming nothing on the card fails with 1.
    EXPECT_EQ(
        test::runCli({"basic", img, "--out", some.path().string(), "--only", "NOPE"}).exitCode, 1);
    // A text file, not an image, fails with a message listing the file systems searched for.
    auto junk = test::runCli({"basic", (dir / "manifest.txt").string()});
    EXPECT_EQ(junk.exitCode, 1);
    EXPECT_NE(junk.err.find("no FAT12, FAT16, FAT32, exFAT or NTFS partition"), std::string::npos)
        << junk.err;
}

}  // namespace
}  // namespace pellorin
