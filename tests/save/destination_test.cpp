// SPDX-License-Identifier: GPL-3.0-or-later
// Writing only inside the destination: links planted there are refused or replaced, never
// followed; what could not be saved is counted with its reason; thousands of same-named files
// are renamed without testing every suffix again.

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "platform/output_file.h"
#include "save/listing.h"
#include "save/save_decisions.h"
#include "save/save_selection.h"
#include "support/basic_search_fixture.h"
#include "support/faulty_output.h"

namespace pellorin {
namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary mode into one string.
std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// One searched fat32 sample card per test: the search runs once in the constructor, and expected
// points at reference copies of the card's files for byte comparisons.
struct Card {
    test::SearchedImage img;
    fs::path expected = test::imageDir("sample_card", {"fat32"}) / "expected";
    Card() { img.search(test::loadImage("sample_card", {"fat32"}), "FAT32", 2048); }

    // Each call builds a fresh JobContext from the image's reporter and decisions, so collision
    // answers set on img.decisions between two calls apply to the next save; output and files go
    // into the request unchanged.
    Result<SaveSummary> save(const fs::path& dest, OutputFiles* output = nullptr,
                             std::vector<ListRow> files = {}) {
        JobContext job = img.session->makeJob(img.reporter, img.decisions);
        SaveRequest request;
        request.destination = dest.string();
        request.output = output;
        request.files = std::move(files);
        return saveSelection(*img.session, request, job);
    }
};

TEST(Destination, LinksPlantedBelowTheDestinationAreNeverFollowed) {
    test::TempDir dest, elsewhere;
    // The DCIM link points outside the destination, so following it would put the card's folder
    // inside elsewhere.
    fs::create_directory_symlink(elsewhere.path(), dest / "DCIM");
    std::ofstream(elsewhere / "victim") << "keep";
    fs::create_symlink(elsewhere / "victim", dest / "IMG_0001.JPG");
    PosixOutputFactory out(dest.path());

    // The test expects ELOOP as the errno and a message naming the link, not a generic failure.
    Status st = out.makeFolder(dest / "DCIM" / "100CAMRA");
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().sysErrno, ELOOP);
    EXPECT_NE(st.error().message.find("is a link"), std::string::npos) << st.error().message;
    // Creating a file through the linked folder is refused as well.
    EXPECT_FALSE(out.create(dest / "DCIM" / "x.JPG", CreateMode::New).ok());
    // A file link: new or appended files refuse it; a replacement removes the link itself.
    EXPECT_FALSE(out.create(dest / "IMG_0001.JPG", CreateMode::New).ok());
    EXPECT_FALSE(out.create(dest / "IMG_0001.JPG", CreateMode::Append).ok());
    // Replace is the one mode that succeeds on a file link; the checks below show the link was
    // replaced by a regular file holding the new bytes, while its target still reads "keep".
    auto file = out.create(dest / "IMG_0001.JPG", CreateMode::Replace);
    ASSERT_TRUE(file.ok()) << file.error().message;
    const std::uint8_t bytes[] = {'n', 'e', 'w'};
    ASSERT_TRUE((*file)->write(ByteSpan(bytes, 3)).ok());
    ASSERT_TRUE((*file)->close().ok());
    EXPECT_FALSE(fs::is_symlink(dest / "IMG_0001.JPG"));
    EXPECT_EQ(readText(dest / "IMG_0001.JPG"), "new");
    // Nothing outside: not through "..", not a path elsewhere.
    EXPECT_FALSE(out.create(dest / ".." / "escaped", CreateMode::New).ok());
    // An absolute path outside the factory's root is refused even though it names an existing
    // folder.
    EXPECT_FALSE(out.makeFolder(elsewhere / "made").ok());
    EXPECT_EQ(readText(elsewhere / "victim"), "keep");
    // Only victim remains in elsewhere: none of the refused calls left anything there.
    EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere.path()), {}), 1);
}

TEST(Destination, SavingPastPlantedLinksWritesNothingElsewhere) {
    Card card;
    test::TempDir dest, elsewhere;
    // A "DCIM" link to another folder: the card's DCIM is refused, with the reason.
    fs::create_directory_symlink(elsewhere.path(), dest / "DCIM");
    // No output or file list is given, so the whole card is saved.
    auto saved = card.save(dest.path());
    ASSERT_TRUE(saved.ok()) << saved.error().message;
    EXPECT_FALSE(saved->complete());
    EXPECT_EQ(saved->counters.filesSaved, 1u);  // README.TXT at the top
    EXPECT_GE(saved->counters.failed, 1u);
    ASSERT_FALSE(saved->counters.failures.empty());
    // The first recorded failure carries the reason, not just a count.
    EXPECT_NE(saved->counters.failures[0].find("is a link"), std::string::npos);
    // Nothing reached the link's target folder.
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));

    // "Overwrite" for all with a planted IMG_0001.JPG link: the link is replaced.
    test::TempDir dest2;
    fs::create_directories(dest2 / "DCIM" / "100CAMRA");
    std::ofstream(elsewhere / "victim") << "keep";
    fs::create_symlink(elsewhere / "victim", dest2.path() / "DCIM/100CAMRA/IMG_0001.JPG");
    // A single answer marked for all covers every collision of this save.
    card.img.decisions.collisionAnswers = {{CollisionChoice::Overwrite, true}};
    saved = card.save(dest2.path());
    ASSERT_TRUE(saved.ok());
    EXPECT_TRUE(saved->complete());
    EXPECT_EQ(readText(elsewhere / "victim"), "keep");
    EXPECT_FALSE(fs::is_symlink(dest2.path() / "DCIM/100CAMRA/IMG_0001.JPG"));
    // The replaced file holds the card's photo, byte for byte.
    EXPECT_EQ(test::readFileBytes(dest2.path() / "DCIM/100CAMRA/IMG_0001.JPG"),
              test::readFileBytes(card.expected / "DCIM/100CAMRA/IMG_0001.JPG"));
}

TEST(Destination, ReadOnlyFolderAndFullDestinationAreNotSavedAndSaySo) {
    Card card;
    {
        test::TempDir dest;
        test::FaultyOutput out;
        // The 18 files of 100CAMRA cannot be created and the 6 elsewhere are saved, 24 in all.
        out.readOnlyFolders = {"100CAMRA"};
        auto saved = card.save(dest.path(), &out);
        ASSERT_TRUE(saved.ok());
        EXPECT_FALSE(saved->complete());
        EXPECT_EQ(saved->counters.failed, 18u);
        EXPECT_EQ(saved->counters.filesSaved, 6u);
        EXPECT_NE(saved->counters.failures[0].find("IMG_0001.JPG: cannot create"),
                  std::string::npos)
            << saved->counters.failures[0];
        const auto lines = saveSummaryLines(*saved);
        // The summary reports the failures as a count line.
        EXPECT_NE(std::find(lines.begin(), lines.end(), "Could not be saved : 18"), lines.end());
        EXPECT_EQ(saveOutcomeLine(*saved), kSaveIncomplete);
    }
    test::TempDir dest;
    test::FaultyOutput out;
    // FaultyOutput runs out of space after 200000 bytes; the file being written then is removed,
    // counted once in out.removed.
    out.spaceLeft = 200000;
    auto saved = card.save(dest.path(), &out);
    ASSERT_TRUE(saved.ok());
    EXPECT_TRUE(saved->destinationFull);
    EXPECT_EQ(saveOutcomeLine(*saved), kDestinationFull);
    EXPECT_EQ(out.removed, 1u);  // the half-written file
    std::uint64_t files = 0;
    // Every file left must match its reference exactly and their number must equal filesSaved, so
    // no truncated file survived.
    for (const auto& e : fs::recursive_directory_iterator(dest.path()))
        if (e.is_regular_file()) {
            ++files;
            // A deleted entry's first letter is lost: "_MG_0003.JPG" is IMG_0003.JPG.
            std::string name = e.path().filename().string();
            if (name[0] == '_') name[0] = 'I';
            const auto rel = fs::relative(e.path().parent_path(), dest.path()) / name;
            EXPECT_EQ(test::readFileBytes(e.path()), test::readFileBytes(card.expected / rel))
                << rel.string();
        }
    EXPECT_EQ(files, saved->counters.filesSaved);
}

TEST(Destination, FourThousandSameNamedFilesAreRenamedInLinearTime) {
    Card card;
    auto reader = card.img.session->openSelected();
    ASSERT_TRUE(reader.ok());
    ListContext ctx{*card.img.session, *reader};
    const TreeItemId folder = card.img.session->tree.findByPath("DCIM/100CAMRA");
    ListRow row = listFiles(ctx, folder).at(0);
    row.size = 64;  // the first bytes are enough: the names are under test
    // All 4000 rows map to the same output path, so every copy after the first collides.
    std::vector<ListRow> rows(4000, row);
    // One Rename answer marked for all covers all 3999 collisions.
    card.img.decisions.collisionAnswers = {{CollisionChoice::Rename, true}};
    test::TempDir dest;
    test::FaultyOutput out;
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpuStart = std::clock();
    auto saved = card.save(dest.path(), &out, rows);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(saved.ok());
    EXPECT_EQ(saved->counters.filesSaved, 4000u);
    // The first copy keeps the plain name and the other 3999 take _dd_0 through _dd_3998, so
    // _dd_3998 is the last one made.
    EXPECT_TRUE(fs::exists(dest / "DCIM/100CAMRA/IMG_0001_dd_3998.JPG"));
    // A handful of look-ups per file; testing every suffix again would take eight million.
    EXPECT_LT(out.existsCalls, 6u * 4000);
    // The timing is only printed, not asserted, so a slow machine does not fail the test.
    std::cout << "4000 same-named files saved in " << seconds << " s ("
              << double(std::clock() - cpuStart) / CLOCKS_PER_SEC << " s of processor time)\n";
}

TEST(DestinationCommand, ASaveThatMissesFilesOrALogOverTheSourceFails) {
    const fs::path dir = test::imageDir("sample_card", {"fat16"});
    test::TempDir work, elsewhere;
    const fs::path img = work / "card.img";
    // The test works on a copy, so the fixture image is never the one a refused log could touch.
    fs::copy_file(dir / "image.img", img);
    const auto size = fs::file_size(img);
    // --log naming the searched image is refused; the image stays as it was.
    auto log = test::runCli({"basic", img.string(), "--log", img.string()});
    EXPECT_EQ(log.exitCode, 1);
    EXPECT_NE(log.err.find("is not a recovery log"), std::string::npos) << log.err;
    // An unchanged size shows nothing was written into the image.
    EXPECT_EQ(fs::file_size(img), size);

    const fs::path dest = work / "dest";
    fs::create_directories(dest);
    fs::create_directory_symlink(elsewhere.path(), dest / "DCIM");
    // The CLI save runs into a planted DCIM link: it must exit 1, print the failure count on
    // stdout and the incomplete line on stderr, never the success line.
    auto save = test::runCli({"basic", img.string(), "--out", dest.string()});
    EXPECT_EQ(save.exitCode, 1) << save.err;
    EXPECT_NE(save.out.find("Could not be saved : "), std::string::npos) << save.out;
    EXPECT_NE(save.err.find(kSaveIncomplete), std::string::npos) << save.err;
    EXPECT_EQ(save.err.find(kSavedSuccessfully), std::string::npos);
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

}  // namespace
}  // namespace pellorin
