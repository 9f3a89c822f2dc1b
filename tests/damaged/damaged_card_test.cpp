// SPDX-License-Identifier: GPL-3.0-or-later
// A failing camera card: six photos with 16 unreadable sectors inside one of them, a card with
// one bad sector in every thousand, a card pulled during the scan. Every search brings back
// what can be read, zero-fills only what cannot, and names the damaged files.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "carve/carve_search.h"
#include "fs/fat_directory.h"
#include "platform/output_file.h"
#include "results/result_list.h"
#include "save/listing.h"
#include "session/deep_search.h"
#include "support/basic_search_fixture.h"
#include "support/test_images.h"

namespace pellorin {
namespace {

namespace fs = std::filesystem;

// Tests recovery from a six-photo FAT32 card image under read faults injected through a memory
// opener: a run of bad sectors inside IMG_0003.JPG, one bad sector in every thousand, and a card
// that vanishes after a number of reads. The SixPhotos fixture loads the image and the expected
// photos, then searches the intact card once to find where IMG_0003.JPG starts. It places the bad
// run 20 sectors into that photo. Each test runs one search (basic, photo, command line or deep)
// on the damaged card and compares what comes back with the expected photos, the third one
// zero-filled over the bad run.
constexpr std::uint64_t kPartitionStart = 2048;
// Sectors in the injected bad run; damagedPhoto zeroes kBadRun * 512 = 8192 bytes, and the
// command-line test expects exactly this count of unreadable sectors in one range.
constexpr std::uint64_t kBadRun = 16;

class SixPhotos : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = test::imageDir("six_photos");
        // An ASSERT in SetUp ends the test here, so no test body runs against an empty path.
        ASSERT_FALSE(dir_.empty());
        image_ = test::readFileBytes(dir_ / "image.img");
        for (int i = 1; i <= 6; ++i) {
            char name[16];
            // Builds IMG_0001.JPG to IMG_0006.JPG, the keys of photos_ and the names compared in
            // expectSixPhotos.
            std::snprintf(name, sizeof name, "IMG_%04d.JPG", i);
            photos_[name] = test::readFileBytes(dir_ / "expected/DCIM/100CAMRA" / name);
        }
        // Where IMG_0003.JPG lies, from a search of the intact card.
        test::SearchedImage clean;
        // The intact card is searched with no faults added, so the photo's position does not
        // depend on what the damaged reads return.
        clean.search(image_, "FAT32", kPartitionStart);
        SectorReader reader = std::move(clean.session->openSelected().value());
        ListContext ctx{*clean.session, reader};
        for (const ListRow& r : listFiles(ctx, clean.session->tree.findByPath("DCIM/100CAMRA")))
            if (r.name == "IMG_0003.JPG") photoStart_ = fatFileLayout(ctx, r)->extents.at(0).sector;
        // photoStart_ stays 0 if IMG_0003.JPG was not listed in DCIM/100CAMRA, and the fixture
        // stops there.
        ASSERT_NE(photoStart_, 0u);
        // The run starts 20 sectors into the photo, matching the byte offset 20 * 512 = 10240 used
        // by damagedPhoto; if the photo began at sector 10000, sectors 10020 to 10035 would be
        // bad.
        badFirst_ = photoStart_ + 20;
    }
    // The photo as a failing card gives it back: the unreadable sectors as zeros.
    std::vector<std::uint8_t> damagedPhoto() const {
        // auto deduces a value type, so this copies the stored photo and photos_ keeps the intact
        // bytes.
        auto v = photos_.at("IMG_0003.JPG");
        std::fill_n(v.begin() + 20 * 512, kBadRun * 512, 0);
        return v;
    }
    // Each expected photo must match at least one file in got. With prefixOnly, a file passes if
    // it is at least as long as the photo and starts with its bytes; otherwise the bytes must be
    // equal.
    void expectSixPhotos(const std::map<std::string, std::vector<std::uint8_t>>& got,
                         bool prefixOnly) const {
        for (const auto& [name, original] : photos_) {
            const auto want = name == "IMG_0003.JPG" ? damagedPhoto() : original;
            bool found = false;
            for (const auto& [path, bytes] : got)
                if (prefixOnly ? bytes.size() >= want.size() &&
                                     std::equal(want.begin(), want.end(), bytes.begin())
                               : bytes == want)
                    found = true;
            EXPECT_TRUE(found) << name << " not brought back intact";
        }
    }
    // Keys are full path strings, so files with the same name in different folders are all kept.
    static std::map<std::string, std::vector<std::uint8_t>> filesUnder(const fs::path& root) {
        std::map<std::string, std::vector<std::uint8_t>> out;
        for (const auto& e : fs::recursive_directory_iterator(root))
            if (e.is_regular_file()) out[e.path().string()] = test::readFileBytes(e.path());
        return out;
    }

    fs::path dir_;
    std::vector<std::uint8_t> image_;
    std::map<std::string, std::vector<std::uint8_t>> photos_;
    std::uint64_t photoStart_ = 0;
    std::uint64_t badFirst_ = 0;
};

TEST_F(SixPhotos, BasicSearchBringsBackAllSixWithOnlyTheBadSectorsZeroed) {
    test::SearchedImage img;
    img.opener->add(test::kMemoryImage, image_);
    // The bad run is added to the opener's faults before rerun, so this search reads the damaged
    // card.
    img.opener->faults->addBad(badFirst_, kBadRun);
    img.rerun("FAT32", kPartitionStart);
    EXPECT_FALSE(img.outcome.stopped);
    EXPECT_FALSE(img.outcome.mediumGone);
    test::TempDir out;
    const SaveCounters c = img.save(out.path().string());
    EXPECT_EQ(c.filesSaved, 6u);
    expectSixPhotos(filesUnder(out.path()), false);
    // Exactly one saved file is reported as damaged, and its entry names the photo holding the bad
    // run.
    ASSERT_EQ(c.damagedFiles.size(), 1u);
    EXPECT_NE(c.damagedFiles[0].find("IMG_0003.JPG"), std::string::npos);
    // The session records the injected run as one span and no neighbouring sector, so only those
    // 16 sectors were lost.
    EXPECT_EQ(img.session->medium.unreadable.ranges(),
              (std::vector<SectorSpan>{{badFirst_, kBadRun}}));
    // A bad sector does not prompt the user, unlike a medium that has gone.
    EXPECT_TRUE(img.decisions.asked.empty());
}

TEST_F(SixPhotos, PhotoSearchBringsBackAllSixAndNamesTheDamagedOne) {
    auto opener = std::make_shared<test::MemoryOpener>();
    opener->add("card", image_);
    opener->faults->addBad(badFirst_, kBadRun);
    test::TempDir out;
    PosixOutputFactory output;
    test::ScriptedDecisions decisions;
    test::RecordingReporter reporter;
    JobContext job(reporter, decisions);
    MediumState medium;
    CarveRequest request;
    request.drivePath = "card";
    // The range is in sectors and covers the whole image: from 0 to its byte size divided by 512.
    request.range = {0, image_.size() / 512};
    request.destination = out.path().string();
    request.thorough = false;
    request.medium = &medium;
    // Only this one JPEG signature is searched for; its parsed set is passed as both signature
    // arguments of runPhotoSearch.
    const auto jpeg = parseSignatureText(
        "Extension: .jpg\nMaxSize: 4194304\nSignature: FFD8FFE0\nOffset: 1\nReserved: 0\n"
        "Description: JPEG\n",
        "test.dll");
    auto outcome = runPhotoSearch(job, *opener, output, request, jpeg.set, jpeg.set);
    ASSERT_TRUE(outcome.ok()) << outcome.error().message;
    EXPECT_FALSE(outcome->stopped);
    EXPECT_EQ(outcome->generalFound, 6u);
    expectSixPhotos(filesUnder(out.path()), true);
    ASSERT_EQ(outcome->damagedFiles.size(), 1u);
    // The damaged entry is a path to a saved file, and that file must start with the photo
    // zero-filled over the bad run.
    const auto damaged = test::readFileBytes(outcome->damagedFiles[0]);
    const auto want = damagedPhoto();
    EXPECT_TRUE(damaged.size() >= want.size() &&
                std::equal(want.begin(), want.end(), damaged.begin()));
    EXPECT_TRUE(decisions.asked.empty());
}

// The same card through the command line, the bad sectors given by a ddrescue map beside it.
TEST_F(SixPhotos, CommandsHonourTheMapfileAndNameTheDamagedFile) {
    test::TempDir work;
    const fs::path card = work / "card.img";
    // The card is copied into the work directory so the mapfile written beside it is found as
    // card.img.map.
    fs::copy_file(dir_ / "image.img", card);
    {
        std::ofstream map(card.string() + ".map");
        // Writes a status line and three areas as hex byte offsets: good up to the bad run, the
        // run itself marked '-', and good from its end to the image end. std::hex stays set on the
        // stream, so every later number is also hex. If badFirst_ were 10020, the '-' area would
        // be 0x4E4800 with size 0x2000.
        map << "# Mapfile. Created by GNU ddrescue version 1.27\n0x0 +\n"
            << "0x0 0x" << std::hex << badFirst_ * 512 << " +\n"
            << "0x" << badFirst_ * 512 << " 0x" << kBadRun * 512 << " -\n"
            << "0x" << (badFirst_ + kBadRun) * 512 << " 0x"
            << image_.size() - (badFirst_ + kBadRun) * 512 << " +\n";
    }
    auto photo =
        test::runCli({"photo", card.string(), "--out", (work / "p").string(), "--no-thorough"});
    EXPECT_EQ(photo.exitCode, 0) << photo.err;
    EXPECT_NE(photo.err.find("Using the ddrescue mapfile"), std::string::npos) << photo.err;
    EXPECT_NE(photo.err.find("Unreadable sectors: 16 in 1 range"), std::string::npos) << photo.err;
    EXPECT_NE(photo.err.find("Damaged files (hold zero-filled sectors): 1"), std::string::npos);
    expectSixPhotos(filesUnder(work / "p"), true);

    auto basic = test::runCli({"basic", card.string(), "--out", (work / "b").string()});
    EXPECT_EQ(basic.exitCode, 0) << basic.err;
    EXPECT_NE(basic.err.find("IMG_0003.JPG"), std::string::npos) << basic.err;
    expectSixPhotos(filesUnder(work / "b"), false);

    // A map that is not one is refused, and nothing is scanned.
    std::ofstream(card.string() + ".map") << "garbage\n";
    auto refused = test::runCli({"deep", card.string(), "--fs", "FAT32"});
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_NE(refused.err.find("mapfile"), std::string::npos) << refused.err;
}

TEST_F(SixPhotos, DeepSearchWithOneBadSectorInEveryThousandListsTheTree) {
    auto opener = std::make_shared<test::MemoryOpener>();
    opener->add("card", image_);
    std::uint64_t bad = 0;
    // Faults go at sectors 500, 1500, 2500 and so on; an 8192-sector image would get 8 of them,
    // and bad counts how many were added.
    for (std::uint64_t s = 500; s < image_.size() / 512; s += 1000, ++bad)
        opener->faults->addBad(s);
    Session session(opener);
    session.selection.drivePath = "card";
    test::ScriptedDecisions decisions;
    test::RecordingReporter reporter;
    JobContext job = session.makeJob(reporter, decisions);
    auto out = runDeepSearch(session, job, FsKind::Fat32);
    ASSERT_TRUE(out.ok());
    EXPECT_FALSE(out->empty);
    EXPECT_FALSE(out->mediumGone);
    // The count must equal the injected sectors exactly, so no good sector next to a bad one was
    // lost.
    EXPECT_EQ(out->unreadableSectors, bad);
    SectorReader reader = std::move(session.openSelected().value());
    ListContext ctx{session, reader};
    const TreeItemId folder = session.tree.findByPath("DCIM/100CAMRA");
    ASSERT_NE(folder, kNoTreeItem);
    EXPECT_EQ(listFiles(ctx, folder).size(), 6u);
}

TEST_F(SixPhotos, DeepSearchOfACardPulledMidScanSaysSoAndKeepsWhatItFound) {
    auto opener = std::make_shared<test::MemoryOpener>();
    opener->add("card", image_);
    // The directories lie near the start; the card goes away after a few units.
    opener->faults->vanishAfterReads = 20;
    Session session(opener);
    session.selection.drivePath = "card";
    test::ScriptedDecisions decisions;  // Cancel Searching
    test::RecordingReporter reporter;
    JobContext job = session.makeJob(reporter, decisions);
    auto out = runDeepSearch(session, job, FsKind::Fat32);
    ASSERT_TRUE(out.ok());
    EXPECT_TRUE(out->mediumGone);
    EXPECT_TRUE(out->stopped);
    // The user is asked exactly once when the card goes, and the search stops.
    EXPECT_EQ(decisions.asked.size(), 1u);
    // Directories found before the card vanished stay in the result.
    EXPECT_GE(out->directories, 2u);
    EXPECT_FALSE(out->empty);
}

TEST_F(SixPhotos, DeepSearchRetryingAlwaysOnAPulledCardReadsOnlyItsTries) {
    auto opener = std::make_shared<test::MemoryOpener>();
    opener->add("card", image_);
    opener->faults->vanishAfterReads = 20;  // never comes back
    Session session(opener);
    session.selection.drivePath = "card";
    // No pause between retries, so the retries do not slow the test.
    session.medium.settings.retryPauseMs = 0;
    session.medium.settings.unattendedRetries = 3;
    test::ScriptedDecisions decisions;
    // The scripted answer is to retry and continue; the test still expects only one prompt.
    decisions.mediumAnswers = {{MediumRemovedAction::RetryAndContinue, true}};
    test::RecordingReporter reporter;
    JobContext job = session.makeJob(reporter, decisions);
    auto out = runDeepSearch(session, job, FsKind::Fat32);
    ASSERT_TRUE(out.ok());
    EXPECT_TRUE(out->mediumGone);
    EXPECT_EQ(decisions.asked.size(), 1u);
    // The card vanished at a sector beyond the partition start, after reading part of the
    // partition.
    EXPECT_GT(session.medium.goneAt, kPartitionStart);
    EXPECT_GE(out->directories, 2u) << "what was read before is kept";
    // Not one read per unit of the rest of the card (about 80), nor per skipped area.
    EXPECT_LE(opener->faults->failedWhileGone, 16u);
}

}  // namespace
}  // namespace pellorin
