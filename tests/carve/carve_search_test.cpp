// SPDX-License-Identifier: GPL-3.0-or-later
// Photo, Video and Raw Search as a whole: start checks, the two passes and their folders,
// names and numbering, the type list.

#include <gtest/gtest.h>

#include <fstream>

#include "carve/carve_outcome_notes.h"
#include "carve/carve_search.h"
#include "carve/type_choice.h"
#include "carve_fixture.h"

namespace pellorin {
namespace {

using test::CarveBench;
using test::Disk;
using test::record;
using test::setOf;
namespace fs = std::filesystem;

// Builds a request over the fixture's "disk" with sectors 0 to sectors-1 in range and the bench's
// temporary folder as the destination. For example, {0, 300} on the 300-sector disk lets the MP4
// test's file end at 300 * 512 bytes.
CarveRequest requestFor(CarveBench& b, CarveKind kind, std::uint64_t sectors) {
    CarveRequest r;
    r.kind = kind;
    r.drivePath = "disk";
    r.range = {0, sectors};
    r.destination = b.dir.path().string();
    r.retryPause = std::chrono::milliseconds(1);
    // The disks hold bare headers: the passes and names are checked, not file structures.
    r.wholeSectors = true;
    return r;
}

// Headers go at sectors 0, 100 and 200. The two E0 headers match only the General set and the E3
// header matches only the Advance set, so each pass has something of its own to find.
TEST(PhotoSearch, GeneralThenThoroughPassWithTheirOwnPrefixesAndFolders) {
    Disk disk(300);
    disk.put(0, 0, std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 0xE0});
    disk.put(100, 0, std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 0xE3});
    disk.put(200, 0, std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 0xE0});
    CarveBench b(disk);
    // The Advance set holds a second record whose extension differs from the General one only in
    // case and whose header is on no sector. It still gets its own type row.
    auto general = setOf(record(".jpg", 1 << 20, "FFD8FFE0", 1));
    auto advance =
        setOf(record(".jpg", 1 << 20, "FFD8FFE3", 1) + record(".JPEG", 1 << 20, "FFD8FFE4", 1));
    // b.listener is passed so that the fileClosed calls of both passes reach the bench.
    auto outcome = runPhotoSearch(b.job, b.opener, b.output, requestFor(b, CarveKind::Photo, 300),
                                  general, advance, &b.listener);
    ASSERT_TRUE(outcome.ok()) << outcome.error().message;
    const fs::path root = b.dir.path() / "Pellorin" / "Photo Search";
    EXPECT_EQ(outcome->searchRoot, root);
    EXPECT_TRUE(fs::exists(root / "General" / "jpg" / "GNDR00001.jpg"));
    EXPECT_TRUE(fs::exists(root / "General" / "jpg" / "GNDR00002.jpg"));
    // Numbers start again at 1 in the Thorough pass.
    EXPECT_TRUE(fs::exists(root / "Omitted" / "jpg" / "THDR00001.jpg"));
    // The General pass counts the headers at sectors 0 and 200; the Thorough pass counts only the
    // E3 header at 100, because the Advance set has no E0 record.
    EXPECT_EQ(outcome->generalFound, 2u);
    EXPECT_EQ(outcome->thoroughFound, 1u);
    EXPECT_TRUE(outcome->thoroughRan);
    // One row per distinct extension of both sets, General first.
    ASSERT_EQ(outcome->types.rows().size(), 2u);
    // ".jpg", which is in both sets, gives one row; ".JPEG" keeps its case, loses its dot and
    // comes second.
    EXPECT_EQ(outcome->types.rows()[1].extension, "JPEG");
    // The reporter gets one status per pass, in the order the passes ran.
    EXPECT_EQ(b.reporter.statuses,
              (std::vector<std::string>{
                  "(Currently performing Search based on:  General Recovery Procedure)",
                  "(Currently performing Search based on:  Thorough Scanning Algorithm)"}));
}

// The only header is E3, which only the Advance set matches. With thorough off that record is
// never tried, and no Omitted folder is made.
TEST(PhotoSearch, WithoutThoroughOnlyTheGeneralPassRuns) {
    Disk disk(64);
    disk.put(0, 0, std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 0xE3});
    CarveBench b(disk);
    auto req = requestFor(b, CarveKind::Photo, 64);
    req.thorough = false;
    // setOf("") is used as a General set with no records.
    auto outcome = runPhotoSearch(b.job, b.opener, b.output, req, setOf(""),
                                  setOf(record(".jpg", 1 << 20, "FFD8FFE3", 1)));
    ASSERT_TRUE(outcome.ok());
    EXPECT_FALSE(outcome->thoroughRan);
    EXPECT_FALSE(fs::exists(outcome->searchRoot / "Omitted"));
}

// A pass that fails ends the search, and the outcome says so: it is not reported as done.
TEST(PhotoSearch, AFailedGeneralPassMarksTheOutcomeAndSkipsThorough) {
    // The listener throws on the first closed file, which is the General pass's file at sector 0.
    Disk disk(64);
    disk.put(0, 0, std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 0xE0});
    CarveBench b(disk);
    struct Failing : CarveListener {
        void fileClosed(const CarvedFile&) override { throw std::runtime_error("listener"); }
    } failing;
    auto outcome = runPhotoSearch(b.job, b.opener, b.output, requestFor(b, CarveKind::Photo, 64),
                                  setOf(record(".jpg", 1 << 20, "FFD8FFE0", 1)),
                                  setOf(record(".jpg", 1 << 20, "FFD8FFE3", 1)), &failing);
    // The exception does not come out of runPhotoSearch. The outcome is still returned, with
    // crashed set, and carveOutcomeNotes turns that into its last note.
    ASSERT_TRUE(outcome.ok());
    EXPECT_TRUE(outcome->crashed);
    EXPECT_FALSE(outcome->thoroughRan);
    const auto notes = carveOutcomeNotes(*outcome);
    ASSERT_FALSE(notes.empty());
    EXPECT_NE(notes.back().find("ended early"), std::string::npos);
}

// The disk is blank, so neither pass finds anything. The folders the search made are removed up to
// and including Pellorin itself.
TEST(PhotoSearch, NothingFoundRemovesOnlyTheEmptyFoldersItMade) {
    Disk disk(64);
    CarveBench b(disk);
    auto general = setOf(record(".jpg", 1 << 20, "FFD8FFE0", 1));
    auto outcome = runPhotoSearch(b.job, b.opener, b.output, requestFor(b, CarveKind::Photo, 64),
                                  general, general);
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(outcome->generalFound + outcome->thoroughFound, 0u);
    EXPECT_FALSE(fs::exists(b.dir.path() / "Pellorin"));

    // An earlier search's results stay, and so does its empty General folder.
    const fs::path earlier = b.dir.path() / "Pellorin" / "Photo Search";
    // This earlier tree is in place before the second run. The run must leave the empty General
    // folder and note.txt alone, and it must not leave an Omitted folder behind.
    fs::create_directories(earlier / "General");
    std::ofstream(earlier / "note.txt") << "kept";
    outcome = runPhotoSearch(b.job, b.opener, b.output, requestFor(b, CarveKind::Photo, 64),
                             general, general);
    ASSERT_TRUE(outcome.ok());
    EXPECT_TRUE(fs::exists(earlier / "General"));
    EXPECT_TRUE(fs::exists(earlier / "note.txt"));
    EXPECT_FALSE(fs::exists(earlier / "Omitted"));
}

TEST(PhotoSearch, StartChecksRefuseABadRangeAndAMissingDestination) {
    Disk disk(64);
    CarveBench b(disk);
    auto req = requestFor(b, CarveKind::Photo, 64);
    // End equal to start is refused the same way as end below start, so a range needs at least one
    // sector.
    req.range = {10, 10};
    auto r1 = runPhotoSearch(b.job, b.opener, b.output, req, setOf(""), setOf(""));
    ASSERT_FALSE(r1.ok());
    EXPECT_EQ(r1.error().message,
              "The value of \xE2\x80\x98"
              "End Sector\xE2\x80\x99 cannot be less than or equal to "
              "the \xE2\x80\x98"
              "Start Sector\xE2\x80\x99 of the Drive.");
    req.range = {0, 64};
    req.destination = (b.dir.path() / "missing").string();
    auto r2 = runPhotoSearch(b.job, b.opener, b.output, req, setOf(""), setOf(""));
    ASSERT_FALSE(r2.ok());
    // A missing destination is refused and is not created.
    EXPECT_EQ(r2.error().message, kNoDestination);
    EXPECT_FALSE(fs::exists(b.dir.path() / "missing"));
    // A "Pellorin/Photo Search" link planted in the destination is refused, not followed.
    test::TempDir dest, elsewhere;
    fs::create_directories(dest / "Pellorin");
    fs::create_directory_symlink(elsewhere.path(), dest / "Pellorin" / "Photo Search");
    req.destination = dest.path().string();
    // The real PosixOutputFactory is used here, not the bench's, so the link check runs against
    // the file system. The empty elsewhere folder then shows nothing was written through the link.
    PosixOutputFactory output;
    auto r3 = runPhotoSearch(b.job, b.opener, output, req, setOf(""), setOf(""));
    ASSERT_FALSE(r3.ok());
    EXPECT_NE(r3.error().message.find("is a link"), std::string::npos) << r3.error().message;
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

// Video definition files in a folder of their own.
struct VideoFiles {
    test::TempDir dir;
    // dir is declared before files, so it already exists when files is built with its path.
    SignatureFiles files{{dir.path()}};
    VideoFiles(const std::string& general, const std::string& advance) {
        std::ofstream(dir / kVideoGeneralFile) << general;
        std::ofstream(dir / kVideoAdvanceFile) << advance;
    }
};

// ftyp brands sit at sectors 0, 100 and 200. The MOV row is unchecked, so the General pass finds
// only the MP4 at 0. Its file runs on to the range end, 300 sectors or 153600 bytes. The Thorough
// pass finds the header at 200 through the Advance MP4 record and numbers it 2, not 1, because
// numbers run per type across passes.
TEST(TypedSearch, NumbersContinuePerTypeAcrossPassesAndUncheckedTypesAreLeftOut) {
    Disk disk(300);
    disk.put(0, 4, std::string("ftypisom"));
    disk.put(100, 4, std::string("ftypqt  "));
    disk.put(200, 4, std::string("ftypiso5"));
    CarveBench b(disk);
    VideoFiles vf(record(".mp4", 1 << 20, "6674797069736F6D", 5, "MPEG-4 video") +
                      record(".mov", 1 << 20, "6674797071742020", 5, "QuickTime video"),
                  record(".mp4", 1 << 20, "6674797069736F35", 5, "MPEG-4 video (iso5)") +
                      record(".mov", 1 << 20, "6674797069736F35", 5));
    // The two files give one row per extension, MP4 then MOV, and index 1 is the MOV row.
    auto types = vf.files.LoadTypeList(kVideoGeneralFile, kVideoAdvanceFile);
    ASSERT_TRUE(types.ok());
    ASSERT_EQ(types->size(), 2u);
    (*types)[1].checked = false;  // MOV
    auto outcome = test::runTypedSearchFor(b, vf.files, *types);
    ASSERT_TRUE(outcome.ok()) << outcome.error().message;
    const fs::path root = b.dir.path() / "Pellorin" / "Video Search";
    // Typed searches put folders and names in upper case and name each file from the type plus a
    // five-digit number.
    EXPECT_TRUE(fs::exists(root / "General" / "MP4" / "MP400001.MP4"));
    EXPECT_TRUE(fs::exists(root / "Omitted" / "MP4" / "MP400002.MP4"));
    EXPECT_FALSE(fs::exists(root / "General" / "MOV"));
    EXPECT_FALSE(fs::exists(root / "Omitted" / "MOV"));
    // The MP4 file runs on over the unchecked MOV header to the end of the range.
    EXPECT_EQ(fs::file_size(root / "General" / "MP4" / "MP400001.MP4"), 300u * 512);
    // The row records the count over both passes and the last number and name it gave out.
    const CarveTypeRow* mp4 = outcome->types.find("MP4");
    ASSERT_NE(mp4, nullptr);
    EXPECT_EQ(mp4->found, 2u);
    EXPECT_EQ(mp4->lastFileNo, 2u);
    EXPECT_EQ(mp4->lastName, "MP400002.MP4");
    EXPECT_EQ(b.reporter.statuses,
              (std::vector<std::string>{
                  "(Searching files based on:  General Video Recovery Procedure)",
                  "(Searching files based on:  Thorough Video Scanning Algorithm)"}));
}

// With every row unchecked the search is refused before any folder is made.
TEST(TypedSearch, NothingCheckedDoesNotStartAndNoThoroughRecordSkipsThePass) {
    Disk disk(64);
    disk.put(0, 4, std::string("ftypisom"));
    CarveBench b(disk);
    VideoFiles vf(record(".mp4", 1 << 20, "6674797069736F6D", 5),
                  record(".mov", 1 << 20, "6674797071742020", 5));
    auto types = vf.files.LoadTypeList(kVideoGeneralFile, kVideoAdvanceFile);
    ASSERT_TRUE(types.ok());
    for (auto& t : *types) t.checked = false;
    auto none = test::runTypedSearchFor(b, vf.files, *types);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().message, kNoTypeChecked);

    EXPECT_FALSE(fs::exists(b.dir.path() / "Pellorin"));

    // The command line's --types and the dialog's boxes set the same rows.
    EXPECT_FALSE(checkOnlyTypes(*types, "mp4,.XYZ").ok());
    // checkOnlyTypes refuses the whole list because .XYZ is in no row, and it checks no row before
    // refusing.
    EXPECT_EQ(checkedTypeCount(*types), 0u);  // a refused list changes nothing
    // Spaces around items, a leading dot, a lower-case name and an empty trailing item are all
    // accepted, and every row not named is unchecked.
    ASSERT_TRUE(checkOnlyTypes(*types, " .mp4 ,").ok());
    EXPECT_TRUE((*types)[0].checked);
    EXPECT_FALSE((*types)[1].checked);
    // MP4 has no record in the Advance file
    auto outcome = test::runTypedSearchFor(b, vf.files, *types);
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(outcome->generalFound, 1u);
    EXPECT_FALSE(outcome->thoroughRan);
    EXPECT_FALSE(fs::exists(outcome->searchRoot / "Omitted"));
}

}  // namespace
}  // namespace pellorin
