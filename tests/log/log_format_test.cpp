// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "log/log_format.h"
#include "log_test_util.h"
#include "support/test_images.h"

namespace pellorin {
namespace {

using test::Bytes;
using test::sampleLog;
using test::spanOf;

// Fields 6 to 8 of the golden logs: a FAT32 volume of 1,000,000 sectors.
Bytes goldenTargetAndParams() {
    Bytes b;
    b.u16(0).u32(0).str("FAT32").str("Basic Search");
    b.u64(0).u64(1000000).u64(1000000).u64(1000000).u64(512000000);
    for (int copy = 0; copy < 2; ++copy)
        b.u32(976)
            .u32(8)
            .u32(0)
            .u32(2)
            .u32(32)
            .u64(1968)
            .u32(32)
            .u32(1008)
            .u64(0)
            .u64(0)
            .u32(0)
            .u32(0);
    b.str("FAT32");
    return b;
}

// Builds the RecoveryLog that matches goldenTargetAndParams() field for field. The target,
// fsParams and active all reuse those numbers. The tree and node count are left empty for each
// test to fill in.
RecoveryLog goldenLog() {
    RecoveryLog log;
    // Header fields in their write order: source kind, marker, caption, then mode. The three
    // strings come first, and mode follows as a u32.
    log.header = {"Logical", "PXTWIN7SR2015", "CARD", 1};
    // A Logical medium is written as the tag "LOG", then the name, then the sector count as a u64.
    // Its trailing disk number is not written.
    log.medium = {LogMediumForm::Logical, "/dev/sdb1", 1000000, 0};
    log.target = {0, 0, "FAT32", "Basic Search", 0, 1000000, 1000000, 1000000, 512000000};
    log.fsParams = {976, 8, 0, 2, 32, 1968, 32, 1008, 0, 0, 0, 0};
    log.active = {log.fsParams, "FAT32"};
    return log;
}

// The root has hasNode false, so the node count of 1 counts only DCIM. The expected bytes below
// pin the whole file layout, and the decode must give back an equal struct.
TEST(LogFormat, GoldenBytesOfABasicFatVolumeWithOneFolder) {
    RecoveryLog log = goldenLog();
    log.nodeCount = 1;
    LogTreeItem root;
    root.text = "Root";
    root.record.name = "Root_Item";
    root.hasNode = false;
    LogTreeItem dcim;
    dcim.depth = 1;
    dcim.parent = 0;
    dcim.text = "DCIM";
    dcim.record = {"DCIM", 3, 0, 0x5A21, 0x6000, 0, 0};
    log.tree = {root, dcim};

    // Layout in order: header, medium, fields 6 to 8, node count, then a UTF-16 line and a record
    // for each tree item, and finally the end line. The DCIM line has a leading tab for depth 1.
    Bytes expected;
    expected.str("Logical").str("PXTWIN7SR2015").str("CARD").u32(1);
    expected.str("LOG").str("/dev/sdb1").u64(1000000);
    expected.append(goldenTargetAndParams());
    expected.u64(1);
    expected.line("Root").record("Root_Item", 0, 0, 0, 0, 0);
    expected.line("\tDCIM").record("DCIM", 3, 0, 0x5A21, 0x6000, 0);
    expected.line("PXTWIN7SR2015/:*?\"<>|");

    // Byte equality checks the writer and the struct equality checks the reader. Either side can
    // drift from the layout on its own, so both are needed.
    const std::string bytes = encodeRecoveryLog(log);
    EXPECT_EQ(bytes, expected.text());

    auto decoded = decodeRecoveryLog(spanOf(bytes));
    ASSERT_TRUE(decoded.ok()) << decoded.error().message;
    EXPECT_EQ(*decoded, log);
}

// A Physical medium is written as "PHY", then the identity, then a u16 disk number instead of a
// sector count. With only a root that has no node, the node count is 0.
TEST(LogFormat, GoldenBytesOfARootOnlyTree) {
    RecoveryLog log = goldenLog();
    log.header.sourceKind = "Physical";
    log.medium = {LogMediumForm::Physical, "SanDisk Ultra 4C530001|1", 0, 1};
    LogTreeItem root;
    root.text = "Root";
    root.record.name = "Root_Item";
    root.hasNode = false;
    log.tree = {root};

    Bytes expected;
    expected.str("Physical").str("PXTWIN7SR2015").str("CARD").u32(1);
    expected.str("PHY").str("SanDisk Ultra 4C530001|1").u16(1);
    expected.append(goldenTargetAndParams());
    expected.u64(0);
    expected.line("Root").record("Root_Item", 0, 0, 0, 0, 0);
    expected.line("PXTWIN7SR2015/:*?\"<>|");

    const std::string bytes = encodeRecoveryLog(log);
    EXPECT_EQ(bytes, expected.text());
    auto decoded = decodeRecoveryLog(spanOf(bytes));
    ASSERT_TRUE(decoded.ok()) << decoded.error().message;
    EXPECT_EQ(*decoded, log);
}

// Covers 2 modes × 3 file systems. Re-encoding the decoded log must reproduce the exact bytes, so
// no field is lost or normalised on the way through.
TEST(LogFormat, RoundTripsForEveryModeAndFileSystem) {
    for (std::uint32_t mode : {kLogModeBasic, kLogModeDeep}) {
        for (const char* fs : {"FAT16", "FAT32", "NTFS"}) {
            SCOPED_TRACE(std::string(fs) + (mode == kLogModeDeep ? " deep" : " basic"));
            const RecoveryLog log = sampleLog(mode, fs);
            const std::string bytes = encodeRecoveryLog(log);
            auto decoded = decodeRecoveryLog(spanOf(bytes));
            ASSERT_TRUE(decoded.ok()) << decoded.error().message;
            EXPECT_EQ(*decoded, log);
            EXPECT_EQ(encodeRecoveryLog(*decoded), bytes);

            // Which sections are present: 9 before N for Deep FAT, 13-15 after the end line.
            const bool ntfs = std::string(fs) == "NTFS";
            EXPECT_EQ(decoded->fileSystems.size(), mode == kLogModeDeep && !ntfs ? 2u : 0u);
            EXPECT_EQ(decoded->ntfsDeep.size(), ntfs ? 2u : 0u);
            EXPECT_EQ(decoded->drivePartitions.size(), ntfs && mode == kLogModeDeep ? 1u : 0u);
            // The size check comes first because std::string::compare throws out_of_range when its
            // position is past the end.
            const std::string endLine = Bytes().line("PXTWIN7SR2015/:*?\"<>|").text();
            EXPECT_EQ(bytes.size() >= endLine.size() && bytes.compare(bytes.size() - endLine.size(),
                                                                      endLine.size(), endLine) == 0,
                      !ntfs)
                << "a FAT result ends with the end line, an NTFS result continues after it";
        }
    }
}

// In Deep mode the tree records carry a seventh field, and it decodes into record.extra.
TEST(LogFormat, DeepRecordsCarryASeventhFieldThatABasicReaderTripsOver) {
    const RecoveryLog deep = sampleLog(kLogModeDeep, "FAT32");
    std::string bytes = encodeRecoveryLog(deep);
    auto decoded = decodeRecoveryLog(spanOf(bytes));
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded->tree[1].record.extra, 0x0000000700000003ull);

    // The same file claiming Basic mode (and so lacking section 9 to a reader) cannot be read.
    RecoveryLog asBasic = deep;
    // Switching to Basic and dropping fileSystems removes section 9 and the seventh field of each
    // record. The encoding therefore shrinks, and extra reads back as 0.
    asBasic.header.mode = kLogModeBasic;
    asBasic.fileSystems.clear();
    std::string basicBytes = encodeRecoveryLog(asBasic);
    EXPECT_LT(basicBytes.size(), bytes.size());
    auto fromBasic = decodeRecoveryLog(spanOf(basicBytes));
    ASSERT_TRUE(fromBasic.ok());
    EXPECT_EQ(fromBasic->tree[1].record.extra, 0u) << "a Basic log stores six fields";

    // The mode sits right after three encoded strings: source kind, marker and caption.
    // Bytes().str(...).b.size() gives each string's encoded length, length prefix included. The
    // caption is taken from the sample because its value is not fixed here.
    const std::size_t modeOffset = Bytes().str("Logical").str("PXTWIN7SR2015").b.size() +
                                   Bytes().str(deep.header.caption).b.size();
    // Confirms that the offset lands on the low byte of the little-endian u32 mode before the byte
    // is patched.
    ASSERT_EQ(static_cast<unsigned char>(basicBytes[modeOffset]), kLogModeBasic);
    // Only the low byte is rewritten. The other three bytes of the u32 are left as they were.
    basicBytes[modeOffset] = static_cast<char>(kLogModeDeep);
    // Now read as Deep: section 9 is expected where N stands, and the records are misread.
    EXPECT_FALSE(decodeRecoveryLog(spanOf(basicBytes)).ok());
}

// A log whose tree section is given as raw lines; records are numbered by their line.
std::string logWithTreeLines(const std::vector<std::string>& lines, bool firstHasRecord = true) {
    // The caption is empty and the medium is "v" with 1,000,000 sectors. The node count is one
    // less than the number of lines, because the first line is the root.
    Bytes b;
    b.str("Logical").str("PXTWIN7SR2015").str("").u32(1).str("LOG").str("v").u64(1000000);
    b.append(goldenTargetAndParams());
    b.u64(lines.size() - 1);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        b.line(lines[i]);
        // When firstHasRecord is false, the first line is written with no record after it.
        if (i == 0 && !firstHasRecord) continue;
        // Each non-empty line gets the record "n<i>", with i as its second field, so a test can
        // check that records follow their lines. Empty lines get no record.
        if (!lines[i].empty())
            b.record("n" + std::to_string(i), static_cast<std::uint32_t>(i), 0, 0, 0, 0);
    }
    b.line("PXTWIN7SR2015/:*?\"<>|");
    return b.text();
}

// The expected text, depth and parent index of one decoded tree item.
struct Shape {
    std::string text;
    std::size_t depth;
    std::size_t parent;
};

// The ASSERT on size returns before the loop, so want and tree are never indexed past the shorter
// of the two.
void expectShape(const RecoveryLog& log, const std::vector<Shape>& want) {
    ASSERT_EQ(log.tree.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("item " + std::to_string(i));
        EXPECT_EQ(log.tree[i].text, want[i].text);
        EXPECT_EQ(log.tree[i].depth, want[i].depth);
        EXPECT_EQ(log.tree[i].parent, want[i].parent);
    }
}

// Depth is the number of leading tabs, and the parent is the nearest earlier item one level up. In
// this case E and F both have D (index 4) as their parent.
TEST(LogTreeDepth, ShallowerLineClimbsToTheAncestorAboveItsTabs) {
    std::string bytes =
        logWithTreeLines({"Root", "\tA", "\t\tB", "\t\t\tC", "\tD", "\t\tE", "\t\tF"});
    auto log = decodeRecoveryLog(spanOf(bytes));
    ASSERT_TRUE(log.ok()) << log.error().message;
    // After C at depth 3, D at depth 1 hangs under the depth-0 "Root".
    expectShape(*log, {{"Root", 0, kLogNoParent},
                       {"A", 1, 0},
                       {"B", 2, 1},
                       {"C", 3, 2},
                       {"D", 1, 0},
                       {"E", 2, 4},
                       {"F", 2, 4}});
    EXPECT_EQ(log->tree[4].record.name, "n4") << "records stay with their lines";
}

// "Deep" has five tabs but sits only one level below A, so it becomes depth 2 with A (index 1) as
// its parent. "Top" has no tabs, so it gets depth 0 and kLogNoParent, and "UnderTop" hangs under
// it at index 4.
TEST(LogTreeDepth, DeeperJumpsBecomeChildrenAndTopLevelLinesSiblingsOfRoot) {
    std::string bytes =
        logWithTreeLines({"Root", "\tA", "\t\t\t\t\tDeep", "\t\tNext", "Top", "\tUnderTop"});
    auto log = decodeRecoveryLog(spanOf(bytes));
    ASSERT_TRUE(log.ok()) << log.error().message;
    expectShape(*log, {{"Root", 0, kLogNoParent},
                       {"A", 1, 0},
                       {"Deep", 2, 1},
                       {"Next", 2, 1},
                       {"Top", 0, kLogNoParent},
                       {"UnderTop", 1, 4}});
}

// The first line has two tabs, so two tabs count as depth 0. The empty line yields no item,
// leaving four. "\tShallow" has fewer tabs than the base, so it is clamped to depth 0 with no
// parent.
TEST(LogTreeDepth, FirstLineSetsTheBaseDepthAndEmptyLinesAreSkipped) {
    std::string bytes = logWithTreeLines({"\t\tRoot", "\t\t\tA", "", "\t\t\t\tB", "\tShallow"});
    auto log = decodeRecoveryLog(spanOf(bytes));
    ASSERT_TRUE(log.ok()) << log.error().message;
    expectShape(
        *log, {{"Root", 0, kLogNoParent}, {"A", 1, 0}, {"B", 2, 1}, {"Shallow", 0, kLogNoParent}});

    // A first line of a single tab stands for "Root" without a record.
    std::string tabbed = logWithTreeLines({"\t", "\t\tA", "\tB"}, /*firstHasRecord=*/false);
    auto log2 = decodeRecoveryLog(spanOf(tabbed));
    ASSERT_TRUE(log2.ok()) << log2.error().message;
    // The lone tab becomes "Root". "\tB" has as many tabs as that first line, so it lands at depth
    // 0 with no parent.
    expectShape(*log2, {{"Root", 0, kLogNoParent}, {"A", 1, 0}, {"B", 0, kLogNoParent}});
}

// goldenLog() leaves the tree empty, so the encoding holds the end line and nothing else in the
// tree section.
TEST(LogTreeDepth, AnEmptyTreeHasOnlyTheEndLine) {
    RecoveryLog log = goldenLog();
    std::string bytes = encodeRecoveryLog(log);
    auto decoded = decodeRecoveryLog(spanOf(bytes));
    ASSERT_TRUE(decoded.ok()) << decoded.error().message;
    EXPECT_TRUE(decoded->tree.empty());
}

// The tab, CR and LF in the text each become '_', giving "_Tab__Name". The record name is stored
// outside the line and keeps them. A text equal to the end line gets its '/' replaced, so it
// cannot close the tree early.
TEST(LogFormat, NamesThatWouldBreakALineAreMadeSafe) {
    RecoveryLog log = sampleLog(kLogModeBasic, "FAT32");
    log.tree[1].text = "\tTab\r\nName";
    log.tree[1].record.name = "\tTab\r\nName";
    log.tree[2].text = "PXTWIN7SR2015/:*?\"<>|";
    std::string bytes = encodeRecoveryLog(log);
    auto decoded = decodeRecoveryLog(spanOf(bytes));
    ASSERT_TRUE(decoded.ok()) << decoded.error().message;
    ASSERT_EQ(decoded->tree.size(), log.tree.size());
    EXPECT_EQ(decoded->tree[1].text, "_Tab__Name");
    EXPECT_EQ(decoded->tree[1].record.name, "\tTab\r\nName") << "the record keeps the name";
    EXPECT_EQ(decoded->tree[1].depth, 1u);
    EXPECT_EQ(decoded->tree[2].text, "PXTWIN7SR2015_:*?\"<>|");
    EXPECT_EQ(decoded->tree[3].text, "PXT_Miscellaneous");
}

// A wrong marker is reported as Corrupt. Of the modes tried, 0, 3, 4 and 5 are all refused.
TEST(LogFormat, MarkerAndModeAreChecked) {
    RecoveryLog log = sampleLog(kLogModeBasic, "FAT32");
    log.header.marker = "PXTWIN7SR2014";
    auto bad = decodeRecoveryLog(spanOf(encodeRecoveryLog(log)));
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().kind, ErrorKind::Corrupt);

    for (std::uint32_t mode : {0u, 3u, 4u, 5u}) {
        RecoveryLog m = sampleLog(kLogModeBasic, "FAT32");
        m.header.mode = mode;
        EXPECT_FALSE(decodeRecoveryLog(spanOf(encodeRecoveryLog(m))).ok()) << mode;
    }

    std::string wrongTag = encodeRecoveryLog(sampleLog(kLogModeBasic, "FAT32"));
    const std::string logTag = Bytes().str("LOG").text();
    // "LOX" encodes to the same length as "LOG", so every later offset is unchanged and only the
    // tag check can fail. find() replaces the first occurrence only.
    wrongTag.replace(wrongTag.find(logTag), logTag.size(), Bytes().str("LOX").text());
    EXPECT_FALSE(decodeRecoveryLog(spanOf(wrongTag)).ok());
}

// Every prefix of the encoding, from empty up to one byte short, must fail with Corrupt. The
// ASSERT stops the loop at the first prefix that decodes.
TEST(LogFormat, EveryTruncationIsRefused) {
    for (std::uint32_t mode : {kLogModeBasic, kLogModeDeep}) {
        for (const char* fs : {"FAT32", "NTFS"}) {
            const std::string bytes = encodeRecoveryLog(sampleLog(mode, fs));
            for (std::size_t n = 0; n < bytes.size(); ++n) {
                auto r = decodeRecoveryLog(spanOf(bytes.substr(0, n)));
                ASSERT_FALSE(r.ok()) << fs << " mode " << mode << " cut at " << n;
                EXPECT_EQ(r.error().kind, ErrorKind::Corrupt);
            }
        }
    }
}

// The u64(2) count is found just before the "2048" row. Setting its eight bytes to 0xFF makes the
// count 2^64-1.
TEST(LogFormat, HugeCountsAreRefusedWithoutAllocating) {
    // Section 9 and 13 claim far more rows than the file holds.
    RecoveryLog deep = sampleLog(kLogModeDeep, "FAT32");
    std::string bytes = encodeRecoveryLog(deep);
    const std::string rows = Bytes().u64(2).str("2048").text();
    auto at = bytes.find(rows);
    ASSERT_NE(at, std::string::npos);
    for (int i = 0; i < 8; ++i) bytes[at + i] = static_cast<char>(0xFF);
    EXPECT_FALSE(decodeRecoveryLog(spanOf(bytes)).ok());

    RecoveryLog ntfs = sampleLog(kLogModeBasic, "NTFS");
    std::string nbytes = encodeRecoveryLog(ntfs);
    const std::string end = Bytes().line("PXTWIN7SR2015/:*?\"<>|").text();
    // The eight bytes right after the end line of an NTFS log are a count. Writing FF×7 then 7F,
    // little-endian, gives 0x7FFFFFFFFFFFFFFF.
    auto after = nbytes.find(end) + end.size();
    for (int i = 0; i < 8; ++i) nbytes[after + i] = static_cast<char>(i == 7 ? 0x7F : 0xFF);
    EXPECT_FALSE(decodeRecoveryLog(spanOf(nbytes)).ok());
}

// Each byte is replaced by six values, including tab and LF. Any refusal must be Corrupt, and at
// least one refusal is required so the loop cannot pass without ever rejecting input.
TEST(LogFormat, SingleByteCorruptionsNeverCrash) {
    // Run under the sanitizers in CI: every byte of a Deep NTFS log replaced by a few values.
    const std::string bytes = encodeRecoveryLog(sampleLog(kLogModeDeep, "NTFS"));
    std::size_t refused = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        for (int v : {0x00, 0x09, 0x0A, 0x7F, 0xFE, 0xFF}) {
            std::string copy = bytes;
            copy[i] = static_cast<char>(v);
            auto r = decodeRecoveryLog(spanOf(copy));
            if (!r.ok()) {
                ++refused;
                EXPECT_EQ(r.error().kind, ErrorKind::Corrupt);
            }
        }
    }
    EXPECT_GT(refused, 0u);
}

// A whole-disk pick always gives Physical. "Logical" gives Logical in both modes, while
// "Recognised" gives Logical only in Deep.
TEST(LogFormat, LogicalFormOnlyForVolumesOfTheRightKind) {
    EXPECT_EQ(chooseMediumForm(false, "Logical", kLogModeBasic), LogMediumForm::Logical);
    EXPECT_EQ(chooseMediumForm(false, "Logical", kLogModeDeep), LogMediumForm::Logical);
    EXPECT_EQ(chooseMediumForm(false, "Recognised", kLogModeDeep), LogMediumForm::Logical);
    EXPECT_EQ(chooseMediumForm(false, "Recognised", kLogModeBasic), LogMediumForm::Physical);
    EXPECT_EQ(chooseMediumForm(false, "Physical", kLogModeBasic), LogMediumForm::Physical);
    EXPECT_EQ(chooseMediumForm(true, "Logical", kLogModeBasic), LogMediumForm::Physical);
}

}  // namespace
}  // namespace pellorin

namespace pellorin {
namespace {

// Looks in "log/<folder>", next to the directory that holds PELLORIN_TEST_IMAGE_SCRIPTS, and skips
// .txt files. The results are sorted because directory_iterator order is unspecified.
std::vector<std::filesystem::path> filesIn(const std::string& folder) {
    const auto dir =
        std::filesystem::path(PELLORIN_TEST_IMAGE_SCRIPTS).parent_path() / "log" / folder;
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.is_regular_file() && e.path().extension() != ".txt") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

// There must be exactly six seeds, and each must re-encode to its own bytes. A regression input
// only has to decode and re-encode to the same bytes after one rewrite, or else be refused.
TEST(LogCorpus, CommittedSeedsAndFuzzFindingsReadCleanly) {
    const auto seeds = filesIn("seeds");
    EXPECT_EQ(seeds.size(), 6u);
    for (const auto& f : seeds) {
        auto bytes = test::readFileBytes(f);
        auto log = decodeRecoveryLog(bytes);
        ASSERT_TRUE(log.ok()) << f << ": " << log.error().message;
        EXPECT_EQ(encodeRecoveryLog(*log), std::string(bytes.begin(), bytes.end())) << f;
    }
    // Inputs the fuzzer once broke the reader with: refused, or stable from the first rewrite.
    for (const auto& f : filesIn("regressions")) {
        auto bytes = test::readFileBytes(f);
        auto log = decodeRecoveryLog(bytes);
        if (!log.ok()) continue;
        const std::string once = encodeRecoveryLog(*log);
        auto again = decodeRecoveryLog(spanOf(once));
        ASSERT_TRUE(again.ok()) << f;
        EXPECT_EQ(encodeRecoveryLog(*again), once) << f;
    }
}

}  // namespace
}  // namespace pellorin
