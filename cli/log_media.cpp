/*
 * Describes a source on Linux in the form a recovery log records, and lists the media that a log
 * being loaded may be matched against. A block device is named by the vendor, model and serial
 * text sysfs gives for it; an image file, or a device sysfs says nothing about, is named by its
 * absolute path. Sector counts come from opening the path itself. logSourceFor replaces its own
 * description of a whole block device with the drive-discovery entry of the same device path when
 * one exists. The add and set functions only append to or overwrite fields of the LogLoadOptions
 * they are given.
 */
#include "log_media.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>
#include <ostream>

#include "disk/drive_discovery.h"
#include "disk/sector_source.h"
#include "log/log_drives.h"
#include "log/log_texts.h"
#include "platform/file_source.h"
#include "platform/system_view.h"
#include "session/session.h"
#include "support/text.h"

namespace pellorin::cli {

namespace {

std::string absolute(const std::string& path) {
    std::error_code ec;
    auto abs = std::filesystem::absolute(path, ec);
    // On error the path is returned unchanged; otherwise ".." and "." parts are collapsed, so
    // "/tmp/a/../img" becomes "/tmp/img".
    return ec ? path : abs.lexically_normal().string();
}

std::string sysfsText(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    // Only the first line is read; a missing or unreadable file leaves the line empty, so the
    // result is "".
    std::getline(in, line);
    return trim(line);
}

// "vendor model serial" of a block device from sysfs; the path itself for an image file or
// when sysfs says nothing.
std::string diskDescription(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) {
        // A device with major 8 and minor 16 is looked up under /sys/dev/block/8:16.
        const auto sys = std::filesystem::path("/sys/dev/block") /
                         (std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev)));
        std::filesystem::path dev = sys / "device";
        if (!std::filesystem::exists(dev)) dev = sys / ".." / "device";  // a partition's disk
        // Missing fields leave only spaces, which the trim removes, so a device sysfs says nothing
        // about falls through to its absolute path.
        const std::string text = trim(sysfsText(dev / "vendor") + " " + sysfsText(dev / "model") +
                                      " " + sysfsText(dev / "serial"));
        if (!text.empty()) return text;
    }
    return absolute(path);
}

std::uint64_t sectorsOf(const std::string& path) {
    auto src = FileSectorSource::open(path);
    // Whole sectors only, rounded down; a path that cannot be opened counts as 0 sectors.
    return src ? (*src)->sizeBytes() / kSectorSize : 0;
}

bool isBlockDevice(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
}

// The removable disks and volumes attached now, as the drive tree lists them.
DriveInventory attachedInventory() {
    // Discovery runs with a silent reporter and non-interactive decisions, so it prints and asks
    // nothing, and each call scans the attached drives afresh.
    auto system = makeLinuxSystemView();
    FileSourceOpener opener;
    JobReporter silent;
    NonInteractiveDecisions decisions;
    JobContext job(silent, decisions);
    DiscoveryOptions options;
    return discoverDrives(*system, opener, job, options);
}

}  // namespace

LogSourceInfo logSourceFor(const std::string& sourcePath, bool isVolume, int partitionNumber,
                           const std::string& caption) {
    LogSourceInfo info;
    info.caption = caption;
    // Zero and negative partition numbers are both recorded as 0.
    info.partitionNumber = static_cast<std::uint32_t>(partitionNumber > 0 ? partitionNumber : 0);
    if (isVolume) {
        info.sourceKind = "Logical";
        info.volumeName = absolute(sourcePath);
        info.volumeSectors = sectorsOf(sourcePath);
    } else {
        info.sourceKind = "Physical";
        info.wholeDiskPicked = true;
    }
    info.diskIdentity = diskIdentityText(diskDescription(sourcePath), "", 0);
    // A removable disk is named as the drive tree names it, so that a log saved here loads
    // wherever the same card is attached.
    if (!isVolume && isBlockDevice(sourcePath)) {
        // The device path is compared as an exact string, so a symlink or another spelling of the
        // same device finds no entry and keeps the description built above.
        for (const DiskEntry& disk : attachedInventory().disks) {
            if (disk.devicePath != sourcePath) continue;
            LogSourceInfo fromTree = logSourceForDisk(disk, DriveItemKind::HardDisk, 0, caption);
            // The entry from the tree is built with partition 0, so the caller's partition number
            // is put back before returning.
            fromTree.partitionNumber = info.partitionNumber;
            return fromTree;
        }
    }
    return info;
}

int writeSearchLog(const Session& session, const LogSourceInfo& source, const std::string& logPath,
                   const std::string& command, CommandIo& io) {
    const std::string refusal = saveLogRefusal(!session.tree.empty(), false);
    if (!refusal.empty()) {
        io.err << "pellorin " << command << ": " << refusal << "\n";
        return kExitFailure;
    }
    // Unlike the overload taking a SearchedSource, the LogSourceInfo here is used as given.
    if (Status st = saveRecoveryLog(session, source, logPath); !st) {
        io.err << "pellorin " << command << ": " << st.error().message << "\n";
        return kExitFailure;
    }
    io.err << logtext::kSaved << " (" << logPath << ")\n";
    return kExitOk;
}

void addAttachedMedia(const std::string& path, LogLoadOptions& options) {
    // An empty or nonexistent path adds nothing; otherwise the path is offered both as a volume
    // identity and as a disk identity, so a log of either kind can match it.
    if (path.empty() || !std::filesystem::exists(path)) return;
    options.volumes.push_back({volumeIdentity(absolute(path), sectorsOf(path)), path});
    options.disks.push_back({diskIdentityText(diskDescription(path), "", 0), path});
}

void setUserNamedMedium(const std::string& path, bool asVolume, LogLoadOptions& options) {
    const std::uint64_t sectors = sectorsOf(path);
    // Only one identity is built, volume or disk according to asVolume, and it replaces any
    // earlier user-named medium.
    options.userNamed = {asVolume ? volumeIdentity(absolute(path), sectors)
                                  : diskIdentityText(diskDescription(path), "", 0),
                         path};
    options.userNamedSectors = sectors;
}

void addDiscoveredMedia(LogLoadOptions& options) {
    // Every call runs a full discovery of the attached drives before adding them.
    addInventoryMedia(attachedInventory(), options);
}

}  // namespace pellorin::cli
