// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Disk images in the forms recovery users bring them: raw images (one file, or split into
// "card.001", "card.002", ... as imaging tools write them) and Expert Witness images (E01,
// through libewf), opened wherever a device is. Virtual-machine disks are named and refused
// with how to turn them into a raw image.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "io/sector_source.h"
#include "platform/device_opener.h"

namespace pellorin {

enum class ImageForm { Raw, SplitRaw, Ewf, Unsupported };

struct ImageKind {
    ImageForm form = ImageForm::Raw;
    std::string formatName;  // Unsupported: what the file is ("QEMU qcow2 disk image")
    std::string advice;      // Unsupported: what to do instead, when not qemu-img's conversion
};

// What the regular file at `path` holds, by its first bytes (and, for split images, by its
// name and its siblings). A file that cannot be read counts as raw: opening it says why.
ImageKind imageKindOf(const std::string& path);

// The segment files of the split raw image whose first segment is `first` ("card.001"), in
// order; a numbering with a gap is refused.
Result<std::vector<std::string>> splitSegments(const std::string& first);

// Opens `path` read-only as a source: a device or raw image file through pread, a split raw
// image as one medium, an E01 image through libewf. `fallback` as for FileSectorSource::open.
Result<std::unique_ptr<SectorSource>> openSectorSource(const std::string& path,
                                                       DeviceOpener* fallback = nullptr);

// The size of the medium an image file holds (an E01's media size, the segments of a split
// image together), or nothing for a plain file or one that cannot be read.
std::optional<std::uint64_t> imageMediaSize(const std::string& path);

}  // namespace pellorin
