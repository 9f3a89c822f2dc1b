// SPDX-License-Identifier: GPL-3.0-or-later
// A card with bad sectors read through a block device. The page cache fails a whole page, or a
// whole read-ahead window, for one bad sector; the photos beside the bad area must come back
// all the same. The bad card is a FUSE file that fails chosen sectors, under a loop device.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/test_images.h"

namespace pellorin {
namespace {

namespace fs = std::filesystem;
using test::runShell;
using test::shellQuote;

// IMAGE served with the sectors [first, first + count) failing, as /dev/loopN.
class FailingLoopCard {
  public:
    FailingLoopCard(const test::TempDir& dir, const std::string& image, std::uint64_t first,
                    std::uint64_t count)
        : mnt_(dir / "mnt") {
        if (::geteuid() != 0 || !fs::exists("/dev/fuse") || !fs::exists("/dev/loop-control"))
            return;
        if (runShell("/usr/bin/python3 -c 'import fusepy' 2>/dev/null").exitCode != 0) return;
        fs::create_directories(mnt_);
        const std::string server = std::string(PELLORIN_TEST_SUPPORT_DIR) + "/failing_card_fuse.py";
        const auto started = runShell("/usr/bin/python3 " + shellQuote(server) + " " +
                                      shellQuote(image) + " " + shellQuote(mnt_.string()) + " " +
                                      std::to_string(first) + ":" + std::to_string(count) + " >" +
                                      shellQuote((dir / "fuse.log").string()) + " 2>&1 & echo $!");
        server_ = std::atoi(started.out.c_str());
        for (int i = 0; i < 100 && !fs::exists(mnt_ / "card.img"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!fs::exists(mnt_ / "card.img")) return;
        const auto attach =
            runShell("losetup -f --show -r " + shellQuote((mnt_ / "card.img").string()));
        loop_ = attach.out.substr(0, attach.out.find('\n'));
        if (attach.exitCode != 0) loop_.clear();
    }
    ~FailingLoopCard() {
        if (!loop_.empty()) runShell("losetup -d " + loop_);
        if (server_ > 0)
            runShell("umount " + shellQuote(mnt_.string()) + " 2>/dev/null; kill " +
                     std::to_string(server_) + " 2>/dev/null");
    }
    const std::string& device() const { return loop_; }

  private:
    fs::path mnt_;
    int server_ = 0;
    std::string loop_;
};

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
    FailingLoopCard card(work, image, root, 3);
    if (card.device().empty()) GTEST_SKIP() << "needs root, FUSE, loop devices and python3-fusepy";

    const fs::path out = work / "out";
    const test::CliRun run = test::runCli({"photo", card.device(), "--out", out.string()});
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

}  // namespace
}  // namespace pellorin
