// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <thread>

#include "disk/medium_removed.h"
#include "disk/sector_access.h"
#include "platform/file_source.h"
#include "support/memory_source.h"
#include "support/scripted.h"
#include "support/test_images.h"

namespace pellorin {
namespace {

using test::MemoryOpener;

// Each byte holds its sector index plus one, truncated to 8 bits. Sector 0 reads 1, sector 50
// reads 51, and sector 255 wraps to 0, so a test can tell which sector landed in a buffer.
std::vector<std::uint8_t> patterned(std::size_t sectors) {
    std::vector<std::uint8_t> v(sectors * kSectorSize);
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<std::uint8_t>(i / kSectorSize + 1);
    return v;
}

TEST(RangeLimit, AppliesOnlyAfterFirstBasicOrDeepScan) {
    MemoryOpener opener;
    opener.add("img", patterned(100));
    std::vector<std::uint8_t> buf(kSectorSize);
    SectorAccessState access;
    access.activeMode = SearchMode::Basic;
    // A limit of 50 sectors in bytes.
    access.rangeLimitBytes = 50 * kSectorSize;

    // Before the first finished scan no bound applies.
    EXPECT_TRUE(ReadSectors(opener, access, 1, "img", 60, buf));

    // One finished Basic scan switches the limit on for Basic mode.
    access.basicScanCount = 1;
    EXPECT_TRUE(ReadSectors(opener, access, 1, "img", 50, buf)) << "offset equal to the limit";
    // 51 is the pattern of sector 50, so the read really came from the limit itself.
    EXPECT_EQ(buf[0], 51);
    EXPECT_FALSE(ReadSectors(opener, access, 1, "img", 51, buf)) << "one sector further";
    // The sector-based entry point gives the refusal as an OutOfRange error, where ReadSectors
    // only returns false.
    auto refused = readSectors(opener, access, "img", 51, 1, buf);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, ErrorKind::OutOfRange);

    // The Deep counter governs Deep Search; carving modes are never bounded.
    access.activeMode = SearchMode::Deep;
    // Deep mode looks only at deepScanCount, still 0 here, so the Basic count has no effect.
    EXPECT_TRUE(ReadSectors(opener, access, 1, "img", 60, buf));
    access.deepScanCount = 2;
    EXPECT_FALSE(ReadSectors(opener, access, 1, "img", 60, buf));
    access.activeMode = SearchMode::Photo;
    EXPECT_TRUE(ReadSectors(opener, access, 1, "img", 60, buf));
    // Clearing the counters lifts the bound again.
    access.resetScanCounters();
    access.activeMode = SearchMode::Basic;
    EXPECT_TRUE(ReadSectors(opener, access, 1, "img", 60, buf));
}

TEST(ReadSectors, ShortReadAtEndZeroesTheRestAndReportsTheCount) {
    MemoryOpener opener;
    auto bytes = patterned(3);
    // 1436 bytes: sector 1 is whole and sector 2 holds 412 bytes.
    bytes.resize(3 * kSectorSize - 100);  // the medium ends inside the third sector
    opener.add("img", bytes);
    std::vector<std::uint8_t> buf(2 * kSectorSize, 0xEE);
    auto r = readSectors(opener, SectorAccessState{}, "img", 1, 2, buf);
    ASSERT_TRUE(r.ok());
    // 512 + 412 = 924 bytes, which is 2 × 512 − 100.
    EXPECT_EQ(*r, 2 * kSectorSize - 100);
    EXPECT_EQ(buf[0], 2);
    EXPECT_EQ(buf[kSectorSize], 3);
    for (std::size_t i = 2 * kSectorSize - 100; i < buf.size(); ++i) ASSERT_EQ(buf[i], 0) << i;

    // Entirely past the end: nothing read, the boolean entry point says no.
    std::fill(buf.begin(), buf.end(), 0xEE);
    r = readSectors(opener, SectorAccessState{}, "img", 10, 2, buf);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, 0u);
    // Even a read that gets nothing clears the buffer.
    EXPECT_EQ(buf[0], 0);
    EXPECT_FALSE(ReadSectors(opener, SectorAccessState{}, 2, "img", 10, buf));
}

TEST(ReadSectors, RejectsSmallBuffersForeignReaderModesAndHugeSectors) {
    MemoryOpener opener;
    opener.add("img", patterned(4));
    std::vector<std::uint8_t> buf(kSectorSize);
    // A one-sector buffer cannot take two sectors.
    EXPECT_FALSE(readSectors(opener, {}, "img", 0, 2, buf).ok());
    SectorAccessState legacy;
    legacy.readerMode = 'F';
    auto r = readSectors(opener, legacy, "img", 0, 1, buf);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, ErrorKind::Unsupported);
    // Half of UINT64_MAX in sectors overflows when turned into bytes.
    EXPECT_FALSE(readSectors(opener, {}, "img", UINT64_MAX / 2, 1, buf).ok());
    EXPECT_FALSE(readSectors(opener, {}, "missing", 0, 1, buf).ok());
}

TEST(FileSectorSource, OpensReadOnlyEvenWhenTheFileIsWritable) {
    test::TempDir tmp;
    auto path = (tmp / "card.img").string();
    { std::ofstream(path) << std::string(4096, 'x'); }
    auto src = FileSectorSource::open(path);
    ASSERT_TRUE(src.ok()) << src.error().message;
    // The kernel's record of the open flags: the access mode must be O_RDONLY, with O_CLOEXEC.
    std::ifstream info("/proc/self/fdinfo/" + std::to_string((*src)->fd()));
    std::string key;
    unsigned long flags = ~0ul;
    while (info >> key) {
        if (key == "flags:") {
            info >> std::oct >> flags;
            break;
        }
    }
    ASSERT_NE(flags, ~0ul);
    EXPECT_EQ(flags & O_ACCMODE, static_cast<unsigned long>(O_RDONLY));
    EXPECT_NE(flags & O_CLOEXEC, 0ul);
    EXPECT_EQ((*src)->sizeBytes(), 4096u);

    // A read-only image opens and reads.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    auto ro = FileSectorSource::open(path);
    ASSERT_TRUE(ro.ok());
    std::vector<std::uint8_t> buf(kSectorSize);
    auto n = (*ro)->readAt(512, buf);
    ASSERT_TRUE(n.ok());
    EXPECT_EQ(*n, 512u);
    EXPECT_EQ(buf[0], 'x');
}

TEST(FileSectorSource, BadPathsGiveClearErrors) {
    test::TempDir tmp;
    auto missing = FileSectorSource::open((tmp / "nope.img").string());
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
    EXPECT_NE(missing.error().message.find("nope.img"), std::string::npos);

    auto dir = FileSectorSource::open(tmp.path().string());
    ASSERT_FALSE(dir.ok());
    EXPECT_NE(dir.error().message.find("is a directory"), std::string::npos);

    // /dev/null is not a regular file and is refused.
    auto fifo = FileSectorSource::open("/dev/null");
    ASSERT_FALSE(fifo.ok());

    auto empty = (tmp / "empty.img").string();
    { std::ofstream{empty}; }
    auto e = FileSectorSource::open(empty);
    ASSERT_TRUE(e.ok());
    std::vector<std::uint8_t> buf(kSectorSize, 1);
    SectorReader reader(std::move(e.value()));
    auto r = reader.read(0, buf);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, 0u);
    // The buffer, filled with 1 beforehand, is cleared by the empty read.
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(reader.totalSectors(), 0u);
}

// A card that drops off the bus after `workingReads` reads: every later read fails with `err`,
// and so does the size query unless `sizeStays` (a descriptor that still knows the old size).
// Sector 0 keeps reading, as from the page cache.
class DroppedCard : public SectorSource {
  public:
    DroppedCard(std::uint64_t sectors, std::uint64_t workingReads, int err, bool sizeStays)
        : size_(sectors * kSectorSize), working_(workingReads), err_(err), sizeStays_(sizeStays) {}
    const std::string& path() const override { return path_; }
    std::uint64_t sizeBytes() const override { return size_; }
    Result<std::size_t> readAt(std::uint64_t offset, MutableByteSpan out) override {
        ++reads;
        // The count rises before the check, so call workingReads + 1 is the first to fail; offset
        // 0 is exempt.
        if (reads > working_ && offset != 0) return makeError(ErrorKind::Io, "gone", err_);
        std::fill(out.begin(), out.end(), std::uint8_t{0x5A});
        return out.size();
    }
    Result<std::uint64_t> currentSizeBytes() override {
        // Fails only once reads have run past the working count and sizeStays is false.
        if (reads > working_ && !sizeStays_) return makeError(ErrorKind::Io, "no size", err_);
        return size_;
    }
    // Public so tests can bound how often the policy read the card.
    std::uint64_t reads = 0;

  private:
    std::string path_ = "card";
    std::uint64_t size_, working_;
    int err_;
    bool sizeStays_;
};

class MediumRemovedTest : public ::testing::Test {
  protected:
    // reporter and decisions are declared before job, so both exist when job is built from them.
    MediumRemovedTest() : job(reporter, decisions) {
        opener.add("card", patterned(4096));
        // A zero pause keeps retries from sleeping.
        medium.settings.retryPauseMs = 0;
        // The reader is built while the card is healthy; breakMedium only makes later operations
        // fail.
        reader = std::make_unique<SectorReader>(std::move(opener.open("card").value()));
    }
    // The card is pulled: reads, size queries and opens fail until it comes back.
    void breakMedium() { opener.faults->gone = true; }
    MediumReadPolicy::Outcome read(MediumReadPolicy& policy, std::uint64_t sector) {
        // Passes 4096, the card's sector count, as the range bound.
        return policy.read(*reader, sector, buf, 4096);
    }

    MemoryOpener opener;
    MediumState medium;
    std::unique_ptr<SectorReader> reader;
    test::ScriptedDecisions decisions;
    test::RecordingReporter reporter;
    JobContext job;
    std::vector<std::uint8_t> buf = std::vector<std::uint8_t>(kChunkBytes, 0xAA);
};

TEST_F(MediumRemovedTest, FailureInTheLastChunkIsSkippedSilently) {
    breakMedium();
    MediumReadPolicy policy(job, &opener, &medium);
    // Sector 3584 starts the last 512-sector chunk.
    const auto o = read(policy, 4096 - 512);
    EXPECT_FALSE(o.cancelled);
    EXPECT_EQ(o.unreadable, 512u);
    EXPECT_TRUE(decisions.asked.empty());
    // The 0xAA fill is replaced by zeros.
    EXPECT_EQ(buf[0], 0) << "a failed chunk is cleared";
}

TEST_F(MediumRemovedTest, CancelStopsTheSearch) {
    breakMedium();
    decisions.mediumAnswers.push_back({MediumRemovedAction::CancelSearching, false});
    MediumReadPolicy policy(job, &opener, &medium);
    EXPECT_TRUE(read(policy, 0).cancelled);
    EXPECT_TRUE(job.stopRequested());
    EXPECT_TRUE(medium.gone);
    EXPECT_EQ(decisions.asked.size(), 1u);
}

TEST_F(MediumRemovedTest, CancelRecordsTheSectorTheMediumStoppedAt) {
    // Two chunks read, then the card is pulled: the search got as far as sector 1024.
    opener.faults->vanishAfterReads = opener.faults->reads + 2;
    decisions.mediumAnswers.push_back({MediumRemovedAction::CancelSearching, false});
    MediumReadPolicy policy(job, &opener, &medium);
    std::uint64_t at = 0;
    for (; at < 4096; at += 512)
        if (read(policy, at).cancelled) break;
    ASSERT_EQ(at, 1024u);
    EXPECT_TRUE(medium.gone);
    EXPECT_EQ(medium.goneAt, 1024u);
    EXPECT_EQ(searchCutShortText(medium.goneAt),
              "The search was cut short at sector 1024: the medium stopped answering (removed, "
              "detached or truncated). What was found up to there is shown.");
    // A later failure of the same search does not move it; a new search forgets it.
    medium.markGone(3000);
    // The first recorded sector wins within a search.
    EXPECT_EQ(medium.goneAt, 1024u);
    medium.startSearch();
    EXPECT_FALSE(medium.gone);
    medium.markGone(3000);
    EXPECT_EQ(medium.goneAt, 3000u);
}

TEST_F(MediumRemovedTest, AFailedOpenCancelledIsGoneWhereTheJobWouldHaveStarted) {
    breakMedium();
    decisions.mediumAnswers.push_back({MediumRemovedAction::CancelSearching, false});
    MediumReadPolicy policy(job, &opener, &medium);
    EXPECT_FALSE(policy.open("card", nullptr, 2048).has_value());
    EXPECT_TRUE(medium.gone);
    // The sector passed to open becomes the point where the medium was lost.
    EXPECT_EQ(medium.goneAt, 2048u);
}

TEST_F(MediumRemovedTest, ADeviceThatIsNoLongerConnectedIsAskedAboutAtOnce) {
    // ENOTCONN while the size query still answers and sector 0 still reads from the cache:
    // not a bad area to read sector by sector, the device is gone.
    auto owned = std::make_unique<DroppedCard>(100 * 512, 2, ENOTCONN, true);
    DroppedCard* card = owned.get();
    SectorReader dropped(std::move(owned));
    decisions.mediumAnswers.push_back({MediumRemovedAction::CancelSearching, false});
    MediumReadPolicy policy(job, nullptr, &medium);
    std::uint64_t at = 0;
    for (; at < 100 * 512; at += 512)
        if (policy.read(dropped, at, buf, 100 * 512).cancelled) break;
    EXPECT_EQ(at, 1024u);
    EXPECT_EQ(medium.goneAt, 1024u);
    EXPECT_EQ(decisions.asked.size(), 1u);
    // Four reads at most: the policy asks at once instead of probing sector by sector.
    EXPECT_LE(card->reads, 4u);
}

TEST_F(MediumRemovedTest, UnattendedRetriesOnAVanishedDeviceEndItsReadingForTheJob) {
    // "Retry always", and the card never comes back: after the bounded tries the rest of the
    // range is zeros without another read, the skipped areas included.
    auto owned = std::make_unique<DroppedCard>(200 * 512, 3, ENXIO, false);
    DroppedCard* card = owned.get();
    SectorReader dropped(std::move(owned));
    decisions.mediumAnswers = {{MediumRemovedAction::RetryAndContinue, true}};
    medium.settings.unattendedRetries = 3;
    MediumReadPolicy policy(job, nullptr, &medium);
    for (std::uint64_t at = 0; at < 200 * 512; at += 512) {
        const auto o = policy.read(dropped, at, buf, 200 * 512);
        ASSERT_FALSE(o.cancelled) << at;
        if (at >= 3 * 512) {
            // From sector 1536 on, every chunk counts in full as given up, with no read behind it.
            EXPECT_EQ(o.unreadable + o.skipped, 512u) << at;
        }
    }
    // Revisiting skipped areas on the gone card still returns true.
    EXPECT_TRUE(policy.revisitSkipped(dropped, 512, [](std::uint64_t, ByteSpan) {}));
    EXPECT_TRUE(medium.gone);
    EXPECT_EQ(medium.goneAt, 3u * 512);
    EXPECT_EQ(decisions.asked.size(), 1u);
    // The bound is 3 + 1 + 3 + 2 = 9 reads.
    EXPECT_LE(card->reads, 3u + 1 + 3 + 2) << "reads bounded, not one per area of the range";
}

TEST_F(MediumRemovedTest, RetryWithoutTheBoxAsksAgainAtTheNextFailure) {
    breakMedium();
    // Answers are used in order: two retries without the box, then cancel.
    decisions.mediumAnswers = {{MediumRemovedAction::RetryAndContinue, false},
                               {MediumRemovedAction::RetryAndContinue, false},
                               {MediumRemovedAction::CancelSearching, false}};
    MediumReadPolicy policy(job, &opener, &medium);
    EXPECT_TRUE(read(policy, 0).cancelled);
    EXPECT_EQ(decisions.asked.size(), 3u);
    EXPECT_GE(opener.openCount, 3) << "each retry reopens the drive path";
}

TEST_F(MediumRemovedTest, RetryWithTheBoxNeverAsksAgainAndReadsOnceTheMediumIsBack) {
    decisions.mediumAnswers = {{MediumRemovedAction::RetryAndContinue, true}};
    MediumReadPolicy policy(job, &opener, &medium);
    breakMedium();
    // The medium answers again after three failed reads.
    opener.faults->returnAfterFailedReads = 3;
    const auto o = read(policy, 512);
    ASSERT_FALSE(o.cancelled);
    EXPECT_EQ(o.bytes, kChunkBytes);
    EXPECT_EQ(o.unreadable, 0u);
    // Sector 512 holds the pattern 513, which truncates to 1.
    EXPECT_EQ(buf[0], 513 & 0xFF);
    EXPECT_EQ(decisions.asked.size(), 1u);
    EXPECT_FALSE(medium.gone) << "the medium came back: nothing was lost";
    // A later failure in the same search retries without a question.
    breakMedium();
    // Resetting the failure counter makes the medium come back after two more failures.
    opener.faults->failedWhileGone = 0;
    opener.faults->returnAfterFailedReads = 2;
    ASSERT_FALSE(read(policy, 1024).cancelled);
    EXPECT_EQ(decisions.asked.size(), 1u);
}

TEST_F(MediumRemovedTest, RetryAlwaysIsBoundedAndThenGivesTheAreaUp) {
    breakMedium();
    decisions.mediumAnswers = {{MediumRemovedAction::RetryAndContinue, true}};
    medium.settings.unattendedRetries = 3;
    MediumReadPolicy policy(job, &opener, &medium);
    const auto o = read(policy, 0);
    EXPECT_FALSE(o.cancelled);
    EXPECT_EQ(o.unreadable + o.skipped, 512u);
    EXPECT_TRUE(medium.gone);
    EXPECT_EQ(decisions.asked.size(), 1u);
    // Later areas are given up at once, without another round of waiting and reopening.
    const int before = opener.openCount;
    const auto later = read(policy, 2048);
    EXPECT_EQ(later.unreadable + later.skipped, 512u);
    EXPECT_EQ(opener.openCount, before);
}

TEST_F(MediumRemovedTest, StopEndsUnattendedRetries) {
    breakMedium();
    decisions.mediumAnswers = {{MediumRemovedAction::RetryAndContinue, true}};
    medium.settings.retryPauseMs = 5;
    // At 5 ms a pause, a million retries would take about 5000 seconds.
    medium.settings.unattendedRetries = 1000000;  // hours without Stop
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The stop arrives from another thread, so the retry loop must check it between tries.
        job.requestStop();
    });
    MediumReadPolicy policy(job, &opener, &medium);
    EXPECT_TRUE(read(policy, 0).cancelled);
    // Joined only after the read returns, so the stop thread never outlives the fixture.
    stopper.join();
}

}  // namespace
}  // namespace pellorin
