// SPDX-License-Identifier: GPL-3.0-or-later
// pellorin image on files and devices: a healthy image, a card with bad sectors served through
// FUSE (compared with GNU ddrescue's map of the same card when ddrescue is installed), the
// refusals, a destination without room and a destination on the source device.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "disk/ddrescue_map.h"
#include "support/failing_card.h"
#include "support/test_images.h"

namespace pellorin {
namespace {

namespace fs = std::filesystem;
using test::runCli;
using test::runShell;
using test::shellQuote;

// Fills the file from an mt19937 seeded with 11, so every call with the same size writes the same
// bytes; it returns them so a test can compare an image against its source without reading the
// source back.
std::vector<std::uint8_t> writeRandomFile(const fs::path& path, std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    std::mt19937 rng(11);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(size));
    return bytes;
}

// The "pos size status" lines of a mapfile: what ddrescue and Pellorin must agree on.
std::vector<DdrescueBlock> blocksOf(const fs::path& map) {
    // On a read or parse failure it records a test failure and returns an empty list rather than
    // dereferencing the failed result.
    auto text = readDdrescueMapFile(map.string());
    EXPECT_TRUE(text.ok()) << map;
    if (!text) return {};
    auto parsed = parseDdrescueMapText(*text);
    EXPECT_TRUE(parsed.ok());
    return parsed ? parsed->blocks : std::vector<DdrescueBlock>{};
}

// `tools` goes unquoted to `command -v`, which fails if any listed name is missing; the shell is
// not run at all unless the effective user is root.
bool haveRootAnd(const std::string& tools) {
    return ::geteuid() == 0 && runShell("command -v " + tools + " >/dev/null").exitCode == 0;
}

TEST(ImageCommand, AHealthyImageIsByteExactAndItsMapReadsBack) {
    test::TempDir dir;
    // 5 MiB plus three 512-byte sectors: 5244416 bytes, so the medium ends three sectors past a
    // whole MiB.
    const auto bytes = writeRandomFile(dir / "card.raw", (5u << 20) + 512 * 3);
    const std::string img = (dir / "copy.img").string();
    auto run = runCli({"image", (dir / "card.raw").string(), img});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(test::readFileBytes(img), bytes);
    EXPECT_NE(run.out.find("Every sector was read"), std::string::npos) << run.out;
    // The spans are the areas the map leaves unread; none means every byte is marked finished.
    auto spans = loadDdrescueMap(img + ".map", bytes.size());
    ASSERT_TRUE(spans.ok()) << spans.error().message;
    EXPECT_TRUE(spans->empty());
    // The map beside the image is what the searches take: the image has no unreadable areas.
    EXPECT_EQ(mapfileBeside(img), img + ".map");
    // When ddrescuelog is installed, its `-t` summary must report the map as 100% rescued, so
    // ddrescue's own tools accept it.
    if (runShell("command -v ddrescuelog >/dev/null").exitCode == 0) {
        const auto shown = runShell("ddrescuelog -t " + shellQuote(img + ".map") + " 2>&1");
        EXPECT_EQ(shown.exitCode, 0) << shown.out;
        EXPECT_NE(shown.out.find("100%"), std::string::npos) << shown.out;
    }
    // Again with the same image and map: nothing left to do, and it says so.
    run = runCli({"image", (dir / "card.raw").string(), img, "-q"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("Continuing"), std::string::npos) << run.err;
}

TEST(ImageCommand, RequestsThatWouldLoseDataAreRefused) {
    test::TempDir dir;
    writeRandomFile(dir / "card.raw", 64 * 1024);
    const std::string src = (dir / "card.raw").string();
    // The source itself as the image, or as its map.
    EXPECT_EQ(runCli({"image", src, src}).exitCode, 2);
    EXPECT_EQ(runCli({"image", src, (dir / "x.img").string(), "--map", src}).exitCode, 2);
    // After both refusals the source still holds its 64 KiB.
    EXPECT_EQ(test::readFileBytes(src).size(), 64u * 1024);
    // An image without its map would be taken as empty and written over.
    writeRandomFile(dir / "old.img", 4096);
    // old.img exists but old.img.map does not.
    auto run = runCli({"image", src, (dir / "old.img").string()});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("has no map"), std::string::npos) << run.err;
    // A map of another medium: it names another size.
    ASSERT_EQ(runCli({"image", src, (dir / "a.img").string(), "-q"}).exitCode, 0);
    writeRandomFile(dir / "other.raw", 128 * 1024);
    run = runCli({"image", (dir / "other.raw").string(), (dir / "a.img").string()});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("another medium"), std::string::npos) << run.err;
    // A map, but its image is gone.
    fs::remove(dir / "a.img");
    EXPECT_EQ(runCli({"image", src, (dir / "a.img").string()}).exitCode, 2);
    EXPECT_EQ(runCli({"image", src}).exitCode, 2);
}

TEST(ImageCommand, ADestinationWithoutRoomIsRefusedWithTheSpaceNeeded) {
    if (!haveRootAnd("mount")) GTEST_SKIP() << "needs root to mount a small tmpfs";
    test::TempDir dir;
    writeRandomFile(dir / "card.raw", 4u << 20);
    fs::create_directories(dir / "small");
    const std::string small = (dir / "small").string();
    // A 1 MiB tmpfs cannot hold the 4 MiB image.
    if (runShell("mount -t tmpfs -o size=1m tmpfs " + shellQuote(small)).exitCode != 0)
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    auto run = runCli({"image", (dir / "card.raw").string(), small + "/card.img"});
    // Unmounted straight after the run, before any check is made.
    runShell("umount " + shellQuote(small));
    // Lack of room exits with 1, not the 2 of a refused request; the message gives the source
    // size, 4 << 20 bytes shown as 4.00 MB.
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("needs 4.00 MB"), std::string::npos) << run.err;
}

TEST(ImageCommand, AnImageOnTheSourceDeviceIsRefused) {
    if (!haveRootAnd("losetup mkfs.ext2 mount")) GTEST_SKIP() << "needs root, losetup, mkfs.ext2";
    test::TempDir dir;
    const std::string file = (dir / "disk.raw").string();
    const std::string mnt = (dir / "mnt").string();
    fs::create_directories(mnt);
    // A sparse 16 MiB file gets an ext2 filesystem and is attached to the first free loop device;
    // `--show` prints the device name, and its first line is taken below.
    auto loop =
        runShell("truncate -s 16M " + shellQuote(file) + " && mkfs.ext2 -q -F " + shellQuote(file) +
                 " >/dev/null 2>&1 && losetup -f --show " + shellQuote(file));
    if (loop.exitCode != 0) GTEST_SKIP() << "no loop device";
    const std::string dev = loop.out.substr(0, loop.out.find('\n'));
    // If mounting fails, the loop device is detached before skipping so that it does not stay
    // attached.
    if (runShell("mount " + dev + " " + shellQuote(mnt) + " 2>/dev/null").exitCode != 0) {
        runShell("losetup -d " + dev);
        GTEST_SKIP() << "cannot mount";
    }
    // The destination lies on the filesystem of the very device being imaged.
    auto run = runCli({"image", dev, mnt + "/card.img"});
    // Checked before unmounting, since afterwards the path would point into the empty mount
    // directory.
    const bool written = fs::exists(mnt + "/card.img");
    runShell("umount " + shellQuote(mnt) + "; losetup -d " + dev);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.err.find("the device you are recovering data from"), std::string::npos)
        << run.err;
    EXPECT_FALSE(written);
}

TEST(ImageCommand, ACardWithBadSectorsGivesDdrescuesMapAndEveryGoodSector) {
    test::TempDir dir;
    // 12 MiB is 24576 sectors, so the last run, 24570 plus 6, ends at the final sector.
    const std::size_t size = 12u << 20;
    const auto bytes = writeRandomFile(dir / "card.raw", size);
    // Pairs are (first sector, count): five separate runs, hence "in 5 areas". 2000..2039 and
    // 2100..2102 are kept apart by a 60-sector gap, and 9000 plus 2500 gives the "sectors
    // 9000-11499" checked below.
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> bad{
        {7, 1}, {2000, 40}, {2100, 3}, {9000, 2500}, {24570, 6}};
    test::FailingCard served(dir, (dir / "card.raw").string(), bad);
    // An empty path means the FUSE card could not be served here.
    if (served.file().empty()) GTEST_SKIP() << "needs root, FUSE and python3-fusepy";

    const std::string img = (dir / "copy.img").string();
    auto run = runCli({"image", served.file(), img});
    // Unreadable sectors make the run exit with 1.
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_NE(run.out.find("in 5 areas"), std::string::npos) << run.out << run.err;
    EXPECT_NE(run.out.find("sectors 9000-11499"), std::string::npos) << run.out;

    auto spans = loadDdrescueMap(img + ".map", size);
    ASSERT_TRUE(spans.ok()) << spans.error().message;
    std::vector<SectorSpan> want;
    for (const auto& [first, count] : bad) want.push_back({first, count});
    // The map must name exactly the bad runs, in order.
    EXPECT_EQ(*spans, want);

    const auto got = test::readFileBytes(img);
    ASSERT_EQ(got.size(), size);
    // Bad sectors must read as zeros and every other sector must match the source; at the first
    // difference it reports once and sets `s` past the sector count to leave both loops.
    for (std::size_t s = 0; s < size / 512; ++s) {
        bool isBad = false;
        for (const auto& [first, count] : bad) isBad |= s >= first && s < first + count;
        const auto* from = isBad ? nullptr : bytes.data() + s * 512;
        for (std::size_t i = 0; i < 512; ++i)
            if (got[s * 512 + i] != (from ? from[i] : 0)) {
                ADD_FAILURE() << "sector " << s << " differs";
                s = size;
                break;
            }
    }

    // ddrescue reads the same served card into its own image and map, and the two maps must list
    // identical "pos size status" blocks.
    if (runShell("command -v ddrescue >/dev/null").exitCode == 0) {
        const fs::path theirs = dir / "ddrescue.map";
        const auto dd = runShell("ddrescue -q " + shellQuote(served.file()) + " " +
                                 shellQuote((dir / "ddrescue.img").string()) + " " +
                                 shellQuote(theirs.string()) + " 2>&1");
        EXPECT_EQ(dd.exitCode, 0) << dd.out;
        EXPECT_EQ(blocksOf(img + ".map"), blocksOf(theirs));
    }
}

}  // namespace
}  // namespace pellorin
