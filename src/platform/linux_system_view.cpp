// SPDX-License-Identifier: GPL-3.0-or-later
// The system view on Linux: sysfs for the device tree, libudev for the identification strings
// udev collected, libblkid for file-system labels, /proc/self/mountinfo and statvfs for mounted
// volumes, and the block-device ioctls on descriptors opened read-only.

#include <blkid/blkid.h>
#include <fcntl.h>
#include <libudev.h>
#include <linux/fs.h>
#include <linux/hdreg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "io/system_view.h"
#include "support/text.h"

namespace pellorin {

namespace {

namespace fs = std::filesystem;

// Ancestors looked at for a hotplug mark; real chains are a dozen devices deep.
constexpr int kMaxAncestors = 32;

// One line of a sysfs attribute, trimmed; nothing when the file is missing or vanished.
std::optional<std::string> readAttr(const fs::path& file) {
    // A missing or unreadable file fails to open and gives nothing.
    std::ifstream in(file);
    if (!in) return std::nullopt;
    std::string line;
    // Only the first line is kept. An empty file sets failbit, not badbit, so it gives an empty
    // string rather than nothing.
    std::getline(in, line);
    if (in.bad()) return std::nullopt;
    return trim(line);
}

std::optional<std::uint64_t> readNumber(const fs::path& file) {
    auto text = readAttr(file);
    if (!text || text->empty()) return std::nullopt;
    // Only plain digits are taken: "-1", " 5" after trimming is fine, but "0x10" or "" give
    // nothing before parseDecimal sees them.
    if (!std::all_of(text->begin(), text->end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return parseDecimal(*text);
}

// udev's ID_* values replace blanks by underscores.
std::string udevText(const char* value) {
    if (!value) return {};
    // A null value gives an empty string. "Card_Reader" becomes "Card Reader".
    return trim(replaceAll(value, "_", " "));
}

// Owns one udev context, or none when built for a copied tree. Without a context every lookup
// returns an empty map, so callers need no separate check.
class Udev {
  public:
    explicit Udev(bool use) : udev_(use ? udev_new() : nullptr) {}
    ~Udev() {
        if (udev_) udev_unref(udev_);
    }
    Udev(const Udev&) = delete;
    Udev& operator=(const Udev&) = delete;

    // Properties of a block device by kernel name; empty map when udev does not know it.
    std::map<std::string, std::string> properties(const std::string& name) const {
        std::map<std::string, std::string> props;
        if (!udev_) return props;
        udev_device* dev = udev_device_new_from_subsystem_sysname(udev_, "block", name.c_str());
        if (!dev) return props;
        for (udev_list_entry* e = udev_device_get_properties_list_entry(dev); e;
             e = udev_list_entry_get_next(e)) {
            const char* k = udev_list_entry_get_name(e);
            const char* v = udev_list_entry_get_value(e);
            // Keys and values are copied into std::string before the device is released, so the
            // map stays valid after udev_device_unref.
            if (k && v) props[k] = v;
        }
        udev_device_unref(dev);
        return props;
    }

  private:
    udev* udev_;
};

std::string prop(const std::map<std::string, std::string>& props, const char* key) {
    auto it = props.find(key);
    return it == props.end() ? std::string() : it->second;
}

// Size, sector size and geometry from the device itself.
void queryDevice(const std::string& devNode, BlockDiskFacts& f) {
    const int fd = ::open(devNode.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        f.openErrno = errno;
        return;
    }
    std::uint64_t size = 0;
    if (::ioctl(fd, BLKGETSIZE64, &size) == 0) f.sizeBytes = size;
    int ssz = 0;
    if (::ioctl(fd, BLKSSZGET, &ssz) == 0 && ssz > 0)
        f.logicalSectorSize = static_cast<std::uint32_t>(ssz);
    hd_geometry geo{};
    // A geometry is kept only when both heads and sectors are nonzero.
    if (::ioctl(fd, HDIO_GETGEO, &geo) == 0 && geo.heads > 0 && geo.sectors > 0)
        f.geometry = DriveGeometry{geo.heads, geo.sectors};
    ::close(fd);
}

std::string unescapeMountField(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // mountinfo writes blanks and other special bytes as a backslash and three octal digits.
        // "/media/my\040card" becomes "/media/my card". A backslash without three characters after
        // it is copied as it stands.
        if (s[i] == '\\' && i + 3 < s.size() &&
            std::isdigit(static_cast<unsigned char>(s[i + 1]))) {
            out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 3), nullptr, 8)));
            i += 3;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// The first mount point of the device with this "major:minor", from /proc/self/mountinfo.
std::string mountPointOf(const std::string& majorMinor) {
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, devno, root, point;
        // The first five mountinfo fields are mount id, parent id, major:minor, root and mount
        // point. A line with fewer fields is skipped.
        if (!(fields >> id >> parent >> devno >> root >> point)) continue;
        // The first matching line wins, so a later bind mount of the same device is not reported.
        if (devno == majorMinor) return unescapeMountField(point);
    }
    return {};
}

class LinuxSystemView : public SystemView {
  public:
    // `live`: the running system's sysfs with udev and the devices; otherwise a tree copied
    // from one, read alone.
    LinuxSystemView(fs::path sysRoot, bool live)
        : root_(std::move(sysRoot)), live_(live), udev_(live) {}

    // An iteration error stops the listing and returns the names gathered so far. A missing
    // "block" folder gives an empty list.
    std::vector<std::string> blockDevices() override {
        std::vector<std::string> names;
        std::error_code ec;
        for (fs::directory_iterator it(root_ / "block", ec), end; !ec && it != end;
             it.increment(ec))
            names.push_back(it->path().filename().string());
        return names;
    }

    std::optional<BlockDiskFacts> disk(const std::string& name) override {
        const fs::path base = root_ / "block" / name;
        std::error_code ec;
        // A name with '/' or an empty name is refused, so the lookup cannot leave `root_/block`.
        if (name.empty() || name.find('/') != std::string::npos || !fs::exists(base, ec))
            return std::nullopt;
        BlockDiskFacts f;
        f.name = name;
        f.devNode = "/dev/" + name;
        fillSysfs(base, f);
        // The device's own answers override what sysfs gave for sector size; the size comes only
        // from the device here.
        if (live_) queryDevice(f.devNode, f);
        if (!f.sizeBytes) {
            // The sysfs "size" file counts 512-byte units whatever the logical sector size, so
            // 1000 there is 512000 bytes.
            if (auto sectors = readNumber(base / "size")) f.sizeBytes = *sectors * 512;
        }
        for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string child = it->path().filename().string();
            // A partition is a child folder named after the disk that has a "partition" file. For
            // "sda" that is "sda1"; "queue" and "device" are not picked up.
            if (child.rfind(name, 0) == 0 && fs::exists(it->path() / "partition"))
                f.partitions.push_back(child);
        }
        // Vanished while being read: the size file went with it.
        if (!fs::exists(base, ec)) return std::nullopt;
        return f;
    }

    std::optional<VolumeFacts> volume(const std::string& name) override {
        // class/block lists disks and partitions alike, so a volume can be either.
        const fs::path base = root_ / "class" / "block" / name;
        std::error_code ec;
        if (name.empty() || name.find('/') != std::string::npos || !fs::exists(base, ec))
            return std::nullopt;
        VolumeFacts v;
        v.name = name;
        v.devNode = "/dev/" + name;
        if (auto sectors = readNumber(base / "size")) v.sizeBytes = *sectors * 512;
        v.startOnDisk = readNumber(base / "start").value_or(0);
        // A copied tree stops at sysfs facts: there is no device to probe and no mount table of
        // its own.
        if (!live_) return v;
        probeFileSystem(v);
        if (auto devno = readAttr(base / "dev")) v.mountPoint = mountPointOf(*devno);
        if (!v.mountPoint.empty()) {
            struct statvfs st {};
            if (::statvfs(v.mountPoint.c_str(), &st) == 0) {
                v.totalBytes = static_cast<std::uint64_t>(st.f_blocks) * st.f_frsize;
                // f_bavail is the space open to unprivileged users, which can be less than the
                // file system's total free space.
                v.freeBytes = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
            }
        }
        return v;
    }

    std::optional<BlockDiskFacts> pathFacts(const std::string& path) override {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) return std::nullopt;
        BlockDiskFacts f;
        f.devNode = path;
        // For a regular file only its path and size are filled; `name` stays empty.
        if (S_ISREG(st.st_mode)) {
            f.sizeBytes = static_cast<std::uint64_t>(st.st_size);
            return f;
        }
        if (!S_ISBLK(st.st_mode)) return std::nullopt;
        const fs::path sysDev =
            root_ / format("dev/block/%u:%u", major(st.st_rdev), minor(st.st_rdev));
        std::error_code ec;
        const fs::path resolved = fs::canonical(sysDev, ec);
        if (!ec) {
            f.name = resolved.filename().string();
            fillSysfs(resolved, f);
        }
        if (live_) queryDevice(path, f);
        return f;
    }

    std::string hostName() override {
        char buf[256] = {};
        // Reading one byte short of the buffer keeps the zero terminator even when the name is
        // truncated.
        if (::gethostname(buf, sizeof buf - 1) != 0) return {};
        return buf;
    }

  private:
    void fillSysfs(const fs::path& base, BlockDiskFacts& f) {
        std::error_code ec;
        const fs::path resolved = fs::canonical(base, ec);
        if (!ec) f.sysPath = sysfsName(resolved);
        // Only "1" or "0" sets `removable`; any other text leaves it as it was.
        if (auto r = readAttr(base / "removable")) {
            if (*r == "1")
                f.removable = true;
            else if (*r == "0")
                f.removable = false;
        }
        // The kernel's own unit, for when the device cannot be asked (no access, or a copy).
        if (auto ssz = readNumber(base / "queue" / "logical_block_size");
            ssz && *ssz >= 512 && *ssz <= 65536)
            f.logicalSectorSize = static_cast<std::uint32_t>(*ssz);
        const fs::path dev = base / "device";
        f.hotplug = hangsFromHotplug(dev);
        if (auto t = readAttr(dev / "type"); t && (*t == "SD" || *t == "MMC" || *t == "SDIO"))
            f.mmcType = *t;
        f.vendor = readAttr(dev / "vendor").value_or("");
        f.model = readAttr(dev / "model").value_or("");
        f.revision = readAttr(dev / "rev").value_or("");
        if (!f.mmcType.empty()) {
            // MMC cards name themselves in "name"; "vendor" there is a number.
            f.model = readAttr(dev / "name").value_or("");
            // fwrev is preferred and hwrev used only when fwrev is missing; the inner readAttr is
            // evaluated every time either way.
            f.revision = readAttr(dev / "fwrev").value_or(readAttr(dev / "hwrev").value_or(""));
            f.vendor.clear();
            // For MMC cards the serial comes from sysfs first. The udev serial below still
            // replaces it when udev has one.
            f.serial = readAttr(dev / "serial").value_or("");
        }
        const auto props = udev_.properties(f.name);
        f.udevBus = prop(props, "ID_BUS");
        f.udevPath = prop(props, "ID_PATH");
        // udev fills vendor, model and revision only where sysfs left them empty.
        if (f.vendor.empty()) f.vendor = udevText(prop(props, "ID_VENDOR").c_str());
        if (f.model.empty()) f.model = udevText(prop(props, "ID_MODEL").c_str());
        if (f.revision.empty()) f.revision = udevText(prop(props, "ID_REVISION").c_str());
        // The short serial is taken as udev gives it, without underscore conversion.
        if (auto s = prop(props, "ID_SERIAL_SHORT"); !s.empty()) f.serial = s;
    }

    // The resolved path as the running system names it ("/sys/devices/..."), whatever the root.
    std::string sysfsName(const fs::path& resolved) const {
        // With tree root "/tmp/x", "/tmp/x/devices/pci0/..." becomes "/sys/devices/pci0/...". A
        // path outside the root is returned as it stands.
        if (live_) return resolved.string();
        std::error_code ec;
        const fs::path root = fs::canonical(root_, ec);
        if (ec) return resolved.string();
        const fs::path rel = resolved.lexically_relative(root);
        if (rel.empty() || *rel.begin() == "..") return resolved.string();
        return (fs::path("/sys") / rel).string();
    }

    // Whether a device above the disk's own reads "removable" in its "removable" attribute
    // (USB ports and devices, Thunderbolt and ExpressCard slots mark themselves so).
    bool hangsFromHotplug(const fs::path& deviceLink) const {
        std::error_code ec;
        fs::path p = fs::canonical(deviceLink, ec);
        if (ec) return false;
        const fs::path top = fs::canonical(root_ / "devices", ec);
        if (ec) return false;
        // The walk stops at the tree's devices folder, at the filesystem root (no relative part
        // left) or after kMaxAncestors steps, whichever comes first.
        for (int i = 0; i < kMaxAncestors && p.has_relative_path() && p != top; ++i) {
            if (readAttr(p / "removable").value_or("") == "removable") return true;
            p = p.parent_path();
        }
        return false;
    }

    void probeFileSystem(VolumeFacts& v) {
        if (blkid_probe pr = blkid_new_probe_from_filename(v.devNode.c_str())) {
            blkid_probe_enable_superblocks(pr, 1);
            blkid_probe_set_superblocks_flags(pr, BLKID_SUBLKS_LABEL | BLKID_SUBLKS_UUID |
                                                      BLKID_SUBLKS_TYPE | BLKID_SUBLKS_VERSION);
            // Values are copied into the volume before the probe is freed, since they point into
            // the probe.
            if (blkid_do_safeprobe(pr) == 0) {
                const char* value = nullptr;
                if (blkid_probe_lookup_value(pr, "TYPE", &value, nullptr) == 0) v.fsType = value;
                if (blkid_probe_lookup_value(pr, "VERSION", &value, nullptr) == 0)
                    v.fsVersion = value;
                if (blkid_probe_lookup_value(pr, "LABEL", &value, nullptr) == 0) v.label = value;
                if (blkid_probe_lookup_value(pr, "UUID", &value, nullptr) == 0) v.uuid = value;
            }
            blkid_free_probe(pr);
            // blkid is tried first. If it cannot open the node or finds no type, all four fields
            // are taken from udev, replacing any version, label or uuid blkid found.
            if (!v.fsType.empty()) return;
        }
        // Without read access to the node, udev's own probe results are the next best.
        const auto props = udev_.properties(v.name);
        v.fsType = prop(props, "ID_FS_TYPE");
        v.fsVersion = prop(props, "ID_FS_VERSION");
        v.label = prop(props, "ID_FS_LABEL");
        v.uuid = prop(props, "ID_FS_UUID");
    }

    fs::path root_;
    bool live_;
    Udev udev_;
};

}  // namespace

// The live view reads the running system's /sys, with udev and device access.
std::unique_ptr<SystemView> makeLinuxSystemView() {
    return std::make_unique<LinuxSystemView>("/sys", true);
}

std::unique_ptr<SystemView> makeSysfsTreeView(const std::string& sysRoot) {
    // The tree view reads a copied sysfs only; udev and the devices are never consulted.
    return std::make_unique<LinuxSystemView>(sysRoot, false);
}

}  // namespace pellorin
