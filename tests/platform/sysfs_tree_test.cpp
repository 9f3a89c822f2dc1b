// SPDX-License-Identifier: GPL-3.0-or-later
// Which disks are offered, read from copies of sysfs trees. The paths and attributes are those of
// real devices: a USB SSD that calls itself fixed, an SD slot on the PCI bus, a USB card reader, a
// Thunderbolt NVMe enclosure, and a laptop's own SATA and NVMe disks.
#include <gtest/gtest.h>

#include <algorithm>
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

class SysfsTree {
  public:
    const fs::path& root() const { return tmp_.path(); }

    void attr(const fs::path& dir, const std::string& name, const std::string& value) {
        fs::create_directories(root() / dir);
        std::ofstream(root() / dir / name) << value << "\n";
    }

    // A whole disk at `devicePath/block/<name>` (or `blockPath` when given) with its
    // /sys/block and /sys/class/block links and the "device" link to `devicePath`.
    void disk(const std::string& name, const fs::path& devicePath, const std::string& removable,
              std::uint64_t sectors512, unsigned logicalBlock = 512, fs::path blockPath = {}) {
        if (blockPath.empty()) blockPath = devicePath / "block" / name;
        attr(blockPath, "removable", removable);
        attr(blockPath, "size", std::to_string(sectors512));
        attr(blockPath / "queue", "logical_block_size", std::to_string(logicalBlock));
        fs::create_directories(root() / "block");
        fs::create_directories(root() / "class" / "block");
        fs::create_directory_symlink(fs::path("..") / blockPath, root() / "block" / name);
        fs::create_directory_symlink(fs::path("../..") / blockPath,
                                     root() / "class" / "block" / name);
        fs::create_directory_symlink(fs::relative(root() / devicePath, root() / blockPath),
                                     root() / blockPath / "device");
    }

  private:
    test::TempDir tmp_;
};

// One tree holding every kind of disk a laptop with a few things plugged in shows.
void buildLaptopTree(SysfsTree& t) {
    // A Samsung T5 on a USB 3 port: removable 0; its USB device sits on a port marked removable.
    const fs::path usbSsd =
        "devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0";
    t.attr("devices/pci0000:00/0000:00:14.0/usb2/2-1", "removable", "removable");
    t.attr(usbSsd, "vendor", "Samsung ");
    t.attr(usbSsd, "model", "Portable SSD T5  ");
    t.attr(usbSsd, "rev", "0   ");
    t.disk("sdb", usbSsd, "0", 976773168);
    // A USB card reader with the kernel's removable flag set, on a port the firmware calls
    // fixed (a reader built into the case).
    const fs::path usbReader =
        "devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0/host7/target7:0:0/7:0:0:0";
    t.attr("devices/pci0000:00/0000:00:14.0/usb1/1-3", "removable", "fixed");
    t.attr(usbReader, "vendor", "Generic-");
    t.attr(usbReader, "model", "SD/MMC          ");
    t.disk("sdc", usbReader, "1", 62333952);
    // An SD card in a PCI (Realtek) slot: mmcblk with removable 0.
    const fs::path sdCard = "devices/pci0000:00/0000:00:1c.0/0000:02:00.0/mmc_host/mmc0/mmc0:aaaa";
    t.attr(sdCard, "type", "SD");
    t.attr(sdCard, "name", "SC64G");
    t.attr(sdCard, "serial", "0x1234abcd");
    t.attr(sdCard, "fwrev", "0x0");
    t.disk("mmcblk0", sdCard, "0", 124735488);
    // The laptop's own disks: SATA on the chipset (the PCI function says fixed) and NVMe.
    const fs::path sata = "devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0";
    t.attr("devices/pci0000:00/0000:00:17.0", "removable", "fixed");
    t.attr(sata, "vendor", "ATA     ");
    t.attr(sata, "model", "WDC WD10SPZX-08Z");
    t.disk("sda", sata, "0", 1953525168);
    const fs::path nvme = "devices/pci0000:00/0000:00:1d.0/0000:03:00.0/nvme/nvme0";
    t.attr("devices/pci0000:00/0000:00:1d.0/0000:03:00.0", "removable", "fixed");
    t.attr(nvme, "model", "Samsung SSD 980 1TB");
    t.disk("nvme0n1", nvme, "0", 1953525168, 512, nvme / "nvme0n1");
    // An NVMe SSD in a Thunderbolt enclosure: the PCI device behind the tunnel is removable.
    const fs::path tbt =
        "devices/pci0000:00/0000:00:07.0/0000:20:00.0/0000:21:01.0/0000:22:00.0/nvme/nvme1";
    t.attr("devices/pci0000:00/0000:00:07.0/0000:20:00.0/0000:21:01.0/0000:22:00.0", "removable",
           "removable");
    t.attr(tbt, "model", "WD_BLACK SN770 1TB");
    t.disk("nvme1n1", tbt, "0", 1953525168, 4096, tbt / "nvme1n1");
}

TEST(SysfsTree, FactsOfRealDeviceChains) {
    SysfsTree tree;
    buildLaptopTree(tree);
    auto view = makeSysfsTreeView(tree.root().string());

    auto names = view->blockDevices();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{"mmcblk0", "nvme0n1", "nvme1n1", "sda", "sdb", "sdc"}));

    auto ssd = view->disk("sdb");
    ASSERT_TRUE(ssd.has_value());
    EXPECT_EQ(ssd->devNode, "/dev/sdb");
    EXPECT_EQ(ssd->removable, false);
    EXPECT_TRUE(ssd->hotplug) << "the USB port above it is removable";
    EXPECT_EQ(ssd->sysPath.rfind("/sys/devices/pci0000:00/0000:00:14.0/usb2/", 0), 0u)
        << ssd->sysPath;
    EXPECT_EQ(ssd->sizeBytes.value_or(0), 976773168ull * 512);
    EXPECT_EQ(ssd->vendor, "Samsung");
    EXPECT_EQ(ssd->model, "Portable SSD T5");
    EXPECT_EQ(busNameFor(*ssd), "USB");

    auto card = view->disk("mmcblk0");
    ASSERT_TRUE(card.has_value());
    EXPECT_EQ(card->mmcType, "SD");
    EXPECT_EQ(card->model, "SC64G");
    EXPECT_FALSE(card->hotplug);
    EXPECT_EQ(busNameFor(*card), "SD");

    auto reader = view->disk("sdc");
    ASSERT_TRUE(reader.has_value());
    EXPECT_FALSE(reader->hotplug) << "its port says fixed";
    EXPECT_EQ(reader->removable, true);

    auto sata = view->disk("sda");
    ASSERT_TRUE(sata.has_value());
    EXPECT_FALSE(sata->hotplug);
    EXPECT_EQ(busNameFor(*sata), "SATA");
    EXPECT_EQ(sata->logicalSectorSize.value_or(0), 512u);

    auto tbt = view->disk("nvme1n1");
    ASSERT_TRUE(tbt.has_value());
    EXPECT_TRUE(tbt->hotplug);
    EXPECT_EQ(tbt->logicalSectorSize.value_or(0), 4096u) << "from queue/logical_block_size";
    EXPECT_FALSE(view->disk("sdz").has_value());
    EXPECT_FALSE(view->disk("../block").has_value());
}

TEST(SysfsTree, PluggedInDisksAreOfferedAndInternalOnesOnlyOnRequest) {
    SysfsTree tree;
    buildLaptopTree(tree);
    auto view = makeSysfsTreeView(tree.root().string());
    test::MemoryOpener opener;
    for (const char* node :
         {"/dev/sda", "/dev/sdb", "/dev/sdc", "/dev/mmcblk0", "/dev/nvme0n1", "/dev/nvme1n1"})
        opener.add(node, std::vector<std::uint8_t>(64 * 512, 0));
    test::RecordingReporter reporter;
    test::ScriptedDecisions decisions;
    JobContext job{reporter, decisions};

    auto listed = [&](bool all) {
        DiscoveryOptions options;
        options.allDisks = all;
        options.listVolumes = false;
        std::vector<std::string> nodes;
        for (const DiskEntry& d : discoverDrives(*view, opener, job, options).disks)
            nodes.push_back(d.devicePath);
        std::sort(nodes.begin(), nodes.end());
        return nodes;
    };
    EXPECT_EQ(listed(false),
              (std::vector<std::string>{"/dev/mmcblk0", "/dev/nvme1n1", "/dev/sdb", "/dev/sdc"}));
    EXPECT_EQ(listed(true),
              (std::vector<std::string>{"/dev/mmcblk0", "/dev/nvme0n1", "/dev/nvme1n1", "/dev/sda",
                                        "/dev/sdb", "/dev/sdc"}));

    DiscoveryOptions options;
    options.listVolumes = false;
    const DriveInventory inv = discoverDrives(*view, opener, job, options);
    for (const DiskEntry& d : inv.disks) {
        if (d.devicePath == "/dev/sdb") EXPECT_EQ(d.mediaText, "External hard disk media");
        if (d.devicePath == "/dev/sdc") EXPECT_EQ(d.mediaText, "Removable Media");
        if (d.devicePath == "/dev/nvme1n1") {
            EXPECT_EQ(d.mediaText, "External hard disk media");
            EXPECT_EQ(d.bytesPerSector, 4096u);
        }
    }
}

}  // namespace
}  // namespace pellorin
