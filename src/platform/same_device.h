// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whether a destination folder lies on the medium being recovered: saving there would write
// over the very sectors that hold the lost files.

#include <string>
#include <vector>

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

// The whole disks a block device is built on: its own disk, and for a stacked device (LVM,
// dm-crypt, RAID) the disks of the devices it lists under slaves/, followed down a few levels.
std::vector<unsigned long long> disksBeneath(unsigned long long device);

// True when the folder's file system lies on the source device: sameMedium, or a stacked
// device built on the source's disk. A folder that does not exist yet is judged by its nearest
// existing parent.
bool destinationOnSource(const std::string& source, const std::string& folder);

// True when `source` is a regular file (a disk image) on the same file system as `folder` (or
// its nearest existing parent): saving there cannot overwrite the image, but the image's own
// drive is being filled.
bool destinationBesideImage(const std::string& source, const std::string& folder);

// Why nothing is written into `folder`: it lies on the device `source` being recovered. Every
// save, carve and log write refuses such a folder with this text.
std::string destinationOnSourceRefusal(const std::string& folder, const std::string& source);
// The advice for a folder on the drive that holds the image `source`.
std::string destinationBesideImageAdvice(const std::string& folder, const std::string& source);

}  // namespace pellorin
