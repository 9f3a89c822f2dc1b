#pragma once
// Whether a destination folder lies on the medium being recovered: saving there would write
// over the very sectors that hold the lost files.

#include <string>

namespace pellorin {

// The device numbers (st_rdev / st_dev) behind a source and a folder, and the disks they
// belong to (a partition's whole disk; the device itself for a whole disk). 0 when unknown.
struct DeviceFacts {
    unsigned long long device = 0;
    unsigned long long disk = 0;
};

// The block device `source` reads, with its disk; all 0 when `source` is not a block device
// (an image file, whose own file system is not the medium being recovered).
DeviceFacts sourceDevice(const std::string& source);
// The device the file system holding `folder` is mounted from (the mount table names it when
// st_dev is a file system's own anonymous number, as on btrfs), with its disk.
DeviceFacts folderDevice(const std::string& folder);

// True when both are known and the folder's device is the source itself, or a partition of the
// same disk.
bool sameMedium(const DeviceFacts& source, const DeviceFacts& folder);

// sameMedium(sourceDevice(source), folderDevice(folder)).
bool destinationOnSource(const std::string& source, const std::string& folder);

}  // namespace pellorin
