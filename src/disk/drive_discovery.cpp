// SPDX-License-Identifier: GPL-3.0-or-later
#include "disk/drive_discovery.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "disk/boot_sector.h"
#include "disk/format_size.h"
#include "disk/partition_table.h"
#include "support/text.h"

namespace pellorin {

namespace {

bool startsWith(const std::string& s, std::string_view prefix) {
    return s.rfind(prefix, 0) == 0;
}
bool contains(const std::string& s, std::string_view part) {
    return s.find(part) != std::string::npos;
}

constexpr StepId kScanPartitionsStep{"1E_C", "LD", "Scanning for drive partition..."};

// Standard translation used when the driver gives no geometry.
constexpr std::uint32_t kTranslatedHeads = 255;
constexpr std::uint32_t kTranslatedSectors = 63;

// Boot-sector fields that name a volume found in an image file.
struct BootVolumeInfo {
    std::string fsName;  // as the platform reports it: "FAT32", "FAT", "NTFS"
    std::string label;
    std::string serial;
};

std::string fieldText(ByteSpan s, std::size_t off, std::size_t len) {
    if (!fitsIn(s.size(), off, len)) return {};
    std::string text(reinterpret_cast<const char*>(s.data() + off), len);
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = ' ';
    text = trim(text);
    return text == "NO NAME" ? std::string() : text;
}

BootVolumeInfo bootVolumeInfo(ByteSpan s) {
    BootVolumeInfo info;
    using namespace bootoff;
    const std::optional<FsKind> fs = bootSectorFsKind(s);
    if (fs == FsKind::Fat32) {
        info = {"FAT32", fieldText(s, kFat32Label, 11), format("%X", le32(s, kFat32Serial))};
    } else if (fs == FsKind::Fat16 || fs == FsKind::Fat12) {
        info = {"FAT", fieldText(s, kFat16Label, 11), format("%X", le32(s, kFat16Serial))};
    } else if (fs == FsKind::Ntfs) {
        info = {"NTFS", "",
                format("%X", static_cast<unsigned>(le64(s, kNtfsSerial) & 0xFFFFFFFFu))};
    } else if (fs == FsKind::Exfat) {
        // exFAT keeps its label in a root directory entry, not in the boot sector.
        info = {"exFAT", "", format("%X", le32(s, kExfatSerial))};
    }
    return info;
}

// The fields every disk entry takes from the device: identification, size, geometry. The
// geometry is kept for display and the Standard search; sizes come from the real byte count.
DiskEntry diskEntryFromFacts(const BlockDiskFacts& facts, int number, std::uint64_t size,
                             SearchMode mode) {
    DiskEntry d;
    d.diskNumber = number;
    d.searchModeName = searchModeName(mode);
    d.model = trim(trim(facts.vendor) + " " + trim(facts.model));
    // Named as Linux names it, with the model that tells two readers apart; the number is
    // only the program's own count.
    d.shortName = facts.devNode.empty() ? "Disk" + std::to_string(number) : facts.devNode;
    if (!d.model.empty()) d.shortName += " - " + d.model;
    d.firmwareRevision = trim(facts.revision);
    d.serialNumber = trim(facts.serial);
    d.devicePath = facts.devNode;
    d.capacityBytes = size;
    d.totalSectors = size >> kSectorShift;
    d.capacityMiB = size >> 20;
    d.capacityText = FormatSize(size);
    d.bytesPerSector = facts.logicalSectorSize.value_or(kSectorSize);
    if (facts.geometry && facts.geometry->heads > 0 && facts.geometry->sectorsPerTrack > 0) {
        d.heads = facts.geometry->heads;
        d.sectorsPerTrack = facts.geometry->sectorsPerTrack;
        d.geometrySource = GeometrySource::Device;
    } else {
        d.heads = kTranslatedHeads;
        d.sectorsPerTrack = kTranslatedSectors;
        d.geometrySource = GeometrySource::Translated;
    }
    d.cylinders = d.totalSectors / (std::uint64_t{d.heads} * d.sectorsPerTrack);
    return d;
}

class Discovery {
  public:
    Discovery(SystemView& system, SourceOpener& opener, JobContext& job,
              const DiscoveryOptions& options)
        : system_(system), opener_(opener), job_(job), options_(options) {}

    DriveInventory run() {
        host_ = system_.hostName();
        runGuardedStep(job_, steps::kListDiskInfo, [&] { listDevices(); });
        runGuardedStep(job_, steps::kListDisks, [&] { listImages(); });
        return std::move(inv_);
    }

  private:
    const char* modeName() const { return searchModeName(options_.mode); }

    void listDevices() {
        std::vector<std::string> names;
        for (auto& n : system_.blockDevices())
            if (!isExcludedDeviceName(n)) names.push_back(n);
        names = probeOrder(std::move(names));
        if (names.empty() || !system_.disk(names.front()))
            job_.reportFailure(steps::kOpenFirstDisk,
                               "disk 0 cannot be opened: no block device found");
        // Every candidate takes its number, listed or not, so numbers stay put when a disk
        // cannot be read.
        for (std::size_t i = 0; i < names.size() && i < static_cast<std::size_t>(kMaxProbedDisks);
             ++i)
            listDevice(names[i], static_cast<int>(i));
    }

    void listDevice(const std::string& name, int number) {
        auto facts = system_.disk(name);
        if (!facts || !facts->sizeBytes) return;  // vanished, or no size: passed over
        const std::string bus = busNameFor(*facts);
        const std::string media = mediaTextFor(*facts, bus);
        if (!offeredDisk(*facts, bus, media) && !options_.allDisks) return;
        // A reader slot without a card answers "no medium": nothing to list, nothing to say.
        if (facts->openErrno == ENOMEDIUM) return;
        if (facts->openErrno != 0) {
            inv_.notes.push_back(facts->devNode + ": " + accessText(facts->openErrno));
            return;
        }
        DiskEntry disk = diskEntryForFacts(*facts, number, *facts->sizeBytes);
        disk.mediaText = media;
        disk.interfaceName = bus;
        bool dynamic = false;
        auto reader = SectorReader::open(opener_, disk.devicePath);
        if (reader) {
            readTable(*reader, disk);
            dynamic = isDynamicDiskLayout(*reader, disk.totalSectors, disk.bytesPerSector);
        } else if (disk.capacityBytes > 0) {
            inv_.notes.push_back(reader.error().message);
            return;
        }
        // A disk without capacity (an empty slot that still answers) stays listed: the partition
        // search then tells the user that no storage area was found.
        if (disk.partitions.empty()) inv_.disksWithoutPartitions.push_back(disk.diskNumber);
        if (options_.listVolumes) listVolumes(*facts, disk, dynamic);
        inv_.disks.push_back(std::move(disk));
    }

    static std::string accessText(int err) {
        if (err == EACCES || err == EPERM)
            return "permission denied: raw access needs root or membership of the 'disk' group";
        return std::string("cannot be opened: ") + std::strerror(err);
    }

    DiskEntry diskEntryForFacts(const BlockDiskFacts& facts, int number, std::uint64_t size) {
        DiskEntry d = diskEntryFromFacts(facts, number, size, options_.mode);
        d.systemName = host_;
        return d;
    }

    void readTable(SectorReader& reader, DiskEntry& disk) {
        runGuardedStep(job_, kScanPartitionsStep, [&] {
            std::vector<std::uint8_t> sector0(kSectorSize, 0);
            reader.readFull(0, sector0);
            // A disk formatted without a partition table starts with its boot sector; its boot
            // code is no table. It stays without partitions and is offered to the search.
            if (classifySector0(sector0) == SourceLayout::VolumeBootSector) return;
            PartitionTableOptions options;
            options.sectorSize = disk.bytesPerSector;
            PartitionTableResult table = readPartitionTable(reader, disk.totalSectors, options);
            disk.partitions = std::move(table.partitions);
            for (auto& w : table.warnings) inv_.notes.push_back(disk.devicePath + ": " + w);
        });
    }

    void listVolumes(const BlockDiskFacts& facts, const DiskEntry& disk, bool dynamic) {
        std::vector<std::string> names = facts.partitions;
        if (names.empty()) names.push_back(facts.name);  // a file system on the whole disk
        for (const std::string& n : probeOrder(names)) {
            auto v = system_.volume(n);
            if (!v) continue;
            // The whole disk is a volume only when it carries a file system itself.
            if (n == facts.name && v->fsType.empty()) continue;
            VolumeEntry e = volumeEntryFor(*v);
            e.dynamic = dynamic;
            e.diskNumber = disk.diskNumber;
            inv_.volumes.push_back(std::move(e));
        }
    }

    VolumeEntry volumeEntryFor(const VolumeFacts& v) {
        VolumeEntry e;
        e.mounted = !v.mountPoint.empty();
        e.root = e.mounted ? v.mountPoint : v.name;
        e.devicePath = v.devNode;
        e.volume = v.name;
        e.label = v.label;
        e.fileSystem = volumeFsName(v);
        e.serialNumber = volumeSerialText(v.uuid, v.fsType);
        if (e.mounted && v.totalBytes && *v.totalBytes > 0 && v.freeBytes) {
            e.sizeText = FormatSize(*v.totalBytes);
            e.freeText = FormatSize(*v.freeBytes);
        } else {
            e.sizeText = kUnknownSize;
            e.freeText = kUnknownSize;
        }
        const std::uint64_t size = v.sizeBytes.value_or(0);
        e.endSector = size >> kSectorShift;
        e.searchModeName = modeName();
        e.diskStartSector = v.startOnDisk;
        e.diskEndSector = v.startOnDisk + e.endSector;
        return e;
    }

    void listImages() {
        int number = kFirstImageDiskNumber;
        for (const std::string& path : options_.imagePaths) {
            auto reader = SectorReader::open(opener_, path);
            if (!reader) {
                inv_.notes.push_back(reader.error().message);
                continue;
            }
            const std::uint64_t size = reader->sizeBytes();
            std::vector<std::uint8_t> sector0(kSectorSize, 0);
            reader->readFull(0, sector0);
            const std::string fileName = std::filesystem::path(path).filename().string();
            if (classifySector0(sector0) == SourceLayout::VolumeBootSector) {
                inv_.volumes.push_back(imageVolume(path, fileName, size, sector0));
                continue;
            }
            DiskEntry disk = diskEntryForPath(system_, path, number++, size, options_.mode);
            disk.systemName = host_;
            // An image file tells no sector size of its own: the user's word, else its GPT's.
            if (disk.interfaceName == kInterfaceImageFile)
                disk.bytesPerSector = tableSectorSize(*reader, options_.imageSectorSize);
            readTable(*reader, disk);
            if (disk.totalSectors == 0) inv_.notes.push_back(path + ": is empty (0 bytes)");
            inv_.disks.push_back(std::move(disk));
        }
    }

    VolumeEntry imageVolume(const std::string& path, const std::string& fileName,
                            std::uint64_t size, ByteSpan sector0) {
        const BootVolumeInfo info = bootVolumeInfo(sector0);
        VolumeEntry e;
        e.root = fileName;
        e.devicePath = path;
        e.volume = fileName;
        e.label = info.label;
        e.fileSystem = info.fsName.empty() ? "Unknown" : info.fsName;
        e.serialNumber = info.serial;
        e.sizeText = size > 0 ? FormatSize(size) : kUnknownSize;
        e.freeText = kUnknownSize;
        e.endSector = size >> kSectorShift;
        e.searchModeName = modeName();
        e.isImage = true;
        return e;
    }

    SystemView& system_;
    SourceOpener& opener_;
    JobContext& job_;
    const DiscoveryOptions& options_;
    DriveInventory inv_;
    std::string host_;
};

}  // namespace

const char* busTypeName(int code) {
    static const char* const kNames[] = {"UNKNOWN",   "SCSI",     "ATAPI",   "ATA",
                                         "IEEE 1394", "SSA",      "FIBRE",   "USB",
                                         "RAID",      "iSCSI",    "SAS",     "SATA",
                                         "SD",        "MMC",      "VIRTUAL", "Loop (file-backed)",
                                         "SPACES",    "NVME",     "SCM",     "UFS",
                                         "MAX",       "Reserved", ""};
    if (code < 0 || code >= static_cast<int>(std::size(kNames))) return "";
    return kNames[code];
}

std::string busNameFor(const BlockDiskFacts& f) {
    if (startsWith(f.name, "loop")) return busTypeName(15);
    if (contains(f.sysPath, "/usb") || f.udevBus == "usb" || contains(f.udevPath, "-usb-"))
        return busTypeName(7);
    if (f.mmcType == "MMC") return busTypeName(13);
    if (f.mmcType == "SD" || startsWith(f.name, "mmcblk") || contains(f.sysPath, "/mmc"))
        return busTypeName(12);
    if (startsWith(f.name, "nvme") || contains(f.sysPath, "/nvme")) return busTypeName(17);
    if (contains(f.sysPath, "/virtio") || startsWith(f.name, "vd")) return busTypeName(14);
    if (f.udevBus == "ata" || contains(f.sysPath, "/ata")) return busTypeName(11);
    if (f.udevBus == "ieee1394" || contains(f.sysPath, "/fw") || contains(f.udevPath, "-ieee1394-"))
        return busTypeName(4);
    if (f.udevBus == "scsi") return busTypeName(1);
    return busTypeName(0);
}

std::string mediaTextFor(const BlockDiskFacts& f, const std::string& busName) {
    // SD cards sit in readers that the kernel does not flag removable, yet the card is.
    if (f.removable.value_or(false) || f.mmcType == "SD") return kMediaRemovable;
    if (!f.removable.has_value() && f.mmcType.empty()) return {};
    return busName == "USB" || busName == "IEEE 1394" || f.hotplug ? kMediaExternal : kMediaFixed;
}

bool offeredDisk(const BlockDiskFacts& f, const std::string& busName, const std::string& media) {
    if (contains(media, "Removable")) return true;
    if (media.empty()) return false;  // its attributes are gone: it is being unplugged
    // Plugged in whatever the removable flag says: USB hard disks and SSDs, many card readers,
    // SD and SDIO slots, FireWire. An eMMC ("MMC") is most often the machine's own disk.
    return busName == "USB" || busName == "IEEE 1394" || f.udevBus == "usb" || f.mmcType == "SD" ||
           f.mmcType == "SDIO" || f.hotplug;
}

bool isExcludedDeviceName(const std::string& name) {
    static const char* const kPrefixes[] = {"loop", "ram", "zram", "dm-", "md", "sr", "fd", "nbd"};
    for (const char* p : kPrefixes)
        if (startsWith(name, p)) return true;
    return name.empty();
}

std::vector<std::string> probeOrder(std::vector<std::string> names) {
    // Runs of digits compare by value ("mmcblk2" < "mmcblk10"); the letters that number SCSI,
    // virtio and Xen disks count in base 26 as the kernel hands them out ("sdz" < "sdaa").
    auto key = [](const std::string& s) {
        std::vector<std::pair<std::string, std::uint64_t>> parts;
        std::size_t i = 0;
        for (const char* family : {"xvd", "sd", "vd", "hd"}) {
            const std::size_t n = std::strlen(family);
            if (s.rfind(family, 0) != 0) continue;
            std::size_t j = n;
            std::uint64_t index = 0;
            while (j < s.size() && std::islower(static_cast<unsigned char>(s[j])) &&
                   index < (1ull << 40))
                index = index * 26 + static_cast<std::uint64_t>(s[j++] - 'a' + 1);
            if (j == n) break;
            parts.emplace_back(family, index);
            i = j;
            break;
        }
        while (i < s.size()) {
            std::size_t j = i;
            const bool digit = std::isdigit(static_cast<unsigned char>(s[i])) != 0;
            while (j < s.size() && (std::isdigit(static_cast<unsigned char>(s[j])) != 0) == digit)
                ++j;
            const std::string run = s.substr(i, j - i);
            if (digit && run.size() <= 18)
                parts.emplace_back(std::string(), std::stoull(run));
            else
                parts.emplace_back(run, 0);
            i = j;
        }
        return parts;
    };
    std::stable_sort(names.begin(), names.end(),
                     [&](const std::string& a, const std::string& b) { return key(a) < key(b); });
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

std::string volumeFsName(const VolumeFacts& f) {
    if (f.fsType.empty()) return "Unknown";
    if (f.fsType == "vfat") return f.fsVersion == "FAT32" ? "FAT32" : "FAT";
    if (f.fsType == "ntfs" || f.fsType == "ntfs3") return "NTFS";
    if (f.fsType == "exfat") return "exFAT";
    return asciiUpper(f.fsType);
}

std::string volumeSerialText(const std::string& uuid, const std::string& fsType) {
    std::string hex;
    for (char c : uuid)
        if (c != '-') hex.push_back(c);
    const bool allHex = !hex.empty() && std::all_of(hex.begin(), hex.end(), [](char c) {
        return std::isxdigit(static_cast<unsigned char>(c)) != 0;
    });
    if (allHex &&
        (fsType == "vfat" || fsType == "ntfs" || fsType == "ntfs3" || fsType == "exfat") &&
        hex.size() <= 16) {
        // The volume serial is the low 32 bits, printed without leading zeros.
        const std::string low = hex.size() > 8 ? hex.substr(hex.size() - 8) : hex;
        return format("%lX", std::stoul(low, nullptr, 16));
    }
    return uuid;
}

DiskEntry diskEntryForPath(SystemView& system, const std::string& path, int diskNumber,
                           std::uint64_t sizeBytes, SearchMode mode) {
    BlockDiskFacts facts;
    if (auto f = system.pathFacts(path)) facts = *f;
    facts.devNode = path;
    DiskEntry d = diskEntryFromFacts(facts, diskNumber, sizeBytes, mode);
    d.isImage = true;
    d.imageName = std::filesystem::path(path).filename().string();
    d.mediaText = kMediaImage;
    // A regular image file is read as a file; a device node named as an image has its own bus.
    d.interfaceName = facts.name.empty() ? kInterfaceImageFile : busNameFor(facts);
    return d;
}

DriveInventory discoverDrives(SystemView& system, SourceOpener& opener, JobContext& job,
                              const DiscoveryOptions& options) {
    return Discovery(system, opener, job, options).run();
}

}  // namespace pellorin
