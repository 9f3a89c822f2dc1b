// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The SystemView seam for tests: a scripted /sys/block, volumes and paths.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "io/system_view.h"

namespace pellorin::test {

// A system with a scripted /sys/block: disks by name, volumes by name, and names that vanish
// between the listing and the query.
class FakeSystemView : public SystemView {
  public:
    std::map<std::string, BlockDiskFacts> disks;
    std::map<std::string, VolumeFacts> volumes;
    std::vector<std::string> extraNames;  // listed, but gone when queried

    std::vector<std::string> blockDevices() override {
        std::vector<std::string> names = extraNames;
        for (auto& [n, f] : disks) names.push_back(n);
        return names;
    }
    std::optional<BlockDiskFacts> disk(const std::string& name) override {
        auto it = disks.find(name);
        if (it == disks.end()) return std::nullopt;
        return it->second;
    }
    std::optional<VolumeFacts> volume(const std::string& name) override {
        auto it = volumes.find(name);
        if (it == volumes.end()) return std::nullopt;
        return it->second;
    }
    std::map<std::string, BlockDiskFacts> paths;  // what pathFacts tells of a path
    std::optional<BlockDiskFacts> pathFacts(const std::string& path) override {
        auto it = paths.find(path);
        if (it == paths.end()) return std::nullopt;
        return it->second;
    }
    std::string hostName() override { return "camera-desk"; }

    // A USB card reader slot: removable, vendor and model, 255/63 geometry.
    BlockDiskFacts& usbCard(const std::string& name, std::uint64_t bytes) {
        BlockDiskFacts f;
        f.name = name;
        f.devNode = "/dev/" + name;
        f.removable = true;
        f.sysPath =
            "/sys/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/"
            "block/" +
            name;
        f.udevBus = "usb";
        f.vendor = "Generic ";
        f.model = "STORAGE DEVICE";
        f.revision = "1206";
        f.serial = "000000001206";
        f.sizeBytes = bytes;
        f.logicalSectorSize = 512;
        f.geometry = DriveGeometry{255, 63};
        return disks[name] = f;
    }
};

}  // namespace pellorin::test
