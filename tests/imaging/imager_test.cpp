// SPDX-License-Identifier: GPL-3.0-or-later
// The imaging engine on in-memory media: healthy and failing sources, stop and resume, a full
// destination, a medium that goes away, and the mapfile it writes read back.

#include <gtest/gtest.h>

#include <random>

#include "disk/ddrescue_map.h"
#include "imaging/imager.h"
#include "imaging/imaging_session.h"
#include "support/decisions.h"
#include "support/memory_source.h"

namespace pellorin {
namespace {

using test::FaultPlan;
using test::MemorySource;

std::shared_ptr<std::vector<std::uint8_t>> randomBytes(std::size_t n, unsigned seed = 7) {
    auto v = std::make_shared<std::vector<std::uint8_t>>(n);
    std::mt19937 rng(seed);
    for (auto& b : *v) b = static_cast<std::uint8_t>(rng());
    return v;
}

// The image in memory; the map as last saved. Writes fail with ENOSPC past `capacity` bytes
// written in all.
class MemoryImage : public ImageOutput {
  public:
    explicit MemoryImage(std::size_t size) : bytes(size, 0) {}
    Status writeAt(std::uint64_t offset, ByteSpan data) override {
        if (written + data.size() > capacity)
            return makeError(ErrorKind::NoSpace, "injected: no space left on device", ENOSPC);
        EXPECT_LE(offset + data.size(), bytes.size());
        std::copy(data.begin(), data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
        written += data.size();
        return Status::success();
    }
    Status sync() override {
        ++syncs;
        synced = bytes;
        return Status::success();
    }
    Status saveMap(const std::string& text) override {
        // The map is saved only after the image it describes was made durable.
        EXPECT_EQ(synced, bytes);
        map = text;
        ++saves;
        return Status::success();
    }
    std::optional<std::uint64_t> allocatedBytes() override { return written; }

    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> synced;
    std::string map;
    std::uint64_t capacity = UINT64_MAX;
    std::uint64_t written = 0;
    int syncs = 0;
    int saves = 0;
};

// Stops the job once `afterProgress` progress reports came in.
class StoppingReporter : public JobReporter {
  public:
    explicit StoppingReporter(std::stop_source stop, int afterProgress = -1)
        : stop_(std::move(stop)), left_(afterProgress) {}
    void progress(std::uint64_t, std::uint64_t) override {
        ++seen;
        if (left_ >= 0 && left_-- == 0) stop_.request_stop();
    }
    int seen = 0;

  private:
    std::stop_source stop_;
    int left_;
};

struct Run {
    ImagingOutcome outcome;
    std::string map;
    int progressReports = 0;
};

// Fast settings: small reads so that small media have many blocks; progress on every read.
ImagingSettings testSettings() {
    ImagingSettings s;
    s.copyBytes = 64 * 1024;
    s.smallCopyBytes = 8 * 1024;
    s.firstSkip = 4 * 1024;
    s.saveEvery = std::chrono::milliseconds(0);
    s.progressEvery = std::chrono::milliseconds(0);
    return s;
}

Run image(SectorSource& source, MemoryImage& out, RescueMap map, ImagingSettings settings,
          int stopAfter = -1) {
    std::stop_source stop;
    StoppingReporter reporter(stop, stopAfter);
    NonInteractiveDecisions decisions;
    JobContext job(reporter, decisions, stop);
    Imager imager(source, out, std::move(map),
                  {"Source size: " + std::to_string(source.sizeBytes())}, settings);
    Run r{imager.run(job), out.map, 0};
    r.progressReports = reporter.seen;
    return r;
}

RescueMap mapFrom(const std::string& text, std::uint64_t size) {
    auto parsed = parseDdrescueMapText(text);
    EXPECT_TRUE(parsed.ok()) << (parsed.ok() ? "" : parsed.error().message);
    auto map = RescueMap::fromMapfile(*parsed, size);
    EXPECT_TRUE(map.ok());
    return std::move(map.value());
}

// Every byte outside the bad sectors equals the source; the bad ones are zeros.
void expectImageOf(const std::vector<std::uint8_t>& source, const std::vector<std::uint8_t>& img,
                   const std::set<std::uint64_t>& bad) {
    ASSERT_EQ(source.size(), img.size());
    for (std::size_t i = 0; i < source.size(); ++i) {
        const bool isBad = bad.count(i / 512) > 0;
        if (img[i] != (isBad ? 0 : source[i])) {
            ADD_FAILURE() << "byte " << i << " (sector " << i / 512 << ") is wrong";
            return;
        }
    }
}

TEST(RescueMap, SetsSplitsAndMergesBlocksAndCountsEachStatus) {
    RescueMap m(10000);
    m.set(1000, 500, kFinished);
    m.set(1500, 500, kFinished);
    m.set(0, 100, kBadSector);
    EXPECT_EQ(m.blockCount(), 4u);  // - ? + ?
    EXPECT_EQ(m.bytesWith(kFinished), 1000u);
    EXPECT_EQ(m.bytesWith(kNonTried), 10000u - 1100u);
    m.set(100, 900, kFinished);  // bridges to the finished block
    EXPECT_EQ(m.blockAt(500).pos, 100u);
    EXPECT_EQ(m.blockAt(500).size, 1900u);
    m.set(9000, 5000, kNonScraped);  // clipped at the end
    EXPECT_EQ(m.bytesWith(kNonScraped), 1000u);
    EXPECT_EQ(m.nextWith(kNonTried, 0).pos, 2000u);
    EXPECT_EQ(m.nextWith(kNonTried, 3000).pos, 3000u);
    EXPECT_EQ(m.nextWith(kNonTrimmed, 0).size, 0u);
    std::uint64_t sum = 0;
    for (char c : std::string("?*/-+")) sum += m.bytesWith(c);
    EXPECT_EQ(sum, 10000u);
    // A strip of ten shares: bad first, untried in the middle, non-scraped at the end.
    EXPECT_EQ(m.strip(10), std::string("-+") + std::string(7, kNonTried) + "/");
}

TEST(RescueMap, TheMapfileIsDdrescuesFormatAndReadsBackAsTheSameAreas) {
    RescueMap m(4096 * 512 + 100);
    m.set(0, 4096 * 512 + 100, kFinished);
    m.set(512 * 10, 512 * 3, kBadSector);
    m.set(512 * 20, 512, kNonScraped);
    const std::string text = m.toMapfile({"Source size: 1"}, 0x1400, '/', 1);
    EXPECT_NE(text.find("# current_pos  current_status  current_pass\n0x00001400     /"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\n0x00001400  0x00000600  -\n"), std::string::npos) << text;
    auto back = parseDdrescueMapText(text);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->blocks, m.blocks());
    EXPECT_EQ(back->currentPos, 0x1400u);
    ASSERT_FALSE(back->comments.empty());
    EXPECT_EQ(back->comments[0], " Source size: 1");
    // Pellorin's reader of ddrescue maps takes the not-finished areas as unreadable sectors.
    auto spans = parseDdrescueMap(text, m.size());
    ASSERT_TRUE(spans.ok());
    EXPECT_EQ(*spans, (std::vector<SectorSpan>{{10, 3}, {20, 1}}));
    EXPECT_EQ(imagingPhaseStatus(ImagingPhase::Trimming), '*');
}

TEST(Imager, AHealthySourceIsCopiedByteExactWhateverItsLength) {
    for (std::size_t size :
         {std::size_t{1} << 20, (std::size_t{3} << 20) + 700, std::size_t{300}}) {
        SCOPED_TRACE(size);
        auto bytes = randomBytes(size);
        MemorySource src("card", bytes);
        MemoryImage out(size);
        auto r = image(src, out, RescueMap(size), testSettings());
        EXPECT_EQ(r.outcome.end, ImagingEnd::Complete) << r.outcome.message;
        EXPECT_EQ(out.bytes, *bytes);
        EXPECT_EQ(r.outcome.last.rescued, size);
        EXPECT_TRUE(r.outcome.badAreas.empty());
        auto spans = parseDdrescueMap(r.map, size);
        ASSERT_TRUE(spans.ok());
        EXPECT_TRUE(spans->empty());
    }
}

TEST(Imager, BadSectorsAreFoundExactlyAndEveryOtherSectorIsCopied) {
    const std::size_t size = 2 << 20;
    auto bytes = randomBytes(size);
    auto faults = std::make_shared<FaultPlan>();
    faults->addBad(5);        // one sector
    faults->addBad(250, 20);  // across a read boundary (sector 256 = 128 KiB)
    faults->addBad(1000, 1);  // two runs in one small read: the middle is scraped
    faults->addBad(1010, 2);
    faults->addBad(4095, 1);  // the last sector
    MemorySource src("card", bytes, faults);
    MemoryImage out(size);
    auto r = image(src, out, RescueMap(size), testSettings());
    EXPECT_EQ(r.outcome.end, ImagingEnd::Unreadable) << r.outcome.message;
    expectImageOf(*bytes, out.bytes, faults->badSectors);
    auto spans = parseDdrescueMap(r.map, size);
    ASSERT_TRUE(spans.ok());
    EXPECT_EQ(*spans,
              (std::vector<SectorSpan>{{5, 1}, {250, 20}, {1000, 1}, {1010, 2}, {4095, 1}}));
    EXPECT_EQ(r.outcome.last.unreadable, faults->badSectors.size() * 512);
    EXPECT_EQ(r.outcome.last.pending, 0u);
    // Every status left in the map is finished or bad.
    for (const auto& b : mapFrom(r.map, size).blocks())
        EXPECT_TRUE(b.status == kFinished || b.status == kBadSector) << b.status << " at " << b.pos;
}

TEST(Imager, WithoutScrapingTheRestIsLeftForALaterRunThatEndsAsOneRunWould) {
    const std::size_t size = 1 << 20;
    auto bytes = randomBytes(size);
    auto faults = std::make_shared<FaultPlan>();
    faults->addBad(1000, 1);
    faults->addBad(1010, 2);
    MemorySource src("card", bytes, faults);
    MemoryImage out(size);
    auto settings = testSettings();
    settings.scrape = false;
    auto first = image(src, out, RescueMap(size), settings);
    EXPECT_EQ(first.outcome.end, ImagingEnd::Unreadable);
    EXPECT_NE(first.outcome.message.find("5.00 KB of it is still to be read"), std::string::npos)
        << first.outcome.message;
    // Trimmed from both edges up to sectors 1000 and 1011: 1001..1010 are left to scrape.
    EXPECT_EQ(mapFrom(first.map, size).bytesWith(kNonScraped), 10u * 512);
    auto second = image(src, out, mapFrom(first.map, size), testSettings());
    expectImageOf(*bytes, out.bytes, faults->badSectors);
    EXPECT_EQ(mapFrom(second.map, size).bytesWith(kBadSector), 3u * 512);
    EXPECT_EQ(mapFrom(second.map, size).bytesWith(kNonScraped), 0u);
}

TEST(Imager, StopThenResumeGivesTheSameImageAndMapAsOneRun) {
    const std::size_t size = 3 << 20;
    auto bytes = randomBytes(size);
    auto faults = std::make_shared<FaultPlan>();
    faults->addBad(100, 7);
    faults->addBad(3000, 300);
    faults->addBad(6000, 1);
    MemorySource src("card", bytes, faults);
    MemoryImage once(size);
    auto whole = image(src, once, RescueMap(size), testSettings());

    // Stopped at several points (copying, trimming, scraping), each resumed from the saved map.
    const int n = whole.progressReports;
    ASSERT_GT(n, 100);
    for (int stopAfter : {3, n / 4, n / 2, n * 9 / 10}) {
        SCOPED_TRACE(stopAfter);
        MemoryImage out(size);
        auto first = image(src, out, RescueMap(size), testSettings(), stopAfter);
        ASSERT_EQ(first.outcome.end, ImagingEnd::Stopped);
        EXPECT_NE(first.outcome.message.find("continue"), std::string::npos);
        auto rest = image(src, out, mapFrom(first.map, size), testSettings());
        EXPECT_EQ(rest.outcome.end, ImagingEnd::Unreadable);
        EXPECT_EQ(out.bytes, once.bytes);
        EXPECT_EQ(mapFrom(rest.map, size).blocks(), mapFrom(whole.map, size).blocks());
    }
}

TEST(Imager, AFullDestinationStopsWithTheMapSavedAndSaysHowMuchIsNeeded) {
    const std::size_t size = 2 << 20;
    auto bytes = randomBytes(size);
    MemorySource src("card", bytes);
    MemoryImage out(size);
    out.capacity = 700 * 1024;
    auto r = image(src, out, RescueMap(size), testSettings());
    EXPECT_EQ(r.outcome.end, ImagingEnd::NoSpace);
    // 640 KiB of 64 KiB reads went in; the map claims those and no more.
    EXPECT_NE(r.outcome.message.find("needs 1.38 MB more"), std::string::npos) << r.outcome.message;
    RescueMap saved = mapFrom(r.map, size);
    EXPECT_EQ(saved.bytesWith(kFinished), out.written);
    EXPECT_EQ(saved.bytesWith(kBadSector), 0u) << "a write failure is not a bad sector";
    // With room again, the same image and map continue to a byte-exact end.
    out.capacity = UINT64_MAX;
    auto rest = image(src, out, std::move(saved), testSettings());
    EXPECT_EQ(rest.outcome.end, ImagingEnd::Complete);
    EXPECT_EQ(out.bytes, *bytes);
}

TEST(Imager, AMediumThatGoesAwayEndsTheRunAndItsMapContinuesLater) {
    const std::size_t size = 2 << 20;
    auto bytes = randomBytes(size);
    auto faults = std::make_shared<FaultPlan>();
    faults->vanishAfterReads = 10;
    MemorySource src("card", bytes, faults);
    MemoryImage out(size);
    auto r = image(src, out, RescueMap(size), testSettings());
    EXPECT_EQ(r.outcome.end, ImagingEnd::MediumGone);
    EXPECT_NE(r.outcome.message.find("stopped answering"), std::string::npos);
    RescueMap saved = mapFrom(r.map, size);
    EXPECT_EQ(saved.bytesWith(kBadSector) + saved.bytesWith(kNonTrimmed), 0u)
        << "a removed card is not a bad area";
    // The card is back (under whatever name): the run continues and finishes.
    faults->gone = false;
    faults->vanishAfterReads = UINT64_MAX;
    auto rest = image(src, out, std::move(saved), testSettings());
    EXPECT_EQ(rest.outcome.end, ImagingEnd::Complete) << rest.outcome.message;
    EXPECT_EQ(out.bytes, *bytes);
}

TEST(Imager, ARetryPassRescuesASectorThatReadsOnTheSecondTry) {
    const std::size_t size = 256 * 1024;
    auto bytes = randomBytes(size);
    MemorySource src("card", bytes);
    const std::uint64_t weak = 77 * 512;
    int touches = 0;
    int failFirst = INT32_MAX;
    src.allowRead = [&](std::uint64_t offset) {
        // Reads are at most 64 KiB: one that may touch the weak sector counts.
        if (offset > weak || offset + 64 * 1024 <= weak) return true;
        return ++touches > failFirst;
    };
    // How often the phases before retrying read it, when it never reads.
    MemoryImage probe(size);
    EXPECT_EQ(image(src, probe, RescueMap(size), testSettings()).outcome.end,
              ImagingEnd::Unreadable);
    const int beforeRetry = touches;
    for (std::uint32_t retries : {0u, 1u}) {
        SCOPED_TRACE(retries);
        touches = 0;
        failFirst = beforeRetry;
        MemoryImage out(size);
        auto settings = testSettings();
        settings.retryPasses = retries;
        auto r = image(src, out, RescueMap(size), settings);
        EXPECT_EQ(r.outcome.end, retries ? ImagingEnd::Complete : ImagingEnd::Unreadable)
            << r.outcome.message;
        if (retries) {
            EXPECT_EQ(out.bytes, *bytes);
        }
    }
}

TEST(ImagingIdentity, AMapOfAnotherMediumIsRefusedAndADdrescueMapIsTaken) {
    DdrescueMapText ours;
    ours.comments = sourceIdentityComments("/dev/sdb", 1000, "ABC123");
    ours.blocks = {{0, 1000, '+'}};
    EXPECT_TRUE(checkMapIdentity(ours, 1000, "ABC123").ok());
    EXPECT_TRUE(checkMapIdentity(ours, 1000, "").ok()) << "a reader that gives no serial";
    auto other = checkMapIdentity(ours, 1000, "XYZ");
    ASSERT_FALSE(other.ok());
    EXPECT_NE(other.error().message.find("another medium"), std::string::npos);
    EXPECT_FALSE(checkMapIdentity(ours, 2000, "ABC123").ok());
    // A map ddrescue wrote has no identity lines: only its extent is checked.
    DdrescueMapText theirs;
    theirs.blocks = {{0, 512, '+'}, {512, 512, '-'}};
    EXPECT_TRUE(checkMapIdentity(theirs, 1024, "ABC").ok());
    EXPECT_FALSE(checkMapIdentity(theirs, 1000, "ABC").ok());
}

}  // namespace
}  // namespace pellorin
