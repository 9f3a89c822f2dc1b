// SPDX-License-Identifier: GPL-3.0-or-later
// Which disks are offered, read from copies of real machines' sysfs trees: a USB SSD and an SD
// slot whose removable flag is 0 are listed, so is an NVMe disk in a Thunderbolt enclosure (a
// port the kernel marks "removable"); the internal SATA and NVMe disks are listed only when
// every disk is asked for.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "disk/drive_discovery.h"
#include "io/system_view.h"
#include "support/memory_source.h"
#include "support/scripted.h"
#include "support/test_images.h"

namespace pellorin {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text << "\n";
}

// One disk of the tree: its device folder under devices/, its /sys/block link, its attributes.
void addDisk(const fs::path& root, const std::string& devicePath, const std::string& name,
             const std::string& removable, const std::map<std::string, std::string>& device = {}) {
    const fs::path dir = root / "devices" / devicePath / name;
    write(dir / "removable", removable);
    write(dir / "size", "8192");
    for (const auto& [attr, value] : device) write(dir / "device" / attr, value);
    fs::create_directories(root / "block");
    fs::create_symlink(fs::relative(dir, root / "block"), root / "block" / name);
}

// The Linux view over the copied tree; the disks read from memory instead of /dev.
class CopiedMachine : public SystemView {
  public:
    explicit CopiedMachine(const fs::path& root) : linux_(makeLinuxSystemView(root.string())) {}
    std::vector<std::string> blockDevices() override { return linux_->blockDevices(); }
    std::optional<BlockDiskFacts> disk(const std::string& name) override {
        auto f = linux_->disk(name);
        if (f) f->openErrno = 0;
        return f;
    }
    std::optional<VolumeFacts> volume(const std::string&) override { return std::nullopt; }
    std::optional<BlockDiskFacts> pathFacts(const std::string& path) override {
        return linux_->pathFacts(path);
    }
    std::string hostName() override { return "host"; }

  private:
    std::unique_ptr<SystemView> linux_;
};

TEST(CopiedSysfs, RemovableDisksAndDisksOnHotPlugPortsAreOfferedInternalOnesOnlyWhenAsked) {
    test::TempDir dir;
    const fs::path root = dir / "sys";
    // Attributes as the kernel shows them on real machines (names made unlikely, so that no
    // disk of the machine running the test is read).
    addDisk(root, "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block",
            "sdzq", "0", {{"vendor", "Samsung"}, {"model", "Portable SSD T5"}});
    write(root / "devices/pci0000:00/0000:00:14.0/usb2/2-1/removable", "removable");
    addDisk(root, "pci0000:00/0000:00:14.0/usb2/2-2/2-2:1.0/host7/target7:0:0/7:0:0:0/block",
            "sdzr", "1", {{"vendor", "Generic-"}, {"model", "SD/MMC"}});
    addDisk(root, "pci0000:00/0000:00:14.5/mmc_host/mmc9/mmc9:aaaa/block", "mmcblk9", "0",
            {{"type", "SD"}, {"name", "SD64G"}, {"serial", "0x1234abcd"}});
    addDisk(root, "pci0000:00/0000:00:07.0/0000:05:00.0/nvme/nvme9/block", "nvme9n1", "0");
    write(root / "devices/pci0000:00/0000:00:07.0/0000:05:00.0/removable", "removable");
    addDisk(root, "pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block", "sdzs", "0",
            {{"vendor", "ATA"}, {"model", "Samsung SSD 870"}});
    write(root / "devices/pci0000:00/0000:00:17.0/removable", "fixed");
    addDisk(root, "pci0000:00/0000:00:1d.0/0000:02:00.0/nvme/nvme8/block", "nvme8n1", "0");
    write(root / "devices/pci0000:00/0000:00:1d.0/0000:02:00.0/removable", "fixed");

    CopiedMachine machine(root);
    test::MemoryOpener opener;
    for (const char* name : {"sdzq", "sdzr", "mmcblk9", "nvme9n1", "sdzs", "nvme8n1"})
        opener.add(std::string("/dev/") + name, std::vector<std::uint8_t>(8192 * 512, 0));
    test::RecordingReporter reporter;
    test::ScriptedDecisions decisions;
    JobContext job{reporter, decisions};
    auto listed = [&](bool all) {
        DiscoveryOptions options;
        options.mode = SearchMode::Photo;
        options.allDisks = all;
        std::set<std::string> nodes;
        for (const DiskEntry& d : discoverDrives(machine, opener, job, options).disks)
            nodes.insert(d.devicePath);
        return nodes;
    };
    EXPECT_EQ(listed(false),
              (std::set<std::string>{"/dev/sdzq", "/dev/sdzr", "/dev/mmcblk9", "/dev/nvme9n1"}));
    EXPECT_EQ(listed(true).size(), 6u);

    const auto usb = machine.disk("sdzq");
    ASSERT_TRUE(usb);
    EXPECT_TRUE(usb->hotPluggable) << "below a USB port the kernel marks removable";
    EXPECT_EQ(usb->removable, false);
    EXPECT_FALSE(machine.disk("sdzs")->hotPluggable);
}

}  // namespace
}  // namespace pellorin
