// SPDX-License-Identifier: GPL-3.0-or-later
// A destination on the device being recovered is refused before anything is read or written,
// by every command that writes: carving, saving and the recovery log. Needs root and loop
// devices (skipped elsewhere).

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>

#include "support/test_images.h"

namespace pellorin {
namespace {

namespace fs = std::filesystem;
using test::runCli;
using test::runShell;
using test::shellQuote;

// A loop device over an ext4 image, mounted at `mnt`: with a partition table and its first
// partition mounted where the kernel scans loop partitions, else the whole device.
class MountedLoopDisk {
  public:
    explicit MountedLoopDisk(const test::TempDir& dir) {
        image_ = (dir / "disk.img").string();
        mnt_ = dir / "mnt";
        fs::create_directories(mnt_);
        const std::string q = shellQuote(image_);
        if (runShell("truncate -s 24M " + q +
                     " && printf 'label: dos\\nstart=2048, type=83\\n' |"
                     " sfdisk -q " +
                     q + " && mkfs.ext4 -q -F -E offset=1048576 " + q + " 22M 2>/dev/null")
                .exitCode != 0)
            return;
        const auto attach = runShell("losetup -f --show -P " + q + " 2>/dev/null");
        disk_ = attach.out.substr(0, attach.out.find('\n'));
        if (attach.exitCode != 0 || disk_.empty()) return;
        // Without udev the partition has no node in /dev: one is made from sysfs.
        const std::string name = fs::path(disk_).filename().string();
        std::ifstream devFile("/sys/block/" + name + "/" + name + "p1/dev");
        unsigned maj = 0, min = 0;
        char colon = 0;
        if (devFile >> maj >> colon >> min) {
            partition_ = (dir / "part1").string();
            if (::mknod(partition_.c_str(), S_IFBLK | 0600, makedev(maj, min)) == 0)
                mounted_ = ::mount(partition_.c_str(), mnt_.c_str(), "ext4", 0, nullptr) == 0;
            return;
        }
        // No partition scanning here: the file system on the whole device instead.
        if (runShell("mkfs.ext4 -q -F " + shellQuote(disk_) + " 2>/dev/null").exitCode == 0)
            mounted_ = ::mount(disk_.c_str(), mnt_.c_str(), "ext4", 0, nullptr) == 0;
    }
    ~MountedLoopDisk() {
        if (mounted_) ::umount(mnt_.c_str());
        if (!disk_.empty()) runShell("losetup -d " + disk_);
    }
    bool ready() const { return mounted_; }
    const std::string& disk() const { return disk_; }
    const fs::path& mnt() const { return mnt_; }

  private:
    std::string image_, disk_, partition_;
    fs::path mnt_;
    bool mounted_ = false;
};

TEST(DestinationOnSource, EveryWritingCommandRefusesAFolderOnTheSourceDevice) {
    test::TempDir dir;
    MountedLoopDisk loop(dir);
    if (!loop.ready()) GTEST_SKIP() << "needs root, loop devices and ext4 here";
    const fs::path out = loop.mnt() / "recovered";
    for (const char* mode : {"photo", "video", "raw"}) {
        const auto run = runCli({mode, loop.disk(), "--out", out.string()});
        EXPECT_EQ(run.exitCode, 1) << mode << ": " << run.err;
        EXPECT_NE(run.err.find("nothing is saved there"), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(out)) << mode << " wrote onto the source";
    }
    const auto save = runCli({"deep", loop.disk(), "--fs", "FAT32", "--out", out.string()});
    EXPECT_EQ(save.exitCode, 1) << save.err;
    EXPECT_NE(save.err.find("the device you are recovering data from"), std::string::npos);
    const auto log = runCli({"deep", loop.disk(), "--fs", "FAT32", "--list", "--log",
                             (loop.mnt() / "scan.RMX").string()});
    EXPECT_EQ(log.exitCode, 1) << log.err;
    EXPECT_FALSE(fs::exists(loop.mnt() / "scan.RMX"));
    EXPECT_FALSE(fs::exists(out));
    // A folder elsewhere is used as always.
    const auto elsewhere = runCli({"photo", loop.disk(), "--out", (dir / "safe").string()});
    EXPECT_EQ(elsewhere.err.find("nothing is saved there"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(dir / "safe")) << elsewhere.err;
}

TEST(DestinationOnSource, BesideAnImageTheUserIsAdvisedAndTheSaveGoesOn) {
    test::TempDir dir;
    fs::copy_file(test::imagePath("sample_card", {"fat32"}), dir / "card.img");
    const auto run =
        runCli({"basic", (dir / "card.img").string(), "--out", (dir / "out").string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("same drive as the disk image"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::exists(dir / "out/DCIM/100CAMRA/IMG_0001.JPG"));
}

}  // namespace
}  // namespace pellorin
