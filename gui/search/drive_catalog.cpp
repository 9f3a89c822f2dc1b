// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/drive_catalog.h"

#include <atomic>
#include <filesystem>

#include "disk/drive_discovery.h"
#include "disk/format_size.h"
#include "disk/partition_search.h"
#include "io/system_view.h"
#include "platform/file_source.h"
#include "support/text.h"

namespace pellorin::gui {

// Converts between the disk layer's DriveInventory and the DriveCatalog the search frame shows, in
// both directions, and supplies the default DriveLister that builds a catalog by discovering
// drives. Partition conversion maps the recognised flag to and from PartitionOrigin::Search and
// turns GPT's inclusive ends into one-past ends. The lister wraps the shared source opener, so
// that after one permission refusal the rest of a listing opens devices with a plain opener. In
// Basic mode it also searches the disks that have no partitions.
std::string CatalogPartition::label() const {
    return toPartitionEntry(*this).label();
}

DetailLines partitionDetails(const CatalogDisk& disk, const CatalogPartition& part,
                             SearchMode mode) {
    // Works on a copy of the disk's entry and sets the number and the mode name only for the text
    // built here.
    DiskEntry entry = disk.entry;
    entry.diskNumber = disk.diskNumber;
    entry.searchModeName = searchModeName(mode);
    PartitionEntry partition = toPartitionEntry(part);
    DetailLines lines = pellorin::partitionDetails(entry, partition);
    // Only the second member of each pair, the value, is trimmed.
    for (auto& line : lines) line.second = trim(line.second);
    return lines;
}

// Rebuilds an inventory for the tree from the catalog: disks first, then images. Each comes from
// its saved entry, with the catalog's current fields and partitions written over it.
DriveInventory treeInventory(const DriveCatalog& catalog) {
    DriveInventory inventory;
    auto addDisk = [&](const CatalogDisk& disk) {
        DiskEntry entry = disk.entry;
        entry.diskNumber = disk.diskNumber;
        entry.devicePath = disk.devicePath;
        entry.isImage = disk.isImage;
        entry.totalSectors = disk.totalSectors;
        // The partitions as listed now, those found by Search More Partitions included.
        entry.partitions.clear();
        for (const auto& p : disk.partitions) entry.partitions.push_back(toPartitionEntry(p));
        inventory.disks.push_back(std::move(entry));
    };
    for (const auto& disk : catalog.disks) addDisk(disk);
    for (const auto& disk : catalog.images) addDisk(disk);
    // Volumes get only these four fields back, and their partitions are not carried over.
    for (const auto& volume : catalog.volumes) {
        VolumeEntry entry;
        entry.devicePath = volume.devicePath;
        entry.fileSystem = volume.fsText;
        entry.endSector = volume.endSector;
        entry.isImage = volume.isImage;
        inventory.volumes.push_back(std::move(entry));
    }
    return inventory;
}

CatalogPartition toCatalog(const PartitionEntry& p) {
    CatalogPartition out;
    out.number = p.number;
    out.fsKind = p.fsKind;
    out.startSector = p.startSector;
    // The frame works with ends one past the last sector; GPT ends are inclusive.
    out.endSector = p.gptEnd ? p.endSector + 1 : p.endSector;
    // Only partitions with Search origin count as recognised. toPartitionEntry maps every other
    // partition back to Table origin.
    out.recognised = p.origin == PartitionOrigin::Search;
    out.insideVolume = p.insideVolume;
    out.volumeText = p.volumeText;
    return out;
}

PartitionEntry toPartitionEntry(const CatalogPartition& p) {
    PartitionEntry out;
    out.number = p.number;
    out.fsKind = p.fsKind;
    out.startSector = p.startSector;
    out.endSector = p.endSector;
    out.origin = p.recognised ? PartitionOrigin::Search : PartitionOrigin::Table;
    out.insideVolume = p.insideVolume;
    out.volumeText = p.volumeText;
    return out;
}

DriveCatalog toCatalog(const DriveInventory& inventory) {
    DriveCatalog catalog;
    for (const auto& entry : inventory.disks) {
        CatalogDisk disk;
        disk.diskNumber = entry.diskNumber;
        disk.devicePath = entry.devicePath;
        disk.label = entry.treeLabel();
        disk.isImage = entry.isImage;
        disk.totalSectors = entry.totalSectors;
        disk.cylinders = entry.cylinders;
        disk.heads = entry.heads;
        disk.sectorsPerTrack = entry.sectorsPerTrack;
        // Capacity counts as known only when it is above zero bytes.
        disk.hasCapacity = entry.capacityBytes > 0;
        disk.details = diskDetails(entry);
        for (const auto& p : entry.partitions) disk.partitions.push_back(toCatalog(p));
        disk.entry = entry;
        (entry.isImage ? catalog.images : catalog.disks).push_back(std::move(disk));
    }
    for (const auto& entry : inventory.volumes) {
        CatalogVolume volume;
        volume.devicePath = entry.devicePath;
        volume.label = entry.treeLabel();
        volume.fsText = entry.fileSystem;
        volume.endSector = entry.endSector;
        volume.isImage = entry.isImage;
        volume.details = volumeDetails(entry);
        for (const auto& p : entry.partitions) volume.partitions.push_back(toCatalog(p));
        volume.entry = entry;
        catalog.volumes.push_back(std::move(volume));
    }
    catalog.notes = inventory.notes;
    return catalog;
}

namespace {

// One listing asks the disk service until it refuses once: a password dialog the user
// dismissed is not put up again for every further device (Refresh List asks anew).
class ListingOpener : public SourceOpener {
  public:
    explicit ListingOpener(SourceOpener& shared) : shared_(shared) {}
    Result<std::unique_ptr<SectorSource>> open(const std::string& path) override {
        // After one refusal, every later path in this listing skips the shared opener and uses the
        // plain file opener.
        if (refused_) return plain_.open(path);
        auto source = shared_.open(path);
        // Only PermissionDenied sets the flag. Other failures are returned as they are, and the
        // next path still tries the shared opener.
        if (!source && source.error().kind == ErrorKind::PermissionDenied) refused_ = true;
        return source;
    }

  private:
    SourceOpener& shared_;
    FileSourceOpener plain_;
    std::atomic<bool> refused_{false};
};

class DiscoveryLister : public DriveLister {
  public:
    explicit DiscoveryLister(std::shared_ptr<SourceOpener> opener) : opener_(std::move(opener)) {}

    DriveCatalog list(const ListingChoice& choice, const std::vector<std::string>& images,
                      SearchMode mode, JobContext& job) override {
        auto system = makeLinuxSystemView();
        // Each call gets a new ListingOpener, so every listing starts by trying the shared opener
        // again.
        ListingOpener opener(*opener_);
        DiscoveryOptions options;
        options.mode = mode;
        options.imagePaths = images;
        options.allDisks = choice.allDisks;
        options.listVolumes = true;  // image volumes are shown whether or not the box is ticked
        DriveInventory inventory = discoverDrives(*system, opener, job, options);
        // The extra partition search runs only in Basic mode, and only when discovery reported
        // disks without partitions. It works on the inventory before that inventory is converted.
        if (mode == SearchMode::Basic && !inventory.disksWithoutPartitions.empty())
            searchDisksWithoutPartitions(job, opener, inventory);
        DriveCatalog catalog = toCatalog(inventory);
        // Without withLogical only image volumes stay. System volumes are removed after discovery
        // rather than skipped during it.
        if (!choice.withLogical) {
            std::erase_if(catalog.volumes, [](const CatalogVolume& v) { return !v.isImage; });
        }
        return catalog;
    }

  private:
    std::shared_ptr<SourceOpener> opener_;
};

}  // namespace

std::shared_ptr<DriveLister> makeDefaultDriveLister(std::shared_ptr<SourceOpener> opener) {
    // A null opener falls back to a plain FileSourceOpener.
    if (!opener) opener = std::make_shared<FileSourceOpener>();
    return std::make_shared<DiscoveryLister>(std::move(opener));
}

}  // namespace pellorin::gui
