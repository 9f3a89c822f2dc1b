// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Linux sources: block devices (/dev/sdb, /dev/mmcblk0p1, /dev/loop0) and regular image files,
// opened O_RDONLY | O_CLOEXEC and read with pread at 64-bit offsets. No code path here can open
// a source for writing.

#include "io/sector_source.h"
#include "platform/device_opener.h"

namespace pellorin {

class FileSectorSource : public SectorSource {
  public:
    ~FileSectorSource() override;
    FileSectorSource(const FileSectorSource&) = delete;
    FileSectorSource& operator=(const FileSectorSource&) = delete;

    // Fails with a message naming the path and the reason: missing, a directory, an
    // unsupported file kind, or no permission (raw devices need root or the "disk" group).
    // When the kernel refuses for lack of rights and `fallback` is given, the descriptor comes
    // from it instead; one that is writable or not of `path` is refused.
    static Result<std::unique_ptr<FileSectorSource>> open(const std::string& path,
                                                          DeviceOpener* fallback = nullptr);

    const std::string& path() const override { return path_; }
    std::uint64_t sizeBytes() const override { return size_; }
    Result<std::size_t> readAt(std::uint64_t offset, MutableByteSpan out) override;
    Result<std::uint64_t> currentSizeBytes() override;
    std::uint32_t logicalSectorSize() const override { return logicalSectorSize_; }

    bool isBlockDevice() const { return blockDevice_; }
    // The descriptor, for queries such as the device's logical sector size.
    int fd() const { return fd_; }

  private:
    FileSectorSource(std::string path, int fd, std::uint64_t size, bool block)
        : path_(std::move(path)), fd_(fd), size_(size), blockDevice_(block) {}

    // A device read through the page cache fails a whole page, or a whole read-ahead window,
    // for one bad sector. After the first read error a device is read directly, in its own
    // logical blocks, so that only the bad sectors themselves fail.
    Result<std::size_t> readDirect(std::uint64_t offset, MutableByteSpan out);
    bool openDirect();

    std::string path_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
    bool blockDevice_ = false;
    int directFd_ = -1;              // O_DIRECT, opened after the first read error
    std::uint64_t directBlock_ = 0;  // the device's logical block size
    bool directTried_ = false;
    std::uint32_t logicalSectorSize_ = 0;  // BLKSSZGET of a device; 0 for a file
};

class FileSourceOpener : public SourceOpener {
  public:
    // `fallback`: asked for devices this user may not open (see FileSectorSource::open).
    explicit FileSourceOpener(std::shared_ptr<DeviceOpener> fallback = nullptr)
        : fallback_(std::move(fallback)) {}
    Result<std::unique_ptr<SectorSource>> open(const std::string& drivePath) override;

  private:
    std::shared_ptr<DeviceOpener> fallback_;
};

}  // namespace pellorin
