// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/same_device.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace pellorin {

namespace {

namespace fs = std::filesystem;

// The whole disk of a block device through sysfs: a partition's folder lies inside its disk's
// folder, which holds the disk's "dev" ("8:16").
unsigned long long diskOf(unsigned long long dev) {
    // For a partition, this sysfs entry is a link into the device tree, and resolving it puts the
    // partition's folder inside its disk's folder. For example, 8:17 resolves to a folder whose
    // parent holds "8:16". A whole disk has no "partition" entry and keeps its own number. So does
    // any device whose link or "dev" file cannot be read.
    const fs::path sys = fs::path("/sys/dev/block") /
                         (std::to_string(major(dev)) + ":" + std::to_string(minor(dev)));
    std::error_code ec;
    if (!fs::exists(sys / "partition", ec)) return dev;
    const fs::path parent = fs::canonical(sys, ec).parent_path();
    if (ec) return dev;
    std::ifstream in(parent / "dev");
    unsigned int maj = 0, min = 0;
    char colon = 0;
    // Only the exact form number, colon, number is taken. Any other content leaves the partition's
    // own number as the answer.
    if (in >> maj >> colon >> min && colon == ':') return makedev(maj, min);
    return dev;
}

// The mount source of the longest mount point that holds `folder`, from /proc/self/mountinfo
// (fields: id parent major:minor root mountpoint ... - fstype source options).
std::string mountSourceOf(const std::string& folder) {
    std::error_code ec;
    // Mount points in mountinfo are resolved paths, so the folder is resolved the same way before
    // the plain string comparison below.
    const std::string target = fs::weakly_canonical(folder, ec).string();
    std::ifstream in("/proc/self/mountinfo");
    std::string line, best, bestSource;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string id, parent, devs, root, point;
        if (!(f >> id >> parent >> devs >> root >> point)) continue;
        // Optional fields of varying count sit between the mount point and the " - " separator, so
        // the file system type and the source are read after it.
        const auto dash = line.find(" - ");
        if (dash == std::string::npos) continue;
        std::istringstream tail(line.substr(dash + 3));
        std::string type, source;
        if (!(tail >> type >> source)) continue;
        // The trailing "/" keeps a mount at /mnt/a from claiming /mnt/ab, and "/" holds every
        // path.
        const bool holds = target == point || point == "/" || target.rfind(point + "/", 0) == 0;
        // With ">=" a later line with a mount point of equal length replaces an earlier one, so
        // the line read last wins.
        if (holds && point.size() >= best.size()) {
            best = point;
            bestSource = source;
        }
    }
    // Empty when no line matched or mountinfo could not be read; folderDevice then rejects it as
    // not a /dev/ path.
    return bestSource;
}

// The folder itself, or its nearest existing parent when it is to be made.
std::string existingFolder(const std::string& folder) {
    std::error_code ec;
    // This makes the path absolute and drops "." and "..", then climbs one parent at a time. The
    // root is its own parent, which ends the climb. If nothing exists, the caller's text comes
    // back unchanged.
    fs::path p = fs::absolute(fs::path(folder), ec).lexically_normal();
    for (int steps = 0; steps < 4096 && !p.empty(); ++steps) {
        if (fs::exists(p, ec)) return p.string();
        if (p == p.parent_path()) break;
        p = p.parent_path();
    }
    return folder;
}

fs::path sysfsOf(unsigned long long dev) {
    return fs::path("/sys/dev/block") /
           (std::to_string(major(dev)) + ":" + std::to_string(minor(dev)));
}

// Zero means the number could not be read; disksBeneath queues nothing for it.
unsigned long long deviceNumberOf(const fs::path& sysfsDevice) {
    std::ifstream in(sysfsDevice / "dev");
    unsigned int maj = 0, min = 0;
    char colon = 0;
    if (in >> maj >> colon >> min && colon == ':') return makedev(maj, min);
    return 0;
}

}  // namespace

std::vector<unsigned long long> disksBeneath(unsigned long long device) {
    std::vector<unsigned long long> disks;
    // A stack is walked depth first. For dm-0 built on sda2: dm-0 has no partition entry, so it is
    // its own disk; its slaves list yields sda2, whose disk sda is added next. The bound counts
    // devices taken from the stack, not distinct ones.
    std::vector<unsigned long long> pending{device};
    // Stacks are a few levels deep (dm-crypt on LVM on RAID); the bound keeps a strange sysfs
    // from walking on.
    for (int visited = 0; !pending.empty() && visited < 64; ++visited) {
        const unsigned long long dev = pending.back();
        pending.pop_back();
        const unsigned long long disk = diskOf(dev);
        if (std::find(disks.begin(), disks.end(), disk) == disks.end()) disks.push_back(disk);
        std::error_code ec;
        // With the error code, a device without a slaves folder gives an empty range instead of
        // throwing.
        for (const auto& slave : fs::directory_iterator(sysfsOf(dev) / "slaves", ec))
            if (unsigned long long below = deviceNumberOf(slave.path()); below != 0)
                pending.push_back(below);
    }
    return disks;
}

DeviceFacts sourceDevice(const std::string& source) {
    struct stat st {};
    // For a device node, st_rdev is the device it stands for; st_dev would only be the file system
    // holding /dev.
    if (::stat(source.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return {};
    return {st.st_rdev, diskOf(st.st_rdev)};
}

DeviceFacts folderDevice(const std::string& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return {};
    unsigned long long dev = st.st_dev;
    // Major 0 is the kernel's range for anonymous devices, such as btrfs subvolumes or tmpfs. A
    // source such as "tmpfs" is not under /dev/ and yields unknown.
    if (major(dev) == 0) {
        // An anonymous device number: the mount table says which block device is behind it.
        struct stat src {};
        const std::string source = mountSourceOf(folder);
        if (source.rfind("/dev/", 0) != 0 || ::stat(source.c_str(), &src) != 0 ||
            !S_ISBLK(src.st_mode))
            return {};
        dev = src.st_rdev;
    }
    return {dev, diskOf(dev)};
}

bool sameMedium(const DeviceFacts& source, const DeviceFacts& folder) {
    if (source.device == 0 || folder.device == 0) return false;
    if (source.device == folder.device) return true;
    // The disk is checked for 0 as well, so two unknown disks never count as a match. Folder 8:17
    // and source 8:16 share disk 8:16 and match.
    return source.disk != 0 && source.disk == folder.disk;
}

bool destinationOnSource(const std::string& source, const std::string& folder) {
    const DeviceFacts src = sourceDevice(source);
    if (src.device == 0) return false;
    // An unknown source, such as an image file, answers false before the folder is examined.
    const DeviceFacts dest = folderDevice(existingFolder(folder));
    if (dest.device == 0) return false;
    if (sameMedium(src, dest)) return true;
    // Every disk under a stacked destination is compared with both the source's disk and the
    // source itself.
    for (unsigned long long disk : disksBeneath(dest.device))
        if (disk == src.disk || disk == src.device) return true;
    return false;
}

bool destinationBesideImage(const std::string& source, const std::string& folder) {
    struct stat img {
    }, dir{};
    if (::stat(source.c_str(), &img) != 0 || !S_ISREG(img.st_mode)) return false;
    if (::stat(existingFolder(folder).c_str(), &dir) != 0) return false;
    // This compares file systems, not disks: an image on one partition and a folder on another
    // partition of the same disk give false.
    return img.st_dev == dir.st_dev;
}

std::string destinationOnSourceRefusal(const std::string& folder, const std::string& source) {
    return "The folder \"" + folder + "\" lies on " + source +
           ", the device you are recovering data from. Files written there may overwrite the "
           "very data you want to recover, so nothing is saved there. Please choose a folder "
           "on another drive.";
}

std::string destinationBesideImageAdvice(const std::string& folder, const std::string& source) {
    return "The folder \"" + folder + "\" lies on the same drive as the disk image " + source +
           ". Saving there does not change the image, but it fills the drive that holds it; a "
           "folder on another drive is safer.";
}

}  // namespace pellorin
