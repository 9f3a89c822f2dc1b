// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A disk image on the local file system: created (or reopened to resume) at the medium's size,
// sparse where the file system allows, written with pwrite; its mapfile replaced atomically
// (a temporary beside it, fsync, rename, fsync of the folder).

#include <memory>
#include <optional>
#include <string>

#include "io/image_output.h"

namespace pellorin {

class PosixImageFile : public ImageOutput {
  public:
    ~PosixImageFile() override;
    PosixImageFile(const PosixImageFile&) = delete;
    PosixImageFile& operator=(const PosixImageFile&) = delete;

    // Opens `imagePath` for writing, creating it when missing (never through a link), and sets
    // its length to `sizeBytes`; an existing image longer than that is refused.
    static Result<std::unique_ptr<PosixImageFile>> open(const std::string& imagePath,
                                                        const std::string& mapPath,
                                                        std::uint64_t sizeBytes);

    Status writeAt(std::uint64_t offset, ByteSpan bytes) override;
    Status sync() override;
    Status saveMap(const std::string& text) override;
    std::optional<std::uint64_t> allocatedBytes() override;

  private:
    PosixImageFile(int fd, std::string image, std::string map)
        : fd_(fd), image_(std::move(image)), map_(std::move(map)) {}
    int fd_ = -1;
    std::string image_;
    std::string map_;
};

// Writes `text` to `path` as one step (temporary, fsync, rename, fsync of the folder).
Status replaceFileAtomically(const std::string& path, const std::string& text);

// The serial number of the disk behind the block device `source` (udev ID_SERIAL_SHORT, or
// ID_SERIAL); empty for an image file or a device without one.
std::string deviceSerial(const std::string& source);

// Free bytes on the file system that holds `path` or its nearest existing parent folder.
std::optional<std::uint64_t> freeBytesAt(const std::string& path);

// Space the file `path` already takes (its allocated blocks); 0 when it does not exist.
std::uint64_t allocatedBytesOf(const std::string& path);

// True when both paths name the same existing file.
bool sameFile(const std::string& a, const std::string& b);

}  // namespace pellorin
