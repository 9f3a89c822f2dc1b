// SPDX-License-Identifier: GPL-3.0-or-later
#include "log/log_path_media.h"

#include <filesystem>

#include "disk/drive_discovery.h"
#include "disk/sector_access.h"
#include "log/log_drives.h"
#include "support/text.h"

namespace pellorin {

namespace {

// Turns a path the user gives, either an image file or a device node, into the media descriptions
// the log code compares. examinePath gathers the path's size, whether it is a block device, and a
// device description. The other functions derive from that the log-source info, the identity texts
// for the loader's lists, or the user-named medium. Identities are built the way matchVolume and
// matchDisk compare them, so an image is matched by its absolute path and a device by its
// description. Drive discovery runs inside this code wherever the attached inventory is needed.
std::string absolute(const std::string& path) {
    std::error_code ec;
    auto abs = std::filesystem::absolute(path, ec);
    return ec ? path : abs.lexically_normal().string();
}

// Discovery runs under a JobContext built here from a local JobReporter and
// NonInteractiveDecisions, both of which end with the call.
DriveInventory attachedInventory(SystemView& system, SourceOpener& opener) {
    JobReporter silent;
    NonInteractiveDecisions decisions;
    JobContext job(silent, decisions);
    return discoverDrives(system, opener, job, DiscoveryOptions{});
}

}  // namespace

PathMedium examinePath(SystemView& system, const std::string& path) {
    PathMedium m;
    m.path = path;
    m.absolutePath = absolute(path);
    // An empty path returns with exists false; absolutePath has already been filled in.
    if (path.empty()) return m;
    const auto facts = system.pathFacts(path);
    if (!facts) return m;
    m.exists = true;
    // A size the system does not report gives 0 sectors, and a partial last sector is dropped by
    // the division.
    m.sectors = facts->sizeBytes.value_or(0) / kSectorSize;
    // An image file has no name of its own beyond its path; a device tells vendor, model and
    // serial (a partition device through its disk's udev properties).
    m.blockDevice = !facts->name.empty();
    // Vendor and model are trimmed and joined by a space, then trimmed again so a missing vendor
    // leaves no leading space. Taking the part before the last bar removes the disk number 0 from
    // the identity.
    if (m.blockDevice)
        m.description =
            splitIdentity(diskIdentityText(trim(trim(facts->vendor) + " " + trim(facts->model)),
                                           facts->serial, 0))
                .first;
    return m;
}

std::string pathDiskIdentity(const PathMedium& medium) {
    // An image, or a device that gives no description, is identified by its absolute path.
    return diskIdentityText(medium.description.empty() ? medium.absolutePath : medium.description,
                            "", 0);
}

LogSourceInfo logSourceForPath(SystemView& system, SourceOpener& opener, const std::string& path,
                               bool isVolume, int partitionNumber, const std::string& caption) {
    const PathMedium medium = examinePath(system, path);
    LogSourceInfo info;
    info.caption = caption;
    // A zero or negative partition number is stored as 0, the "not set" value.
    info.partitionNumber = static_cast<std::uint32_t>(partitionNumber > 0 ? partitionNumber : 0);
    if (isVolume) {
        info.sourceKind = "Logical";
        // A volume is named by its absolute path, so its identity becomes "absolute path|sectors".
        info.volumeName = medium.absolutePath;
        info.volumeSectors = medium.sectors;
    } else {
        info.sourceKind = "Physical";
        info.wholeDiskPicked = true;
    }
    info.diskIdentity = pathDiskIdentity(medium);
    // For a whole block device that discovery lists, the disk's own log-source info replaces the
    // path-based info, keeping only the partition number. A device that discovery does not list
    // falls back to the path-based info.
    if (!isVolume && medium.blockDevice) {
        for (const DiskEntry& disk : attachedInventory(system, opener).disks) {
            if (disk.devicePath != path) continue;
            LogSourceInfo fromTree = logSourceForDisk(disk, DriveItemKind::HardDisk, 0, caption);
            fromTree.partitionNumber = info.partitionNumber;
            return fromTree;
        }
    }
    return info;
}

void addPathMedia(SystemView& system, const std::string& path, LogLoadOptions& options) {
    const PathMedium medium = examinePath(system, path);
    if (!medium.exists) return;
    // The path is added to both lists, so it can match a log of either form.
    options.volumes.push_back({volumeIdentity(medium.absolutePath, medium.sectors), path});
    options.disks.push_back({pathDiskIdentity(medium), path});
}

void addAttachedMedia(SystemView& system, SourceOpener& opener, LogLoadOptions& options) {
    addInventoryMedia(attachedInventory(system, opener), options);
}

void setNamedMedium(SystemView& system, const std::string& path, bool asVolume,
                    LogLoadOptions& options) {
    const PathMedium medium = examinePath(system, path);
    NamedMedium named;
    // The identity is built in the form chosen by asVolume, which is the form the saved log is
    // compared in.
    named.medium = {
        asVolume ? volumeIdentity(medium.absolutePath, medium.sectors) : pathDiskIdentity(medium),
        path};
    named.sectors = medium.sectors;
    named.description = medium.description;
    // This replaces any medium named earlier.
    options.userNamed = std::move(named);
}

}  // namespace pellorin
