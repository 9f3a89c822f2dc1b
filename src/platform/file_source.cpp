// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/file_source.h"

#include "platform/image_sources.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace pellorin {

namespace {

// The hint about root and the 'disk' group is for devices: an image file refused to this user
// is a matter of its own permissions. Root refused a device (a write-protect switch, a security
// module) is told only what the kernel said.
Error openError(int err, const std::string& path, bool device) {
    Error e = errnoError(err, "cannot open " + path);
    if (device && (err == EACCES || err == EPERM) && ::geteuid() != 0)
        e.message += " (reading a raw device needs root or membership of the 'disk' group)";
    return e;
}

// A descriptor handed out by `fallback` for `path`, kept only when it is open for reading
// alone and is the very file or device `path` names (`st`): a service that answered with a
// writable descriptor, or another device's, is not read through.
Result<int> grantedDescriptor(const std::string& path, const struct stat& st,
                              DeviceOpener& fallback) {
    auto granted = fallback.openReadOnly(path);
    if (!granted) {
        Error e = openError(EACCES, path, S_ISBLK(st.st_mode));
        e.message += "; the disk service did not open it either: " + granted.error().message;
        return e;
    }
    const int fd = *granted;
    auto refuse = [&](const std::string& why) -> Result<int> {
        ::close(fd);
        return makeError(ErrorKind::Io, "cannot open " + path + ": the disk service " + why);
    };
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return refuse("handed out no usable descriptor");
    if ((flags & O_ACCMODE) != O_RDONLY)
        return refuse("handed out a descriptor open for writing; it is not used");
    struct stat got {};
    if (::fstat(fd, &got) != 0) return refuse("handed out no usable descriptor");
    const bool same = S_ISBLK(st.st_mode) ? S_ISBLK(got.st_mode) && got.st_rdev == st.st_rdev
                                          : S_ISREG(got.st_mode) && got.st_dev == st.st_dev &&
                                                got.st_ino == st.st_ino;
    if (!same) return refuse("handed out a descriptor of another device");
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
}

}  // namespace

FileSectorSource::~FileSectorSource() {
    if (fd_ >= 0) ::close(fd_);
    if (directFd_ >= 0) ::close(directFd_);
}

bool FileSectorSource::openDirect() {
    if (directTried_) return directFd_ >= 0;
    directTried_ = true;
    // Reopened through the descriptor, so a device granted by the disk service is the same one.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    const int fd = ::open(self.c_str(), O_RDONLY | O_CLOEXEC | O_LARGEFILE | O_DIRECT);
    if (fd < 0) return false;
    int block = 0;
    if (::ioctl(fd, BLKSSZGET, &block) != 0 || block < 512 || block > 65536 ||
        (block & (block - 1)) != 0) {
        ::close(fd);
        return false;
    }
    directFd_ = fd;
    directBlock_ = static_cast<std::uint64_t>(block);
    return true;
}

Result<std::size_t> FileSectorSource::readDirect(std::uint64_t offset, MutableByteSpan out) {
    // Direct reads take whole logical blocks into a buffer aligned to them.
    const std::uint64_t b = directBlock_;
    const std::uint64_t first = offset / b * b;
    const std::uint64_t last = (offset + out.size() + b - 1) / b * b;
    const std::size_t length = static_cast<std::size_t>(last - first);
    void* raw = nullptr;
    if (::posix_memalign(&raw, std::max<std::size_t>(static_cast<std::size_t>(b), 4096), length) !=
        0)
        return makeError(ErrorKind::Io, "out of memory reading " + path_);
    const std::unique_ptr<std::uint8_t, decltype(&std::free)> buffer(
        static_cast<std::uint8_t*>(raw), &std::free);
    std::size_t got = 0;
    while (got < length) {
        const ssize_t n =
            ::pread(directFd_, buffer.get() + got, length - got, static_cast<off_t>(first + got));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errnoError(errno,
                              "read error on " + path_ + " at byte " + std::to_string(first + got));
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    const std::uint64_t skip = offset - first;
    if (got <= skip) return std::size_t{0};
    const std::size_t n = std::min<std::size_t>(out.size(), got - static_cast<std::size_t>(skip));
    std::memcpy(out.data(), buffer.get() + skip, n);
    return n;
}

Result<std::unique_ptr<FileSectorSource>> FileSectorSource::open(const std::string& path,
                                                                 DeviceOpener* fallback) {
    if (path.empty()) return makeError(ErrorKind::InvalidArgument, "no source path given");
    struct stat st {};
    // A path that cannot even be looked at is taken for a device when it lies below /dev.
    if (::stat(path.c_str(), &st) != 0) return openError(errno, path, path.rfind("/dev/", 0) == 0);
    if (S_ISDIR(st.st_mode))
        return makeError(ErrorKind::InvalidArgument,
                         "cannot open " + path + ": is a directory, not a device or image file");
    bool block = S_ISBLK(st.st_mode);
    if (!block && !S_ISREG(st.st_mode))
        return makeError(ErrorKind::InvalidArgument,
                         "cannot open " + path + ": not a block device or image file");

    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_LARGEFILE);
    if (fd < 0) {
        const int err = errno;
        if ((err != EACCES && err != EPERM) || !fallback) return openError(err, path, block);
        auto granted = grantedDescriptor(path, st, *fallback);
        if (!granted) return granted.error();
        fd = *granted;
    }

    std::uint64_t size = 0;
    if (block) {
        if (::ioctl(fd, BLKGETSIZE64, &size) != 0) {
            int err = errno;
            ::close(fd);
            return errnoError(err, "cannot query the size of " + path);
        }
    } else {
        struct stat fst {};
        if (::fstat(fd, &fst) != 0) {
            int err = errno;
            ::close(fd);
            return errnoError(err, "cannot query the size of " + path);
        }
        size = static_cast<std::uint64_t>(fst.st_size);
    }
    std::unique_ptr<FileSectorSource> source(new FileSectorSource(path, fd, size, block));
    int logical = 0;
    if (block && ::ioctl(fd, BLKSSZGET, &logical) == 0 && logical >= 512 && logical <= 65536)
        source->logicalSectorSize_ = static_cast<std::uint32_t>(logical);
    return source;
}

Result<std::size_t> FileSectorSource::readAt(std::uint64_t offset, MutableByteSpan out) {
    std::size_t done = 0;
    // pread may return less than asked for on devices; loop until full, end of medium or error.
    while (done < out.size()) {
        std::uint64_t pos = offset + done;
        if (pos < offset || pos > static_cast<std::uint64_t>(INT64_MAX)) break;
        if (directFd_ >= 0) {
            auto n = readDirect(pos, out.subspan(done));
            if (!n) return n.error();
            if (*n == 0) break;
            done += *n;
            continue;
        }
        ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(pos));
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            if (err == EIO && blockDevice_ && openDirect()) continue;
            return errnoError(err, "read error on " + path_ + " at byte " + std::to_string(pos));
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

Result<std::uint64_t> FileSectorSource::currentSizeBytes() {
    if (blockDevice_) {
        // A device pulled out loses its node (or the name goes to another device) while the
        // open descriptor may still answer the size query with the old size.
        struct stat node {
        }, opened{};
        if (::fstat(fd_, &opened) != 0) return errnoError(errno, "cannot query " + path_);
        if (::stat(path_.c_str(), &node) != 0 || !S_ISBLK(node.st_mode) ||
            node.st_rdev != opened.st_rdev)
            return makeError(ErrorKind::Io, path_ + " is no longer there", ENODEV);
        std::uint64_t size = 0;
        if (::ioctl(fd_, BLKGETSIZE64, &size) != 0)
            return errnoError(errno, "cannot query the size of " + path_);
        return size;
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return errnoError(errno, "cannot query the size of " + path_);
    return static_cast<std::uint64_t>(st.st_size);
}

Result<std::unique_ptr<SectorSource>> FileSourceOpener::open(const std::string& drivePath) {
    // An image file may be an E01 set or a split raw image; devices are read as they are.
    struct stat st {};
    if (::stat(drivePath.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return openImageFile(drivePath);
    auto r = FileSectorSource::open(drivePath, fallback_.get());
    if (!r) return r.error();
    return std::unique_ptr<SectorSource>(std::move(r.value()));
}

}  // namespace pellorin
