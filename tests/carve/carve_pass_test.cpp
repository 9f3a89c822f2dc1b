// SPDX-License-Identifier: GPL-3.0-or-later
// The carving pass on in-memory disks: where files start and end, the size limit, the folder
// and name rules, and what happens when the medium or the destination fails.

#include <gtest/gtest.h>

#include <fstream>

#include "carve_fixture.h"
#include "support/text.h"

namespace pellorin {
namespace {

using test::CarveBench;
using test::Disk;
using test::fileBytes;
using test::record;
using test::setOf;
namespace fs = std::filesystem;

// Starts with 0xFF and 0xAB; Disk's fill pattern never holds either byte, so only the placed
// headers can match.
const std::vector<std::uint8_t> kHeaderA{0xFF, 0xD8, 0xFF, 0xE0};
const std::vector<std::uint8_t> kHeaderB{0xAB, 0xCD, 0xEF, 0x01};

// Gives the listener's file names in the order the files were closed.
std::vector<std::string> names(const std::vector<CarvedFile>& files) {
    std::vector<std::string> out;
    for (const auto& f : files) out.push_back(f.name);
    return out;
}

TEST(CarvePass, HeadersMatchAtTheirOffsetAndTheFileStartsAtTheSector) {
    Disk disk(64);
    disk.put(3, 1, kHeaderA);  // not at a sector start: ignored
    disk.put(10, 0, kHeaderA);
    disk.put(20, 4, kHeaderB);  // offset 5: byte 4 of the sector
    disk.put(30, 0, kHeaderB);  // at byte 0, where an offset-5 signature does not look
    CarveBench b(disk);
    auto set =
        setOf(record(".aaa", 1 << 20, "FFD8FFE0", 1) + record(".bbb", 1 << 20, "ABCDEF01", 5));
    CarveEngine engine(b.settings(), b.opener, b.output, b.types, &b.listener);
    auto r = engine.CarvePass(b.job, set, CarvePassKind::General);

    EXPECT_FALSE(r.stopped);
    // Two files are found: the header at sector 3 is not at a sector start, and the one at sector
    // 30 sits at byte 0 while the offset-5 record looks at byte 4.
    EXPECT_EQ(r.filesFound, 2u);
    ASSERT_EQ(names(b.listener.files),
              (std::vector<std::string>{"GNDR00001.aaa", "GNDR00002.bbb"}));
    // The first file ends exactly where the next header's sector begins.
    EXPECT_EQ(fileBytes(b.general() / "aaa" / "GNDR00001.aaa"), disk.slice(10 * 512, 10 * 512));
    // No later header matches, so the second file runs from sector 20 to the disk end: 64 - 20 =
    // 44 sectors.
    EXPECT_EQ(fileBytes(b.general() / "bbb" / "GNDR00002.bbb"), disk.slice(20 * 512, 44 * 512));
    EXPECT_EQ(b.listener.files[1].startSector, 20u);
    EXPECT_EQ(b.reporter.statuses.front(),
              "(Currently performing Search based on:  General Recovery Procedure)");
    ASSERT_FALSE(b.reporter.progressCalls.empty());
    // The last progress call reports the whole range of 64 sectors done.
    EXPECT_EQ(b.reporter.progressCalls.back(),
              std::make_pair(std::uint64_t{64}, std::uint64_t{64}));
}

// Sector 2 (FF AA 01 02) matches all three records, and ".one" wins as the first in file order,
// though ".three" is longer. Sector 5 (FF AA 02) fails ".one" at its third byte, so ".two" is
// next.
TEST(CarvePass, FirstFullMatchInFileOrderWinsAmongRecordsOfOneOffsetAndByte) {
    Disk disk(16);
    disk.put(2, 0, std::vector<std::uint8_t>{0xFF, 0xAA, 0x01, 0x02});
    disk.put(5, 0, std::vector<std::uint8_t>{0xFF, 0xAA, 0x02});
    CarveBench b(disk);
    auto set = setOf(record(".one", 1 << 20, "FFAA01", 1) + record(".two", 1 << 20, "FFAA", 1) +
                     record(".three", 1 << 20, "FFAA0102", 1));
    CarveEngine engine(b.settings(), b.opener, b.output, b.types, &b.listener);
    (void)engine.CarvePass(b.job, set, CarvePassKind::General);
    EXPECT_EQ(names(b.listener.files),
              (std::vector<std::string>{"GNDR00001.one", "GNDR00002.two"}));
}

TEST(CarvePass, SizeLimitIsAppliedAtChunkFlushes) {
    // A chunk is 512 sectors (262144 bytes), so the 2048 sectors make four chunks.
    Disk disk(2048);  // four chunks
    disk.put(0, 0, kHeaderA);
    {
        CarveBench b(disk);
        CarveEngine engine(b.settings(), b.opener, b.output, b.types, &b.listener);
        (void)engine.CarvePass(b.job, setOf(record(".aaa", 100000, "FFD8FFE0", 1)),
                               CarvePassKind::General);
        // A limit below one chunk cuts the file at exactly 100000 bytes.
        EXPECT_EQ(fileBytes(b.general() / "aaa" / "GNDR00001.aaa"), disk.slice(0, 100000));
    }
    {
        CarveBench b(disk);
        CarveEngine engine(b.settings(), b.opener, b.output, b.types, &b.listener);
        (void)engine.CarvePass(b.job, setOf(record(".aaa", 1000000, "FFD8FFE0", 1)),
                               CarvePassKind::General);
        // Three whole chunks; the fourth would pass the limit and is not written.
        EXPECT_EQ(fileBytes(b.general() / "aaa" / "GNDR00001.aaa").size(), 786432u);
        ASSERT_EQ(b.listener.files.size(), 1u);
        EXPECT_EQ(b.listener.files[0].bytes, 786432u);
    }
    {
        // A file cut at its limit is complete: a header in the next chunk does not append the
        // bytes before it, which would not follow on from the cut.
        Disk d2 = disk;
        // Sector 522 lies in the second chunk. The second file starts there, and bytes 100000..522
        // * 512 belong to neither file.
        d2.put(512 + 10, 0, kHeaderA);
        CarveBench b(d2);
        CarveEngine engine(b.settings(), b.opener, b.output, b.types, &b.listener);
        (void)engine.CarvePass(b.job, setOf(record(".aaa", 100000, "FFD8FFE0", 1)),
                               CarvePassKind::General);
        EXPECT_EQ(fileBytes(b.general() / "aaa" / "GNDR00001.aaa"), d2.slice(0, 100000));
        EXPECT_EQ(fileBytes(b.general() / "aaa" / "GNDR00002.aaa"), d2.slice(522 * 512, 100000));
    }
}

TEST(CarvePass, SignatureReachingIntoTheNextChunkIsComparedThere) {
    const std::vector<std::uint8_t> sig{0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA,
                                        0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA};
    std::string hex;
    for (auto c : sig) hex += format("%02X", c);
    Disk disk(1024);
    // 511 * 512 + 499 = 262131 and the signature ends at 262150, past the first chunk's end at
    // 262144.
    disk.put(511, 499, sig);  // bytes 262131..262150: across the first chunk's end
    disk.put(1023, 499,
             std::vector<std::uint8_t>(sig.begin(), sig.begin() + 13));  // cut by the end
    CarveBench b(disk);
    CarveEngine engine(b.settings(), b.opener, b.output, b.types, &b.listener);
    auto r =
        engine.CarvePass(b.job, setOf(record(".far", 1 << 20, hex, 500)), CarvePassKind::General);
    EXPECT_FALSE(r.stopped);
    ASSERT_EQ(b.listener.files.size(), 1u);
    EXPECT_EQ(b.listener.files[0].startSector, 511u);
    // The cut copy starts no file, so the file runs from sector 511 to the end: 1024 - 511 = 513
    // sectors.
    EXPECT_EQ(fileBytes(b.general() / "far" / "GNDR00001.far"), disk.slice(511 * 512, 513 * 512));
}

TEST(CarvePass, OnlySectorsInsideTheRangeAreExamined) {
    Disk disk(1100);
    disk.put(3, 0, kHeaderA);
    disk.put(1029, 0, kHeaderA);
    disk.put(1030, 0, kHeaderA);
    CarveBench b(disk);
    auto s = b.settings();
    // The range starts at sector 5 and ends before sector 1030. The header at 3 lies before it and
    // the one at 1030 lies at its excluded end, so only sector 1029 counts.
    s.range = {5, 1030};
    CarveEngine engine(s, b.opener, b.output, b.types, &b.listener);
    (void)engine.CarvePass(b.job, setOf(record(".aaa", 1 << 20, "FFD8FFE0", 1)),
                           CarvePassKind::General);
    ASSERT_EQ(b.listener.files.size(), 1u);
    EXPECT_EQ(b.listener.files[0].startSector, 1029u);
    // The last chunk is read only up to the range end.
    EXPECT_EQ(b.listener.files[0].bytes, 512u);
    // 1030 - 5 = 1025 sectors examined.
    EXPECT_EQ(b.reporter.progressCalls.back(),
              std::make_pair(std::uint64_t{1025}, std::uint64_t{1025}));
}

TEST(CarvePass, EmptySetReadsTheRangeAndFindsNothing) {
    Disk disk(1500);
    disk.put(0, 0, kHeaderA);
    CarveBench b(disk);
    CarveEngine engine(b.settings(), b.opener, b.output, b.types, &b.listener);
    auto r = engine.CarvePass(b.job, setOf(""), CarvePassKind::General);
    EXPECT_EQ(r.filesFound, 0u);
    EXPECT_FALSE(r.stopped);
    EXPECT_EQ(b.reporter.progressCalls.back(),
              std::make_pair(std::uint64_t{1500}, std::uint64_t{1500}));
    // The General folder is made even when nothing is found.
    EXPECT_TRUE(fs::is_directory(b.general()));
    EXPECT_TRUE(fs::is_empty(b.general()));
}

TEST(CarvePass, FullFoldersMoveOnToNumberedFolders) {
    Disk disk(16);
    for (int s : {1, 3, 5, 7, 9}) disk.put(s, 0, kHeaderA);
    CarveBench b(disk);
    auto s = b.settings();
    // With two files per folder, the five headers fill aaa and aaa_001, and the fifth file goes to
    // aaa_002. Files in a numbered folder carry its suffix in their names.
    s.maxFilesPerFolder = 2;
    CarveEngine engine(s, b.opener, b.output, b.types, &b.listener);
    (void)engine.CarvePass(b.job, setOf(record(".aaa", 1 << 20, "FFD8FFE0", 1)),
                           CarvePassKind::General);
    EXPECT_TRUE(fs::exists(b.general() / "aaa" / "GNDR00002.aaa"));
    EXPECT_TRUE(fs::exists(b.general() / "aaa_001" / "GNDR00003_001.aaa"));
    EXPECT_TRUE(fs::exists(b.general() / "aaa_001" / "GNDR00004_001.aaa"));
    EXPECT_TRUE(fs::exists(b.general() / "aaa_002" / "GNDR00005_002.aaa"));
    // The type's entry ends with the folder that holds the fifth file, and a count of 1 for it.
    EXPECT_EQ(b.types.find("aaa")->count, 1u);
    EXPECT_EQ(b.types.find("aaa")->folderName, "aaa_002");
}

TEST(CarvePass, SamePathIsReplacedAndARefusedNameIsSkipped) {
    Disk disk(16);
    disk.put(1, 0, kHeaderA);
    disk.put(2, 0, kHeaderA);
    CarveBench b(disk);
    fs::create_directories(b.general() / "aaa");
    {
        std::ofstream old(b.general() / "aaa" / "GNDR00001.aaa", std::ios::binary);
        old << std::string(100000, 'x');
    }
    b.output.deniedNames = {"GNDR00002.aaa"};
    CarveEngine engine(b.settings(), b.opener, b.output, b.types, &b.listener);
    (void)engine.CarvePass(b.job, setOf(record(".aaa", 1 << 20, "FFD8FFE0", 1)),
                           CarvePassKind::General);
    // The 100000-byte file already there is replaced by the 512-byte carve of sector 1, which ends
    // at the next header.
    EXPECT_EQ(fileBytes(b.general() / "aaa" / "GNDR00001.aaa"), disk.slice(512, 512));
    EXPECT_FALSE(fs::exists(b.general() / "aaa" / "GNDR00002.aaa"));
    // The refused name is not retried. The same file, sector 2 to the disk end (14 sectors), takes
    // the next number, 3.
    EXPECT_EQ(fileBytes(b.general() / "aaa" / "GNDR00003.aaa"), disk.slice(1024, 14 * 512));
}

TEST(CarvePass, FullDestinationEndsTheSearchInsteadOfTruncatingSilently) {
    Disk disk(3000);
    // A header every 300 sectors gives files of 153600 bytes. With 200000 bytes of space, the
    // first fits and leaves 46400, and the second passes the budget.
    for (int s = 0; s < 3000; s += 300) disk.put(static_cast<std::uint64_t>(s), 0, kHeaderA);
    CarveBench b(disk);
    b.output.spaceLeft = 200000;
    CarveEngine engine(b.settings(), b.opener, b.output, b.types, &b.listener);
    auto r = engine.CarvePass(b.job, setOf(record(".aaa", 1 << 20, "FFD8FFE0", 1)),
                              CarvePassKind::General);
    ASSERT_TRUE(r.failure.has_value());
    EXPECT_EQ(r.failure->kind, ErrorKind::NoSpace);
    EXPECT_TRUE(r.stopped);
    EXPECT_TRUE(b.job.stopRequested());
    // 150 KiB files: the second one fills the disk, nothing is tried after it.
    EXPECT_EQ(b.output.created.size(), 2u);
    EXPECT_EQ(fileBytes(b.general() / "aaa" / "GNDR00001.aaa").size(), 300u * 512);
    // The file that filled the destination is removed and not counted as found.
    EXPECT_FALSE(std::filesystem::exists(b.general() / "aaa" / "GNDR00002.aaa"));
    EXPECT_EQ(r.filesFound, 1u);
    EXPECT_EQ(b.listener.files.size(), 1u);
}

TEST(CarvePass, ReadFailureAsksAndCancelSearchingEndsThePass) {
    Disk disk(2048);
    disk.put(1100, 0, kHeaderA);
    CarveBench b(disk);
    // The card is pulled while the third chunk is read.
    auto faults = b.opener.faults;
    // The lambda shares the faults object with the opener. The read at the third chunk's offset
    // sets gone, and every later read fails.
    b.opener.allowRead = [faults](std::uint64_t off) {
        if (off == 2 * kChunkBytes) faults->gone = true;
        return !faults->gone;
    };
    // The scripted answer is Cancel Searching. The header at 1100 lies in the unread third chunk
    // (sectors 1024..1535), so nothing is found.
    b.decisions.mediumAnswers.push_back({MediumRemovedAction::CancelSearching, false});
    CarveEngine engine(b.settings(), b.opener, b.output, b.types, &b.listener,
                       std::chrono::milliseconds(1));
    auto r = engine.CarvePass(b.job, setOf(record(".aaa", 1 << 20, "FFD8FFE0", 1)),
                              CarvePassKind::General);
    EXPECT_TRUE(r.stopped);
    EXPECT_FALSE(r.failure.has_value());
    EXPECT_EQ(b.decisions.asked, (std::vector<std::string>{"medium:disk"}));
    EXPECT_TRUE(b.listener.files.empty());
}

TEST(CarvePass, RetryAndContinueForTheRestOfTheSearchRetriesWithoutAsking) {
    Disk disk(2048);
    disk.put(1100, 0, kHeaderA);
    CarveBench b(disk);
    // The card is pulled at the third chunk and back after three failed reads.
    auto faults = b.opener.faults;
    faults->returnAfterFailedReads = 3;
    b.opener.allowRead = [faults](std::uint64_t off) {
        // The check on failedWhileGone sets gone only before any failed read, so once three reads
        // have failed and the card is back, the lambda does not remove it again.
        if (off == 2 * kChunkBytes && faults->failedWhileGone == 0) faults->gone = true;
        return !faults->gone;
    };
    // The true flag stands for the rest of the search: the three failed reads lead to one question
    // only.
    b.decisions.mediumAnswers.push_back({MediumRemovedAction::RetryAndContinue, true});
    CarveEngine engine(b.settings(), b.opener, b.output, b.types, &b.listener,
                       std::chrono::milliseconds(1));
    auto r = engine.CarvePass(b.job, setOf(record(".aaa", 1 << 20, "FFD8FFE0", 1)),
                              CarvePassKind::General);
    EXPECT_FALSE(r.stopped);
    EXPECT_EQ(b.decisions.asked.size(), 1u);
    ASSERT_EQ(b.listener.files.size(), 1u);
    EXPECT_EQ(b.listener.files[0].startSector, 1100u);
}

TEST(CarvePass, DriveThatCannotBeOpenedAsksAndRetries) {
    Disk disk(64);
    disk.put(8, 0, kHeaderA);
    CarveBench b(disk);
    // The first open fails; the scripted answer retries, and the second open succeeds.
    b.opener.failOpens = 1;
    b.decisions.mediumAnswers.push_back({MediumRemovedAction::RetryAndContinue, false});
    CarveEngine engine(b.settings(), b.opener, b.output, b.types, &b.listener,
                       std::chrono::milliseconds(1));
    auto r = engine.CarvePass(b.job, setOf(record(".aaa", 1 << 20, "FFD8FFE0", 1)),
                              CarvePassKind::General);
    EXPECT_FALSE(r.stopped);
    EXPECT_EQ(b.decisions.asked.size(), 1u);
    EXPECT_EQ(b.listener.files.size(), 1u);

    CarveBench c(disk);
    c.opener.failOpens = 1;  // no scripted answer: Cancel Searching
    CarveEngine cancelled(c.settings(), c.opener, c.output, c.types, &c.listener);
    auto rc = cancelled.CarvePass(c.job, setOf(record(".aaa", 1 << 20, "FFD8FFE0", 1)),
                                  CarvePassKind::General);
    EXPECT_TRUE(rc.stopped);
    EXPECT_TRUE(c.listener.files.empty());
}

TEST(CarvePass, ReadFailureInTheLastChunkIsSkippedSilently) {
    Disk disk(1200);
    disk.put(10, 0, kHeaderA);
    CarveBench b(disk);
    auto faults = b.opener.faults;
    // The last chunk here is sectors 1024..1199. Every read from the third chunk on fails, and the
    // engine gives it up without asking.
    b.opener.allowRead = [faults](std::uint64_t off) {
        if (off >= 2 * kChunkBytes) faults->gone = true;
        return !faults->gone;
    };
    CarveEngine engine(b.settings(), b.opener, b.output, b.types, &b.listener,
                       std::chrono::milliseconds(1));
    auto r = engine.CarvePass(b.job, setOf(record(".aaa", 1 << 20, "FFD8FFE0", 1)),
                              CarvePassKind::General);
    EXPECT_FALSE(r.stopped);
    EXPECT_TRUE(b.decisions.asked.empty());
    ASSERT_EQ(b.listener.files.size(), 1u);
    // The sectors given up are zeros in the file, which is named damaged.
    EXPECT_EQ(b.listener.files[0].bytes, 1190u * 512);
    EXPECT_TRUE(b.listener.files[0].damaged);
    EXPECT_EQ(r.damagedFiles.size(), 1u);
}

TEST(CarvePass, StopClosesTheOpenFileAndKeepsWhatWasWritten) {
    Disk disk(4096);
    disk.put(0, 0, kHeaderA);
    disk.put(1500, 0, kHeaderA);
    CarveBench b(disk);
    struct StopOnFirst : CarveListener {
        JobContext* job = nullptr;
        std::vector<CarvedFile> files;
        // Asks to stop at every close. The first close comes when the header at sector 1500 ends
        // the first file.
        void fileClosed(const CarvedFile& f) override {
            files.push_back(f);
            job->requestStop();
        }
    } listener;
    listener.job = &b.job;
    CarveEngine engine(b.settings(), b.opener, b.output, b.types, &listener);
    auto r = engine.CarvePass(b.job, setOf(record(".aaa", 8 << 20, "FFD8FFE0", 1)),
                              CarvePassKind::General);
    EXPECT_TRUE(r.stopped);
    ASSERT_EQ(listener.files.size(), 2u);
    // The first file runs from sector 0 to the second header, 1500 sectors.
    EXPECT_EQ(listener.files[0].bytes, 1500u * 512);
    // The second file was cut by the stop before its first chunk flush.
    EXPECT_EQ(listener.files[1].bytes, 0u);
    // The stop ends reading before the last sector of the 4096.
    EXPECT_LT(b.reporter.progressCalls.back().first, 4096u);
}

}  // namespace
}  // namespace pellorin
