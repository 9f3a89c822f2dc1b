// SPDX-License-Identifier: GPL-3.0-or-later
// The one read policy under injected faults: bad sectors cost themselves only, runs of failures
// are skipped and revisited, ddrescue areas are never read, a truncated image is a gone medium.
// And the bad-sector map and ddrescue mapfile parser it is fed by.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "disk/ddrescue_map.h"
#include "disk/medium_removed.h"
#include "platform/file_source.h"
#include "support/memory_source.h"
#include "support/scripted.h"
#include "support/test_images.h"

namespace pellorin {
namespace {

using test::MemoryOpener;

// Tests MediumReadPolicy against a MemoryOpener with injected faults, along with the BadSectorMap
// it records into and the ddrescue mapfile parser and loader. patterned gives byte i the value i /
// 512 + i % 7, truncated to 8 bits, so the bytes depend on both sector and offset. A sector that
// is zero-filled or misplaced therefore makes the buffer differ from PolicyBench::expect; byte
// 2560 (sector 5, offset 0) is 5 + 5 = 10. PolicyBench builds the image, the opener, the medium
// state and the reader with retry pauses at zero. Each test adds faults or known-unreadable spans,
// reads through a policy, and checks the buffer, the outcome counters and medium.unreadable.
std::vector<std::uint8_t> patterned(std::uint64_t sectors) {
    std::vector<std::uint8_t> v(sectors * kSectorSize);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint8_t>(i / 512 + i % 7);
    return v;
}

TEST(BadSectorMap, MergesSplitsAndCounts) {
    BadSectorMap m;
    m.add(10, 5);
    m.add(15, 5);  // touching: one run
    m.add(30, 1);
    m.add(12, 2);  // inside: nothing new
    EXPECT_EQ(m.ranges(), (std::vector<SectorSpan>{{10, 10}, {30, 1}}));
    m.remove(12, 2);
    // Removing 12 and 13 splits the run 10 to 19 in two; 2 + 6 + 1 = 9 sectors stay bad.
    EXPECT_EQ(m.ranges(), (std::vector<SectorSpan>{{10, 2}, {14, 6}, {30, 1}}));
    EXPECT_EQ(m.sectorCount(), 9u);
    // Sectors 11 to 15 hold three bad ones: 11, 14 and 15.
    EXPECT_EQ(m.countIn(11, 5), 3u);
    EXPECT_EQ(m.rangesIn(11, 5), (std::vector<SectorSpan>{{11, 1}, {14, 2}}));
    // Sector 12 is no longer bad, so the next run found is the one starting at 14; after 30 there
    // is none, and a count of 0 signals that.
    EXPECT_EQ(m.runAtOrAfter(12), (SectorSpan{14, 6}));
    EXPECT_EQ(m.runAtOrAfter(31).count, 0u);
    // The run would pass the largest sector number; only the sectors up to the end of the sector
    // space are kept.
    m.add(UINT64_MAX - 1, 10);  // clipped at the end of the sector space, no wrap
    EXPECT_EQ(m.countIn(UINT64_MAX - 1, 1), 1u);
}

struct PolicyBench {
    // The default of 4096 sectors is a 2 MiB image.
    PolicyBench(std::uint64_t sectors = 4096) : image(patterned(sectors)) {
        opener.add("card", image);
        medium.settings.retryPauseMs = 0;
        reader = std::make_unique<SectorReader>(std::move(opener.open("card").value()));
    }
    // Copies sectors first to first + count - 1 of the image and zeroes the listed ones in that
    // range; listed sectors outside the range are ignored.
    std::vector<std::uint8_t> expect(std::uint64_t first, std::uint64_t count,
                                     const std::set<std::uint64_t>& zeros) const {
        std::vector<std::uint8_t> v(
            image.begin() + static_cast<std::ptrdiff_t>(first * 512),
            image.begin() + static_cast<std::ptrdiff_t>((first + count) * 512));
        for (std::uint64_t z : zeros)
            if (z >= first && z < first + count)
                std::fill_n(v.begin() + static_cast<std::ptrdiff_t>((z - first) * 512), 512, 0);
        return v;
    }

    std::vector<std::uint8_t> image;
    MemoryOpener opener;
    MediumState medium;
    std::unique_ptr<SectorReader> reader;
    test::ScriptedDecisions decisions;
    test::RecordingReporter reporter;
    JobContext job{reporter, decisions};
};

TEST(MediumReadPolicy, RereadsAFailedBlockDownToSectorsAndZeroesOnlyTheBadOnes) {
    PolicyBench b;
    b.opener.faults->addBad(5);
    b.opener.faults->addBad(300, 2);
    MediumReadPolicy policy(b.job, &b.opener, &b.medium);
    // The 0xAA fill shows whether any bad sector kept stale bytes. The comparison below with
    // expect(0, 512, ...) holds only if kChunkBytes is 512 sectors.
    std::vector<std::uint8_t> buf(kChunkBytes, 0xAA);
    const auto o = policy.read(*b.reader, 0, buf);
    EXPECT_FALSE(o.cancelled);
    EXPECT_EQ(o.bytes, kChunkBytes);
    // Sector 5 plus sectors 300 and 301: each bad sector costs only itself.
    EXPECT_EQ(o.unreadable, 3u);
    EXPECT_EQ(buf, b.expect(0, 512, {5, 300, 301}));
    EXPECT_EQ(b.medium.unreadable.ranges(), (std::vector<SectorSpan>{{5, 1}, {300, 2}}));
    EXPECT_TRUE(b.decisions.asked.empty()) << "a bad sector is no removed medium";
    EXPECT_FALSE(b.medium.gone);
}

TEST(MediumReadPolicy, SkipsAheadAfterARunOfFailuresAndComesBackAtTheEnd) {
    PolicyBench b;
    // Eight failures in a row trigger a skip that starts at 16 sectors and grows to at most 64,
    // with each sector tried once.
    b.medium.settings.skipAfterFailures = 8;
    b.medium.settings.firstSkip = 16;
    b.medium.settings.maxSkip = 64;
    b.medium.settings.triesPerSector = 1;
    b.opener.faults->addBad(100, 200);
    std::uint64_t badAreaReads = 0;
    // Counts reads whose offset falls in sectors 100 to 299; returning true lets every read go
    // ahead.
    b.opener.allowRead = [&](std::uint64_t off) {
        if (off / 512 >= 100 && off / 512 < 300) ++badAreaReads;
        return true;
    };
    MediumReadPolicy policy(b.job, &b.opener, &b.medium);
    // The buffer holds an earlier chunk: what is skipped must not keep its bytes.
    std::vector<std::uint8_t> buf(1024 * 512, 0xAA);
    const auto o = policy.read(*b.reader, 0, buf);
    EXPECT_GT(o.skipped, 0u);
    for (std::uint64_t s = 100; s < 300; ++s) ASSERT_EQ(buf[s * 512 + 17], 0) << "sector " << s;
    // Every sector of the bad area was either tried and failed or skipped.
    EXPECT_EQ(o.unreadable + o.skipped >= 200, true);
    // Growing skips spare the failing area: far fewer tries than one per sector.
    EXPECT_LT(badAreaReads, 100u);
    // Coming back reads every good sector that was passed over and finds the bad ones.
    std::set<std::uint64_t> bad;
    for (std::uint64_t s = 100; s < 300; ++s) bad.insert(s);
    // Each sector read on the way back is copied into buf at its absolute sector; buf starts at
    // sector 0, so the two line up.
    policy.revisitSkipped(*b.reader, 64, [&](std::uint64_t at, ByteSpan bytes) {
        std::copy(bytes.begin(), bytes.end(), buf.begin() + static_cast<std::ptrdiff_t>(at * 512));
    });
    // After revisiting, only sectors 100 to 299 are zero and every good sector holds its image
    // bytes.
    EXPECT_EQ(buf, b.expect(0, 1024, bad));
    EXPECT_EQ(b.medium.unreadable.ranges(), (std::vector<SectorSpan>{{100, 200}}));
    EXPECT_EQ(policy.zeroFilled().ranges(), (std::vector<SectorSpan>{{100, 200}}));
}

TEST(MediumReadPolicy, DdrescueAreasAreNeverRead) {
    PolicyBench b;
    // Spans from a ddrescue map are counted as unreadable and zero-filled without a read.
    b.medium.knownUnreadable.add(10, 6);
    bool touched = false;
    b.opener.allowRead = [&](std::uint64_t off) {
        touched = touched || (off / 512 >= 10 && off / 512 < 16);
        return true;
    };
    MediumReadPolicy policy(b.job, &b.opener, &b.medium);
    std::vector<std::uint8_t> buf(64 * 512, 0xAA);
    const auto o = policy.read(*b.reader, 0, buf);
    EXPECT_EQ(o.unreadable, 6u);
    EXPECT_FALSE(touched);
    EXPECT_EQ(buf, b.expect(0, 64, {10, 11, 12, 13, 14, 15}));
    EXPECT_EQ(b.medium.unreadable.ranges(), (std::vector<SectorSpan>{{10, 6}}));
}

TEST(MediumReadPolicy, ATruncatedImageIsAMediumGoneAway) {
    test::TempDir dir;
    const std::string path = (dir / "card.img").string();
    {
        const auto bytes = patterned(2048);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    FileSourceOpener opener;
    SectorReader reader = std::move(SectorReader::open(opener, path).value());
    // The image shrinks to 1000 sectors after the reader has opened it at 2048.
    ASSERT_EQ(::truncate(path.c_str(), 1000 * 512), 0);
    MediumState medium;
    test::ScriptedDecisions decisions;  // answers Cancel Searching
    test::RecordingReporter reporter;
    JobContext job(reporter, decisions);
    MediumReadPolicy policy(job, &opener, &medium);
    std::vector<std::uint8_t> buf(kChunkBytes);
    // The chunk at sector 0 lies within the 1000 remaining sectors, so it reads normally.
    EXPECT_FALSE(policy.read(reader, 0, buf, 2048).cancelled);
    std::fill(buf.begin(), buf.end(), 0xAA);
    // The chunk at sector 1024 lies wholly past the truncated end, so the medium counts as gone;
    // the one prompt is answered with Cancel Searching.
    EXPECT_TRUE(policy.read(reader, 1024, buf, 2048).cancelled);
    EXPECT_TRUE(medium.gone);
    EXPECT_EQ(decisions.asked.size(), 1u);
    // Cancelled: nothing of the earlier chunk is left in the buffer.
    EXPECT_EQ(std::count(buf.begin(), buf.end(), 0), static_cast<std::ptrdiff_t>(buf.size()));
}

// A chunk that runs past the medium's end, and one read after the job was stopped: the bytes
// not read are zeros, whatever the buffer held.
TEST(MediumReadPolicy, BytesNotReadAreZerosPastTheEndAndAfterAStop) {
    PolicyBench b(100);
    MediumReadPolicy policy(b.job, &b.opener, &b.medium);
    std::vector<std::uint8_t> buf(64 * 512, 0xAA);
    // Only sectors 64 to 99 exist, so 36 sectors are read and the remaining 28 must be zeros.
    const auto o = policy.read(*b.reader, 64, buf);
    EXPECT_EQ(o.bytes, 36u * 512);
    std::vector<std::uint8_t> want = b.expect(64, 36, {});
    want.resize(buf.size(), 0);
    EXPECT_EQ(buf, want);

    std::fill(buf.begin(), buf.end(), 0xAA);
    // After a stop request the read reports cancelled and zeroes the whole buffer.
    b.job.requestStop();
    EXPECT_TRUE(policy.read(*b.reader, 0, buf).cancelled);
    EXPECT_EQ(std::count(buf.begin(), buf.end(), 0), static_cast<std::ptrdiff_t>(buf.size()));
}

// The areas cover bytes 0 to 0xFFFF: good, then 0x200 bytes marked '-', then 0x300 bytes marked
// '/', then good to 0x10000.
constexpr const char* kMapfile =
    "# Mapfile. Created by GNU ddrescue version 1.27\n"
    "# current_pos  current_status  current_pass\n"
    "0x00010000     +               1\n"
    "#      pos        size  status\n"
    "0x00000000  0x00001000  +\n"
    "0x00001000  0x00000200  -\n"
    "0x00001200  0x00000300  /\n"
    "0x00001500  0x0000EB00  +\n";

TEST(DdrescueMap, AreasNotFinishedAndNotCoveredAreUnreadable) {
    // The second argument is the image size in bytes: 0x20000 is 256 sectors, so the uncovered
    // tail is sectors 128 to 255.
    auto spans = parseDdrescueMap(kMapfile, 0x20000);
    ASSERT_TRUE(spans.ok()) << spans.error().message;
    // '-' is sector 8, '/' covers bytes 0x1200-0x14FF (sectors 9 and 10, the second in part);
    // the map ends at 0x10000 while the image goes on to 0x20000.
    EXPECT_EQ(*spans, (std::vector<SectorSpan>{{8, 3}, {128, 128}}));
}

TEST(DdrescueMap, MalformedMapsAreRefusedWithTheirLine) {
    const std::string status = "0x0 +\n";
    const std::vector<std::pair<std::string, std::string>> cases{
        {"# only comments\n", "no status line"},
        {status + "0x0 0x200 +\n0x100 0x200 -\n", "line 3"},  // overlaps
        {status + "0x0 zz +\n", "line 2"},
        {status + "0x0 0x200 X\n", "line 2"},
        {status + "0xFFFFFFFFFFFFFF00 0x200 -\n", "line 2"},  // runs past 2^64
        {status + "0x0 0x99999999999999999999 +\n", "line 2"},
        {status + std::string(2000, '0') + " 0x200 +\n", "line 2"},
        {status + "0x0 0x200\n", "line 2"},
    };
    for (const auto& [text, where] : cases) {
        // Each map is checked against a 1 MiB image.
        auto r = parseDdrescueMap(text, 1 << 20);
        ASSERT_FALSE(r.ok()) << text;
        EXPECT_EQ(r.error().kind, ErrorKind::Corrupt);
        EXPECT_NE(r.error().message.find(where), std::string::npos) << r.error().message;
    }
}

TEST(DdrescueMap, OnlyARegularFileIsReadAndOneBesideTheImageIsFound) {
    test::TempDir dir;
    const std::string fifo = (dir / "fifo.map").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto r = loadDdrescueMap(fifo, 1 << 20);  // must not block
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().message.find("not a regular file"), std::string::npos);
    // A directory path is refused as well.
    EXPECT_FALSE(loadDdrescueMap(dir.path().string(), 1 << 20).ok());

    const std::string image = (dir / "card.img").string();
    std::ofstream(image) << "x";
    // With no card.img.map beside the image nothing is found; once written, its path is returned.
    EXPECT_FALSE(mapfileBeside(image));
    std::ofstream(image + ".map") << kMapfile;
    ASSERT_EQ(mapfileBeside(image), image + ".map");
    // With the image size equal to the map's end at 0x10000 there is no uncovered tail, only
    // sectors 8 to 10.
    auto loaded = loadDdrescueMap(image + ".map", 0x10000);
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(*loaded, (std::vector<SectorSpan>{{8, 3}}));
}

}  // namespace
}  // namespace pellorin
