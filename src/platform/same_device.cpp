#include "platform/same_device.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace pellorin {

namespace {

namespace fs = std::filesystem;

// The whole disk of a block device through sysfs: a partition's folder lies inside its disk's
// folder, which holds the disk's "dev" ("8:16").
unsigned long long diskOf(unsigned long long dev) {
    const fs::path sys = fs::path("/sys/dev/block") /
                         (std::to_string(major(dev)) + ":" + std::to_string(minor(dev)));
    std::error_code ec;
    if (!fs::exists(sys / "partition", ec)) return dev;
    const fs::path parent = fs::canonical(sys, ec).parent_path();
    if (ec) return dev;
    std::ifstream in(parent / "dev");
    unsigned int maj = 0, min = 0;
    char colon = 0;
    if (in >> maj >> colon >> min && colon == ':') return makedev(maj, min);
    return dev;
}

// The mount source of the longest mount point that holds `folder`, from /proc/self/mountinfo
// (fields: id parent major:minor root mountpoint ... - fstype source options).
std::string mountSourceOf(const std::string& folder) {
    std::error_code ec;
    const std::string target = fs::weakly_canonical(folder, ec).string();
    std::ifstream in("/proc/self/mountinfo");
    std::string line, best, bestSource;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string id, parent, devs, root, point;
        if (!(f >> id >> parent >> devs >> root >> point)) continue;
        const auto dash = line.find(" - ");
        if (dash == std::string::npos) continue;
        std::istringstream tail(line.substr(dash + 3));
        std::string type, source;
        if (!(tail >> type >> source)) continue;
        const bool holds = target == point || point == "/" || target.rfind(point + "/", 0) == 0;
        if (holds && point.size() >= best.size()) {
            best = point;
            bestSource = source;
        }
    }
    return bestSource;
}

}  // namespace

DeviceFacts sourceDevice(const std::string& source) {
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return {};
    return {st.st_rdev, diskOf(st.st_rdev)};
}

DeviceFacts folderDevice(const std::string& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return {};
    unsigned long long dev = st.st_dev;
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
    return source.disk != 0 && source.disk == folder.disk;
}

bool destinationOnSource(const std::string& source, const std::string& folder) {
    return sameMedium(sourceDevice(source), folderDevice(folder));
}

}  // namespace pellorin
