// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <map>

#include "disk/drive_discovery.h"
#include "disk/partition_search.h"
#include "disk_bytes.h"
#include "platform/device_monitor.h"
#include "support/fake_system_view.h"
#include "support/memory_source.h"
#include "support/scripted.h"

namespace pellorin {
namespace {

using test::DiskBytes;

using test::FakeSystemView;

// Not a gtest fixture, since each test builds its own; job comes after reporter and decisions
// because members are built in declaration order.
struct Fixture {
    FakeSystemView system;
    test::MemoryOpener opener;
    test::RecordingReporter reporter;
    test::ScriptedDecisions decisions;
    JobContext job{reporter, decisions};

    // Always uses Photo mode; allDisks also lists fixed internal disks, as the first Discovery
    // test shows.
    DriveInventory discover(std::vector<std::string> images = {}, bool allDisks = false) {
        DiscoveryOptions options;
        options.mode = SearchMode::Photo;
        options.imagePaths = std::move(images);
        options.allDisks = allDisks;
        return discoverDrives(system, opener, job, options);
    }
};

// A card with one FAT32 partition at 1 MiB.
std::vector<std::uint8_t> cardBytes(std::uint64_t sectors) {
    // The partition entry fills the disk from sector 2048, and a FAT32 boot sector is written at
    // its start.
    DiskBytes b(sectors);
    b.entry(0, 0, 0x0C, 2048, static_cast<std::uint32_t>(sectors - 2048));
    b.fat32Boot(2048, static_cast<std::uint32_t>(sectors - 2048));
    return b.bytes;
}

TEST(BusAndMedia, LinuxFactsGiveTheBusNames) {
    BlockDiskFacts f;
    f.name = "sdb";
    // A usb component in the sysfs path gives USB.
    f.sysPath = "/sys/devices/pci0000:00/usb2/2-1/host6/block/sdb";
    EXPECT_EQ(busNameFor(f), "USB");
    // Resetting between cases keeps earlier fields from deciding the next bus.
    f = {};
    f.name = "mmcblk0";
    // For mmcblk devices the MMC type names the bus.
    f.mmcType = "SD";
    EXPECT_EQ(busNameFor(f), "SD");
    f.mmcType = "MMC";
    EXPECT_EQ(busNameFor(f), "MMC");
    f = {};
    f.name = "nvme0n1";
    EXPECT_EQ(busNameFor(f), "NVME");
    f = {};
    f.name = "vda";
    // A virtio path gives VIRTUAL.
    f.sysPath = "/sys/devices/pci0000:00/0000:00:04.0/virtio1/block/vda";
    EXPECT_EQ(busNameFor(f), "VIRTUAL");
    f = {};
    f.name = "sda";
    f.udevBus = "ata";
    f.sysPath = "/sys/devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda";
    // A udev bus of ata gives SATA, and scsi gives SCSI.
    EXPECT_EQ(busNameFor(f), "SATA");
    f = {};
    f.name = "sdc";
    f.udevBus = "scsi";
    EXPECT_EQ(busNameFor(f), "SCSI");
    f = {};
    f.name = "xyz";
    // A name with no other facts gives UNKNOWN.
    EXPECT_EQ(busNameFor(f), "UNKNOWN");

    // busTypeName maps numeric codes through a table: 21 is its last entry, and 22, 23 and
    // negative codes give empty text.
    EXPECT_STREQ(busTypeName(7), "USB");
    EXPECT_STREQ(busTypeName(21), "Reserved");
    EXPECT_STREQ(busTypeName(22), "");
    EXPECT_STREQ(busTypeName(23), "") << "codes above the table have no name";
    EXPECT_STREQ(busTypeName(-1), "");
}

TEST(BusAndMedia, MediaTextRules) {
    BlockDiskFacts f;
    f.removable = true;
    // The removable flag gives removable media whatever the bus.
    EXPECT_EQ(mediaTextFor(f, "USB"), "Removable Media");
    f.removable = false;
    // A fixed USB disk is external, and a fixed SATA disk is fixed.
    EXPECT_EQ(mediaTextFor(f, "USB"), "External hard disk media");
    EXPECT_EQ(mediaTextFor(f, "SATA"), "Fixed hard disk media");
    f.mmcType = "SD";  // the kernel does not flag SD cards removable; the card is
    EXPECT_EQ(mediaTextFor(f, "SD"), "Removable Media");
    BlockDiskFacts unknown;  // removable attribute vanished
    // With the removable flag unknown, the text is empty.
    EXPECT_EQ(mediaTextFor(unknown, "USB"), "");

    // Offered: what is plugged in, whatever the removable flag; not the machine's own disks.
    BlockDiskFacts fixed;
    fixed.removable = false;
    // USB and IEEE 1394 disks are offered even though they are not removable; SATA and NVMe disks
    // are not.
    EXPECT_TRUE(offeredDisk(fixed, "USB", mediaTextFor(fixed, "USB")));
    EXPECT_TRUE(offeredDisk(fixed, "IEEE 1394", mediaTextFor(fixed, "IEEE 1394")));
    EXPECT_FALSE(offeredDisk(fixed, "SATA", mediaTextFor(fixed, "SATA")));
    EXPECT_FALSE(offeredDisk(fixed, "NVME", mediaTextFor(fixed, "NVME")));
    BlockDiskFacts emmc = fixed, sdio = fixed;
    emmc.mmcType = "MMC";
    sdio.mmcType = "SDIO";
    // An eMMC is not offered, while an SDIO card on the SD bus is.
    EXPECT_FALSE(offeredDisk(emmc, "MMC", mediaTextFor(emmc, "MMC")));
    EXPECT_TRUE(offeredDisk(sdio, "SD", mediaTextFor(sdio, "SD")));
}

TEST(Discovery, ListsRemovableAndPluggedInDisksWithTheirFields) {
    Fixture fx;
    // 7820083200 / 2^30 = 7.28, the size shown in the labels.
    const std::uint64_t bytes = 7820083200ull;  // 7.28 GiB card
    fx.system.usbCard("sdb", bytes);
    fx.opener.add("/dev/sdb", cardBytes(40000));
    // A USB hard disk reporting fixed media, an internal SATA disk, an NVMe disk.
    BlockDiskFacts& usbHdd = fx.system.usbCard("sdc", 500ull << 30);
    usbHdd.removable = false;
    fx.opener.add("/dev/sdc", cardBytes(40000));
    BlockDiskFacts sata;
    sata.name = "sda";
    sata.devNode = "/dev/sda";
    sata.removable = false;
    sata.udevBus = "ata";
    sata.sizeBytes = 256ull << 30;
    fx.system.disks["sda"] = sata;
    // Never disks of a card: optical drive, floppy, loop.
    for (const char* n : {"sr0", "fd0", "loop3"}) {
        // These names are excluded by name, whatever facts they carry.
        BlockDiskFacts x = fx.system.usbCard(n, 1 << 20);
        fx.system.disks[n] = x;
    }

    // sda has no image in the opener yet, which does not matter because a fixed SATA disk is not
    // offered.
    const DriveInventory inv = fx.discover();
    // The USB hard disk is offered whatever its removable flag says; the SATA disk is not,
    // unless every disk is asked for.
    ASSERT_EQ(inv.disks.size(), 2u);
    EXPECT_EQ(inv.disks[1].devicePath, "/dev/sdc");
    EXPECT_EQ(inv.disks[1].mediaText, kMediaExternal);
    // sda needs an image to be opened once every disk is asked for, and it then comes first in
    // probe order.
    fx.opener.add("/dev/sda", cardBytes(40000));
    const DriveInventory all = fx.discover({}, true);
    ASSERT_EQ(all.disks.size(), 3u);
    EXPECT_EQ(all.disks[0].devicePath, "/dev/sda");
    const DiskEntry& d = inv.disks[0];
    // Disk numbers follow probe order over all disks, whether they are listed or not.
    EXPECT_EQ(d.diskNumber, 1) << "sda is disk 0 although it is not listed";
    EXPECT_EQ(d.shortName, "/dev/sdb - Generic STORAGE DEVICE");
    EXPECT_EQ(d.treeLabel(), "Removable Media (/dev/sdb - Generic STORAGE DEVICE - 7.28 GB)");
    EXPECT_EQ(d.model, "Generic STORAGE DEVICE");
    EXPECT_EQ(d.interfaceName, "USB");
    // 7820083200 / 512 = 15273600 sectors.
    EXPECT_EQ(d.totalSectors, bytes / 512) << "from the real size, not the geometry";
    // 15273600 / 16065 truncates to 950.
    EXPECT_EQ(d.cylinders, bytes / 512 / 16065);
    EXPECT_EQ(d.searchModeName, "Photo Search");
    // 7820083200 >> 20 = 7457 MiB.
    EXPECT_EQ(d.capacityMiB, bytes >> 20);
    ASSERT_EQ(d.partitions.size(), 1u);
    EXPECT_EQ(d.partitions[0].label(), "Partition - 1 ( FAT32 )");
    EXPECT_TRUE(inv.disksWithoutPartitions.empty());

    const DetailLines lines = diskDetails(d);
    // Thirteen numbered label/value pairs.
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[0],
              (std::pair<std::string, std::string>{"1. Model :", "Generic STORAGE DEVICE"}));
    EXPECT_EQ(lines[3].second, "  7.28 GB");
    EXPECT_EQ(lines[6],
              (std::pair<std::string, std::string>{"7. Sectors :", std::to_string(bytes / 512)}));
    EXPECT_EQ(lines[9].second, "1206");
    EXPECT_EQ(lines[11].second, "camera-desk");
    EXPECT_EQ(lines[12],
              (std::pair<std::string, std::string>{"13. Physical Device ID :", "/dev/sdb"}));
}

TEST(Discovery, OnlyDiskNumbers0To24AreProbed) {
    Fixture fx;
    // The names run from sda to sdz, then sdaa, sdbb, sdcc and sddd, because the extra letter
    // repeats i - 26.
    for (int i = 0; i < 30; ++i) {
        const std::string name = "sd" + std::string(1, static_cast<char>('a' + i % 26)) +
                                 (i >= 26 ? std::string(1, static_cast<char>('a' + i - 26)) : "");
        fx.system.usbCard(name, 64ull << 20);
        fx.opener.add("/dev/" + name, cardBytes(40000));
    }
    const DriveInventory inv = fx.discover();
    // Probe order sorts sd names by length and then by letter, so sda to sdy take numbers 0 to 24
    // and the rest are not probed.
    ASSERT_EQ(inv.disks.size(), 25u);
    EXPECT_EQ(inv.disks.front().devicePath, "/dev/sda");
    EXPECT_EQ(inv.disks.back().devicePath, "/dev/sdy");
    EXPECT_EQ(inv.disks.back().diskNumber, 24);
}

TEST(Discovery, VanishedAndUnreadableDisksArePassedOver) {
    Fixture fx;
    // sda is named in the listing but has no facts when queried.
    fx.system.extraNames = {"sda"};  // in /sys/block, gone when queried
    fx.system.usbCard("sdb", 64ull << 20);
    fx.opener.add("/dev/sdb", cardBytes(40000));
    // Opening sdc fails with EACCES.
    fx.system.usbCard("sdc", 64ull << 20).openErrno = EACCES;
    // sdd has no size and sde has no removable flag; both are passed over without a note.
    BlockDiskFacts& noSize = fx.system.usbCard("sdd", 0);
    noSize.sizeBytes.reset();
    BlockDiskFacts& noAttr = fx.system.usbCard("sde", 64ull << 20);
    noAttr.removable.reset();
    fx.system.usbCard("sdf", 64ull << 20);  // its node cannot be opened through the opener

    const DriveInventory inv = fx.discover();
    ASSERT_EQ(inv.disks.size(), 1u);
    EXPECT_EQ(inv.disks[0].diskNumber, 1);
    // Notes are made for sdc and sdf only; sdd and sde leave none.
    ASSERT_EQ(inv.notes.size(), 2u);
    EXPECT_NE(inv.notes[0].find("/dev/sdc: permission denied"), std::string::npos);
    EXPECT_NE(inv.notes[0].find("'disk' group"), std::string::npos);
    EXPECT_NE(inv.notes[1].find("/dev/sdf"), std::string::npos);
    // Disk 0 vanished: that is reported once, and the listing goes on.
    ASSERT_EQ(fx.reporter.errors.size(), 1u);
    EXPECT_EQ(fx.reporter.errors[0].stepCode, "1E_AB_1");
    EXPECT_EQ(fx.reporter.errors[0].componentTag, "LD");
}

TEST(Discovery, EmptyReaderSlotIsListedWithoutCapacityOrPassedOverWithoutMedium) {
    Fixture fx;
    // A size of 0 lists the slot as 0 Byte with no note, even though the opener has no image for
    // it, unlike sdf in the previous test.
    fx.system.usbCard("sdb", 0);  // answers, but holds no card: the opener cannot open it
    // ENOMEDIUM drops sdc without a note.
    fx.system.usbCard("sdc", 64ull << 20).openErrno = ENOMEDIUM;
    const DriveInventory inv = fx.discover();
    ASSERT_EQ(inv.disks.size(), 1u);
    EXPECT_EQ(inv.disks[0].treeLabel(),
              "Removable Media (/dev/sdb - Generic STORAGE DEVICE - 0 Byte)");
    EXPECT_TRUE(inv.notes.empty());
}

TEST(Discovery, DiskWithoutPartitionsIsQueuedAndTheAutomaticPassFindsThem) {
    Fixture fx;
    fx.system.usbCard("sdb", 40000ull * 512);
    DiskBytes wiped(40000);
    // A boot sector at 8192 with no partition table in front of it.
    wiped.fat32Boot(8192, 30000);
    fx.opener.add("/dev/sdb", wiped.bytes);
    DriveInventory inv = fx.discover();
    ASSERT_EQ(inv.disks.size(), 1u);
    EXPECT_TRUE(inv.disks[0].partitions.empty());
    // The disk's index 0 is queued for the automatic pass.
    EXPECT_EQ(inv.disksWithoutPartitions, std::vector<int>{0});

    // The pass returns 1 here and adds the partition found at 8192, which is marked Recognised.
    EXPECT_EQ(searchDisksWithoutPartitions(fx.job, fx.opener, inv), 1);
    ASSERT_EQ(inv.disks[0].partitions.size(), 1u);
    EXPECT_EQ(inv.disks[0].partitions[0].startSector, 8192u);
    EXPECT_STREQ(inv.disks[0].partitions[0].treeKind(), "Recognised");
}

TEST(Discovery, VolumesOfRemovableDisks) {
    Fixture fx;
    BlockDiskFacts& card = fx.system.usbCard("sdb", 40000ull * 512);
    // The partitions are listed out of order, but the volumes come out as sdb1 and then sdb2.
    card.partitions = {"sdb2", "sdb1"};
    DiskBytes b(40000);
    b.entry(0, 0, 0x0C, 2048, 20000);
    b.fat32Boot(2048, 20000);
    // The dynamic-disk entry in the second slot marks this disk's volumes as dynamic, as
    // v1.dynamic shows.
    b.entry(0, 1, 0x42, 22048, 10000);  // a dynamic-disk entry elsewhere on the disk
    fx.opener.add("/dev/sdb", b.bytes);
    VolumeFacts mounted;
    mounted.name = "sdb1";
    mounted.devNode = "/dev/sdb1";
    mounted.sizeBytes = 20000ull * 512;
    mounted.startOnDisk = 2048;
    mounted.fsType = "vfat";
    mounted.fsVersion = "FAT32";
    mounted.label = "CARD";
    mounted.uuid = "0C0F-FEE0";
    mounted.mountPoint = "/media/card";
    // 9000000 bytes show as 8.58 MB and 4000000 free bytes as 3.81 MB, counted in units of 2^20.
    mounted.totalBytes = 9000000;
    mounted.freeBytes = 4000000;
    fx.system.volumes["sdb1"] = mounted;
    VolumeFacts plain;
    plain.name = "sdb2";
    plain.devNode = "/dev/sdb2";
    plain.sizeBytes = 10000ull * 512;
    fx.system.volumes["sdb2"] = plain;

    const DriveInventory inv = fx.discover();
    ASSERT_EQ(inv.volumes.size(), 2u);
    const VolumeEntry& v1 = inv.volumes[0];
    EXPECT_EQ(v1.treeLabel(), "/media/card (  8.58 MB - CARD - FAT32)");
    // The dash and the leading zero are both dropped, so 0C0F-FEE0 becomes C0FFEE0.
    EXPECT_EQ(v1.serialNumber, "C0FFEE0");
    EXPECT_EQ(v1.freeText, "  3.81 MB");
    // The end sector comes from sizeBytes / 512 = 20000, not from totalBytes.
    EXPECT_EQ(v1.endSector, 20000u) << "the partition's real size";
    EXPECT_TRUE(v1.dynamic);
    EXPECT_EQ(v1.diskStartSector, 2048u);
    // 2048 + 20000.
    EXPECT_EQ(v1.diskEndSector, 22048u);
    const VolumeEntry& v2 = inv.volumes[1];
    // With no mount point, size or file system, the label falls back to the device name and
    // Unknown texts.
    EXPECT_EQ(v2.treeLabel(), "sdb2 (Unknown Size  -  - Unknown)");
    EXPECT_EQ(v2.freeText, "Unknown Size ");
    // Each volume is listed as its device path and end sector joined by "|".
    EXPECT_EQ(inv.volumeList(), (std::vector<std::string>{"/dev/sdb1|20000", "/dev/sdb2|10000"}));

    const DetailLines lines = volumeDetails(v1);
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[1], (std::pair<std::string, std::string>{"2. End Sector : ", "20000"}));
    EXPECT_EQ(lines[3].second, "sdb1");
    EXPECT_EQ(lines[7].second, "Photo Search");
}

TEST(Discovery, WholeDiskFileSystemIsAVolumeAndEmptySlotSaysUnknownSize) {
    Fixture fx;
    fx.system.usbCard("sdb", 40000ull * 512);
    DiskBytes b(40000);
    // A boot sector at sector 0 and no partition table.
    b.fat32Boot(0, 40000);
    fx.opener.add("/dev/sdb", b.bytes);
    VolumeFacts whole;
    whole.name = "sdb";
    whole.devNode = "/dev/sdb";
    whole.sizeBytes = 40000ull * 512;
    whole.fsType = "ntfs";
    whole.uuid = "01D9A7B2C3D4E5F6";
    fx.system.volumes["sdb"] = whole;
    fx.system.usbCard("sdc", 0);  // card reader slot without a card
    // An empty image stands for the slot.
    fx.opener.add("/dev/sdc", {});
    VolumeFacts emptySlot;
    emptySlot.name = "sdc";
    emptySlot.devNode = "/dev/sdc";
    fx.system.volumes["sdc"] = emptySlot;

    const DriveInventory inv = fx.discover();
    ASSERT_EQ(inv.disks.size(), 2u);
    EXPECT_TRUE(inv.disks[0].partitions.empty()) << "a boot sector's code is no partition table";
    ASSERT_EQ(inv.volumes.size(), 1u) << "a disk without a file system is no volume";
    EXPECT_EQ(inv.volumes[0].fileSystem, "NTFS");
    // The serial is the last eight hex digits of the 16-digit UUID.
    EXPECT_EQ(inv.volumes[0].serialNumber, "C3D4E5F6");
    EXPECT_EQ(inv.disks[1].treeLabel(),
              "Removable Media (/dev/sdc - Generic STORAGE DEVICE - 0 Byte)");
}

TEST(Discovery, ImagesBecomeDisksOrVolumes) {
    Fixture fx;
    fx.opener.add("/img/card.img", cardBytes(40000));
    DiskBytes vol(20000);
    vol.fat32Boot(0, 20000);
    // The volume label goes at byte 71 and the serial at byte 67 of the boot sector.
    vol.text(0, 71, "HOLIDAY    ");
    vol.put32(0, 67, 0xABCD1234);
    fx.opener.add("/img/part.img", vol.bytes);
    // All zeros: no table and no boot sector.
    fx.opener.add("/img/wiped.img", std::vector<std::uint8_t>(20000 * 512));
    const DriveInventory inv =
        fx.discover({"/img/card.img", "/img/part.img", "/img/wiped.img", "/img/missing.img"});
    ASSERT_EQ(inv.disks.size(), 2u);
    // 40000 * 512 bytes = 19.53 MiB.
    EXPECT_EQ(inv.disks[0].treeLabel(), "card.img (Image - 19.53 MB)");
    EXPECT_EQ(inv.disks[0].partitions.size(), 1u);
    // wiped.img is the second image disk and gets number 26.
    EXPECT_EQ(inv.disks[1].diskNumber, 26);
    EXPECT_TRUE(inv.disks[1].partitions.empty()) << "a zeroed table is still a disk to search";
    EXPECT_TRUE(inv.disksWithoutPartitions.empty()) << "images are not searched unasked";
    ASSERT_EQ(inv.volumes.size(), 1u);
    // part.img becomes a volume: 20000 * 512 bytes = 9.77 MiB, with label and serial taken from
    // its boot sector.
    EXPECT_EQ(inv.volumes[0].treeLabel(), "part.img (  9.77 MB - HOLIDAY - FAT32)");
    EXPECT_EQ(inv.volumes[0].serialNumber, "ABCD1234");
    ASSERT_EQ(inv.notes.size(), 1u);
    // The missing image gives a note, not an error.
    EXPECT_NE(inv.notes[0].find("missing.img"), std::string::npos);

    // With false, Logical Drives is left out; images are grouped under Disk Images.
    const DriveTreeNode tree = buildDriveTree(inv, false);
    ASSERT_EQ(tree.children.size(), 2u);
    EXPECT_STREQ(tree.kindText(), "My Computer");
    EXPECT_EQ(tree.label, "Computer");  // what people read
    EXPECT_STREQ(tree.children[0].kindText(), "Physical Drives");
    EXPECT_TRUE(tree.children[0].children.empty());
    const DriveTreeNode& images = tree.children[1];
    EXPECT_EQ(images.label, "Disk Images");
    // The two image disks come first, then part.img as a logical volume.
    ASSERT_EQ(images.children.size(), 3u);
    EXPECT_STREQ(images.children[0].kindText(), "Hard Disk");
    EXPECT_STREQ(images.children[0].children[0].kindText(), "Part");
    EXPECT_STREQ(images.children[2].kindText(), "Logical");
}

TEST(DriveTree, PhysicalDrivesSortedAndLogicalDrivesOnRequest) {
    DriveInventory inv;
    DiskEntry b, a;
    b.mediaText = a.mediaText = "Removable Media";
    b.shortName = "Disk2";
    a.shortName = "Disk1";
    b.capacityText = a.capacityText = "  1.00 GB";
    PartitionEntry found;
    found.number = 1;
    found.fsKind = FsKind::Ntfs;
    found.origin = PartitionOrigin::Search;
    b.partitions.push_back(found);
    inv.disks = {b, a};
    inv.volumes.resize(1);
    // With true, a Logical Drives node is added for the one volume.
    const DriveTreeNode tree = buildDriveTree(inv, true);
    ASSERT_EQ(tree.children.size(), 2u);
    const auto& disks = tree.children[0].children;
    ASSERT_EQ(disks.size(), 2u);
    // Disks are sorted by label, so Disk1 comes first, while diskIndex keeps its place in
    // inv.disks.
    EXPECT_EQ(disks[0].label, "Removable Media (Disk1 - 1.00 GB)");
    EXPECT_EQ(disks[0].diskIndex, 1);
    // A partition found by search shows as Recognised.
    EXPECT_STREQ(disks[1].children[0].kindText(), "Recognised");
    EXPECT_EQ(disks[1].children[0].label, "Partition - 1 ( NTFS )");
    EXPECT_STREQ(tree.children[1].kindText(), "Logical Drives");
}

TEST(DriveNames, ProbeOrderAndExclusions) {
    // mmcblk names sort by number (2 before 10), then nvme, then sd names by length and then by
    // letter.
    EXPECT_EQ(
        probeOrder({"sdaa", "sdb", "nvme0n1", "sda", "mmcblk10", "mmcblk2", "sdz"}),
        (std::vector<std::string>{"mmcblk2", "mmcblk10", "nvme0n1", "sda", "sdb", "sdz", "sdaa"}));
    for (const char* n : {"loop0", "sr0", "fd0", "ram1", "zram0", "dm-0", "md127", "nbd0"})
        EXPECT_TRUE(isExcludedDeviceName(n)) << n;
    for (const char* n : {"sda", "mmcblk0", "nvme0n1", "vda"})
        EXPECT_FALSE(isExcludedDeviceName(n)) << n;
}

TEST(DriveNames, VolumeFileSystemAndSerial) {
    VolumeFacts f;
    // No file system type gives Unknown.
    EXPECT_EQ(volumeFsName(f), "Unknown");
    f.fsType = "vfat";
    f.fsVersion = "FAT16";
    // vfat shows as FAT whatever the version.
    EXPECT_EQ(volumeFsName(f), "FAT");
    f.fsType = "exfat";
    EXPECT_EQ(volumeFsName(f), "exFAT");
    // The vfat serial loses its dash and leading zeros, while other types keep the UUID as given.
    EXPECT_EQ(volumeSerialText("00A1-0B2C", "vfat"), "A10B2C");
    EXPECT_EQ(volumeSerialText("3f1c2d0e-aaaa-bbbb-cccc-123456789abc", "ext4"),
              "3f1c2d0e-aaaa-bbbb-cccc-123456789abc");
}

// A monitor whose events the test sends.
class FakeDeviceMonitor : public DeviceMonitor {
  public:
    // failStart makes start fail and hands a message to the optional error pointer.
    bool start(Callback cb, std::string* error) override {
        if (failStart) {
            if (error) *error = "no monitor";
            return false;
        }
        callback = std::move(cb);
        return true;
    }
    // Clears the callback so later sends do nothing, and counts the calls.
    void stop() override {
        callback = nullptr;
        ++stops;
    }
    void send(DeviceEvent::Action action, const std::string& node) {
        // Sends are dropped while no callback is set.
        if (callback) callback(DeviceEvent{action, node, false});
    }
    Callback callback;
    bool failStart = false;
    int stops = 0;
};

TEST(Hotplug, ArrivalsOnlyReachTheWatcher) {
    FakeDeviceMonitor monitor;
    std::vector<std::string> arrived;
    {
        // The watcher lives only within these braces, and leaving them stops the monitor.
        ArrivalWatcher watcher(monitor, [&](const std::string& node) { arrived.push_back(node); });
        ASSERT_TRUE(watcher.start());
        monitor.send(DeviceEvent::Action::Added, "/dev/sdb");
        monitor.send(DeviceEvent::Action::Removed, "/dev/sdb");
        monitor.send(DeviceEvent::Action::Changed, "/dev/sdc");
        monitor.send(DeviceEvent::Action::Added, "/dev/sdb1");
    }
    // Only Added events reach the callback, partitions included.
    EXPECT_EQ(arrived, (std::vector<std::string>{"/dev/sdb", "/dev/sdb1"}));
    EXPECT_EQ(monitor.stops, 1) << "the watcher stops its monitor when it goes";

    FakeDeviceMonitor broken;
    broken.failStart = true;
    ArrivalWatcher watcher(broken, [](const std::string&) {});
    std::string error;
    // A failed start is passed through with the monitor's message.
    EXPECT_FALSE(watcher.start(&error));
    EXPECT_EQ(error, "no monitor");
}

TEST(Hotplug, UdevMonitorStartsAndStops) {
    auto monitor = makeUdevDeviceMonitor();
    std::string error;
    // The real udev monitor may not start where the tests run, and the test is then skipped with
    // its error.
    if (!monitor->start([](const DeviceEvent&) {}, &error)) GTEST_SKIP() << error;
    monitor->stop();
    monitor->stop();  // twice is harmless
}

}  // namespace
}  // namespace pellorin
