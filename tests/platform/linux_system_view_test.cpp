// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "disk/drive_discovery.h"
#include "io/system_view.h"
#include "support/test_images.h"

namespace pellorin {
namespace {

// A read-only loop device with partition scanning over a generated image, detached when the
// test ends. Needs root; the tests skip without it.
class LoopDevice {
  public:
    // Attaches the image with losetup; without root, with an empty path or when losetup fails,
    // node_ stays empty, and the tests take that as the signal to skip.
    explicit LoopDevice(const std::string& image) {
        if (::geteuid() != 0 || image.empty()) return;
        auto r = test::runShell("losetup --find --show --read-only --partscan " +
                                test::shellQuote(image) + " 2>/dev/null");
        if (r.exitCode != 0) return;
        // losetup --show prints the new node; only the text before the first newline is kept, so
        // the newline never ends up in the path.
        node_ = r.out.substr(0, r.out.find('\n'));
        // Waits for udev to finish its queued events so the nodes and attributes read next are in
        // place.
        test::runShell("udevadm settle 2>/dev/null");
    }
    ~LoopDevice() {
        if (!node_.empty()) test::runShell("losetup -d " + test::shellQuote(node_));
    }
    // Copying is deleted so that one attached device is detached by exactly one destructor.
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;

    const std::string& node() const { return node_; }
    // The kernel name, e.g. "/dev/loop3" gives "loop3", which is the key blockDevices(), disk()
    // and volume() take.
    std::string name() const { return std::filesystem::path(node_).filename().string(); }

  private:
    std::string node_;
};

TEST(LinuxSystemView, LoopDeviceFactsAndItsVolumes) {
    LoopDevice loop(test::imagePath("partition_layouts", {"mbr_extended"}));
    if (loop.node().empty()) GTEST_SKIP() << "needs root and loop devices";
    auto system = makeLinuxSystemView();

    const auto names = system->blockDevices();
    EXPECT_NE(std::find(names.begin(), names.end(), loop.name()), names.end());
    auto disk = system->disk(loop.name());
    ASSERT_TRUE(disk.has_value());
    EXPECT_EQ(disk->devNode, loop.node());
    // 256 << 20 is 268435456 bytes, the 256 MiB the generated image is expected to hold.
    EXPECT_EQ(disk->sizeBytes.value_or(0), 256ull << 20);
    EXPECT_EQ(disk->openErrno, 0);
    EXPECT_EQ(disk->logicalSectorSize.value_or(0), 512u);
    EXPECT_EQ(busNameFor(*disk), "Loop (file-backed)");
    // value_or(true) makes a missing removable flag fail the check instead of passing it.
    EXPECT_FALSE(disk->removable.value_or(true)) << "a loop device is no removable disk";

    // The kernel may need a moment to create the partition nodes.
    for (int i = 0; i < 20 && disk->partitions.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        disk = system->disk(loop.name());
    }
    // Containers often run loop devices without partition nodes (max_part 0).
    if (disk->partitions.empty()) return;
    // Partition nodes of a loop device carry a "p" and the number after its name, e.g. loop3p1.
    auto first = system->volume(loop.name() + "p1");
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->startOnDisk, 2048u);
    // 81920 sectors of 512 bytes are 41943040 bytes, i.e. 40 MiB.
    EXPECT_EQ(first->sizeBytes.value_or(0), 81920ull * 512);
    EXPECT_EQ(first->fsType, "vfat");
    EXPECT_EQ(first->fsVersion, "FAT32");
    EXPECT_EQ(first->label, "PRIMFAT32");
    EXPECT_EQ(volumeSerialText(first->uuid, first->fsType), "C0FFEE0");
    EXPECT_TRUE(first->mountPoint.empty());
    // An unknown name gives an empty optional rather than an error.
    EXPECT_FALSE(system->volume("no-such-device").has_value());

    auto facts = system->pathFacts(loop.node());
    ASSERT_TRUE(facts.has_value());
    EXPECT_EQ(facts->name, loop.name());
    EXPECT_FALSE(system->hostName().empty());
}

TEST(LinuxSystemView, WholeDeviceVolumeThroughBlkid) {
    test::TempDir tmp;
    const std::string image = (tmp / "volume.img").string();
    // A 40 MiB FAT32 filesystem with no partition table, so the whole loop device is the volume;
    // the -i volume id comes back as the serial text "12345678".
    if (test::runShell("truncate -s 40M " + test::shellQuote(image) +
                       " && mkfs.fat -F 32 -n CARDVOL -i 12345678 " + test::shellQuote(image) +
                       " >/dev/null 2>&1")
            .exitCode != 0)
        GTEST_SKIP() << "mkfs.fat failed";
    LoopDevice loop(image);
    if (loop.node().empty()) GTEST_SKIP() << "needs root and loop devices";
    auto system = makeLinuxSystemView();
    // Asked for by the disk's own name, since it has no partition nodes.
    auto volume = system->volume(loop.name());
    ASSERT_TRUE(volume.has_value());
    EXPECT_EQ(volume->fsType, "vfat");
    EXPECT_EQ(volumeFsName(*volume), "FAT32");
    EXPECT_EQ(volume->label, "CARDVOL");
    EXPECT_EQ(volumeSerialText(volume->uuid, volume->fsType), "12345678");
    // 40 << 20 is 41943040 bytes, the truncate size, so the volume spans the whole device.
    EXPECT_EQ(volume->sizeBytes.value_or(0), 40ull << 20);
}

}  // namespace
}  // namespace pellorin
