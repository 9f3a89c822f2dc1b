// SPDX-License-Identifier: GPL-3.0-or-later
// A card with bad sectors read through a block device. The page cache fails a whole page, or a
// whole read-ahead window, for one bad sector; the photos beside the bad area must come back
// all the same. A card whose reader dies mid-scan must end the scan at once, not have every
// sector that is left read and failed. The bad card is a FUSE file that fails chosen sectors,
// under a loop device.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/failing_card.h"
#include "support/test_images.h"

namespace pellorin {
namespace {

namespace fs = std::filesystem;
using test::runShell;
using test::shellQuote;

TEST(LoopBadSectors, PhotoSearchBringsBackEveryPhotoBesideAnUnreadableRoot) {
    const fs::path dir = test::imageDir("six_photos");
    ASSERT_FALSE(dir.empty());
    const std::string image = (dir / "image.img").string();
    // The FAT32 partition at 2048 with 32 reserved sectors and two FATs: its root directory,
    // DCIM and 100CAMRA are the clusters 2 to 4, and the first photo follows at once, in the
    // same 4 KiB page as the last of them.
    const auto bytes = test::readFileBytes(image);
    const std::uint64_t boot = 2048 * 512;
    ASSERT_GT(bytes.size(), boot + 512);
    const std::uint64_t reserved = bytes[boot + 14] | (bytes[boot + 15] << 8);
    const std::uint64_t perFat = bytes[boot + 36] | (bytes[boot + 37] << 8) |
                                 (bytes[boot + 38] << 16) | (std::uint64_t{bytes[boot + 39]} << 24);
    const std::uint64_t root = 2048 + reserved + bytes[boot + 16] * perFat;
    ASSERT_EQ(bytes[(root + 3) * 512], 0xFF) << "the first photo follows the folders";
    ASSERT_EQ(bytes[(root + 3) * 512 + 1], 0xD8);

    test::TempDir work;
    test::FailingCard card(work, image, {{root, 3}});
    if (card.loopDevice().empty())
        GTEST_SKIP() << "needs root, FUSE, loop devices and python3-fusepy";

    const fs::path out = work / "out";
    const test::CliRun run = test::runCli({"photo", card.loopDevice(), "--out", out.string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Only the three bad sectors are unreadable, not the page or window around them.
    const std::string said = run.out + run.err;
    EXPECT_NE(said.find("Unreadable sectors: 3 in 1 range"), std::string::npos) << said;

    std::vector<std::vector<std::uint8_t>> carved;
    for (const auto& e : fs::recursive_directory_iterator(out))
        if (e.is_regular_file() && e.path().filename() != "report.xml")
            carved.push_back(test::readFileBytes(e.path()));
    for (const auto& e : fs::directory_iterator(dir / "expected/DCIM/100CAMRA")) {
        const auto want = test::readFileBytes(e.path());
        EXPECT_NE(std::find(carved.begin(), carved.end(), want), carved.end())
            << e.path().filename() << " not carved byte-exact";
    }
    EXPECT_EQ(carved.size(), 6u);
}

TEST(LoopBadSectors, ACardWhoseReaderDiesEndsPhotoAndDeepSearchAtOnce) {
    const std::string image = test::imagePath("sample_card", {"fat32"});
    ASSERT_FALSE(image.empty());
    const std::uint64_t sectors = std::filesystem::file_size(image) / 512;
    for (const char* search : {"photo", "deep"}) {
        SCOPED_TRACE(search);
        test::TempDir work;
        // 20 ms a read: the whole card would take more than ten seconds.
        test::FailingCard card(work, image, {}, 20);
        if (card.loopDevice().empty())
            GTEST_SKIP() << "needs root, FUSE, loop devices and python3-fusepy";
        using Clock = std::chrono::steady_clock;
        Clock::time_point killed;
        std::thread reader([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            killed = Clock::now();
            card.killServer();
        });
        std::vector<std::string> args = {search, card.loopDevice(), "--out",
                                         (work / "out").string()};
        if (std::string(search) == "deep") args.insert(args.end(), {"--fs", "FAT32"});
        const test::CliRun run = test::runCli(args);
        const auto ended = Clock::now();
        reader.join();
        const double after = std::chrono::duration<double>(ended - killed).count();
        EXPECT_LT(after, 5.0) << "the scan went on reading the dead card";
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        const std::string said = run.out + run.err;
        EXPECT_NE(said.find("no longer available"), std::string::npos) << said;
        const auto cut = said.find("The search was cut short at sector ");
        ASSERT_NE(cut, std::string::npos) << said;
        const std::uint64_t at = std::stoull(said.substr(cut + 35));
        EXPECT_LT(at, sectors) << said;
    }
}

}  // namespace
}  // namespace pellorin
