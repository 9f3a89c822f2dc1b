// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/log_glue.h"

#include "log/log_drives.h"

namespace pellorin::gui {

namespace {

// Builds a record from the four catalog fields the log needs; every other field keeps its default.
VolumeEntry volumeEntryOf(const CatalogVolume& v) {
    VolumeEntry e;
    e.devicePath = v.devicePath;
    e.endSector = v.endSector;
    e.fileSystem = v.fsText;
    e.isImage = v.isImage;
    return e;
}

}  // namespace

// An index outside its list, or a partition index past the disk's partitions, yields a default
// LogSourceInfo. A volume pick ignores pick.partition.
LogSourceInfo logSourceOf(const DriveCatalog& catalog, const CatalogPick& pick) {
    if (pick.group == CatalogPick::Group::Volume) {
        if (pick.index < 0 || pick.index >= int(catalog.volumes.size())) return {};
        return logSourceForVolume(volumeEntryOf(catalog.volumes[std::size_t(pick.index)]),
                                  pick.caption);
    }
    const auto& list = pick.group == CatalogPick::Group::Image ? catalog.images : catalog.disks;
    if (pick.index < 0 || pick.index >= int(list.size())) return {};
    const CatalogDisk& disk = list[std::size_t(pick.index)];
    // A negative partition index records the whole disk, as a hard disk with partition number 0.
    if (pick.partition < 0)
        return logSourceForDisk(disk.entry, DriveItemKind::HardDisk, 0, pick.caption);
    if (pick.partition >= int(disk.partitions.size())) return {};
    const CatalogPartition& part = disk.partitions[std::size_t(pick.partition)];
    return logSourceForDisk(disk.entry,
                            part.recognised ? DriveItemKind::Recognised : DriveItemKind::Part,
                            part.number, pick.caption);
}

LogLoadOptions attachedMediaOf(const DriveCatalog& catalog, SearchMode expectedMode) {
    LogLoadOptions options;
    // The loader expects 2 for a Deep Search log and 1 for every other mode.
    options.expectedMode = expectedMode == SearchMode::Deep ? 2u : 1u;
    for (const auto& v : catalog.volumes)
        options.volumes.push_back({volumeEntryOf(v).volumeListEntry(), v.devicePath});
    // Devices are listed before images, each with the identity the loader compares.
    for (const auto* list : {&catalog.disks, &catalog.images})
        for (const auto& d : *list)
            options.disks.push_back({diskIdentityOf(d.entry), d.devicePath});
    return options;
}

}  // namespace pellorin::gui
