// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/image_file.h"

#include <fcntl.h>
#include <libudev.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace pellorin {

namespace {

namespace fs = std::filesystem;

// pwrite may write less than asked, so the loop resumes at the next offset. For example, with 4096
// bytes of which 1024 are written, the next call writes 3072 bytes at offset + 1024. EINTR is
// retried.
Status writeAll(int fd, std::uint64_t offset, ByteSpan bytes, const std::string& what) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                                   static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errnoError(errno, "cannot write " + what);
        // A write of zero bytes is reported as a full device, so the loop cannot spin without
        // progress.
        if (n == 0) return errnoError(ENOSPC, "cannot write " + what);
        done += static_cast<std::size_t>(n);
    }
    return Status::success();
}

std::string parentOf(const std::string& path) {
    const fs::path p = fs::path(path).parent_path();
    // A bare file name such as "image.map" yields ".", so the folder fsync opens the current
    // directory.
    return p.empty() ? std::string(".") : p.string();
}

}  // namespace

PosixImageFile::~PosixImageFile() {
    if (fd_ >= 0) ::close(fd_);
}

Result<std::unique_ptr<PosixImageFile>> PosixImageFile::open(const std::string& imagePath,
                                                             const std::string& mapPath,
                                                             std::uint64_t sizeBytes) {
    // O_NOFOLLOW makes the open fail when the last component is a symbolic link. O_CREAT without
    // O_TRUNC keeps an existing image's data for resuming.
    const int fd = ::open(imagePath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return errnoError(errno, "cannot open the image " + imagePath);
    struct stat st {};
    // A device, FIFO or other non-regular file at imagePath is refused before anything is written
    // to it.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return makeError(ErrorKind::InvalidArgument, imagePath + " is not a regular file");
    }
    const auto have = static_cast<std::uint64_t>(st.st_size);
    if (have > sizeBytes) {
        ::close(fd);
        return makeError(ErrorKind::InvalidArgument,
                         "the image " + imagePath + " is larger (" + std::to_string(have) +
                             " bytes) than the source (" + std::to_string(sizeBytes) + " bytes)");
    }
    // Sparse: the areas never read take no space and read back as zeros.
    if (have < sizeBytes && ::ftruncate(fd, static_cast<off_t>(sizeBytes)) != 0) {
        const int err = errno;
        ::close(fd);
        return errnoError(err, "cannot make the image " + imagePath + " " +
                                   std::to_string(sizeBytes) + " bytes long");
    }
    return std::unique_ptr<PosixImageFile>(new PosixImageFile(fd, imagePath, mapPath));
}

Status PosixImageFile::writeAt(std::uint64_t offset, ByteSpan bytes) {
    return writeAll(fd_, offset, bytes, "the image " + image_);
}

Status PosixImageFile::sync() {
    // fdatasync flushes the data, and the length when it changed, but not every metadata field.
    if (::fdatasync(fd_) != 0) return errnoError(errno, "cannot flush the image " + image_);
    return Status::success();
}

Status PosixImageFile::saveMap(const std::string& text) {
    return replaceFileAtomically(map_, text);
}

std::optional<std::uint64_t> PosixImageFile::allocatedBytes() {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return std::nullopt;
    // st_blocks counts 512-byte units whatever the file system's block size, so holes are not
    // counted. For example, 8 blocks give 4096 bytes.
    return static_cast<std::uint64_t>(st.st_blocks) * 512;
}

Status replaceFileAtomically(const std::string& path, const std::string& text) {
    // The temporary sits beside the target, so rename stays within one file system and replaces it
    // in one step. Readers see either the old text or the new.
    const std::string temp = path + ".new";
    const int fd =
        ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return errnoError(errno, "cannot write " + temp);
    const auto bytes = ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    Status written = writeAll(fd, 0, bytes, temp);
    if (written && ::fsync(fd) != 0) written = errnoError(errno, "cannot flush " + temp);
    // close can report a deferred write error. Each step records its error only when the earlier
    // ones succeeded, so the first failure is the one returned.
    if (::close(fd) != 0 && written) written = errnoError(errno, "cannot write " + temp);
    if (!written) {
        ::unlink(temp.c_str());
        return written;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return errnoError(err, "cannot replace " + path);
    }
    // The rename itself is durable only once the folder is.
    const int dir = ::open(parentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A failed open or fsync of the folder is ignored; the replacement has already happened.
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return Status::success();
}

std::string deviceSerial(const std::string& source) {
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return {};
    udev* u = udev_new();
    if (!u) return {};
    std::string serial;
    // The device is looked up by its number (st_rdev) as a block device. ID_SERIAL_SHORT is
    // preferred, and an empty value falls through to ID_SERIAL.
    if (udev_device* dev = udev_device_new_from_devnum(u, 'b', st.st_rdev)) {
        for (const char* key : {"ID_SERIAL_SHORT", "ID_SERIAL"}) {
            const char* v = udev_device_get_property_value(dev, key);
            if (v && *v) {
                serial = v;
                break;
            }
        }
        udev_device_unref(dev);
    }
    udev_unref(u);
    // It goes into a line of the map: only printable characters, bounded.
    std::string clean;
    for (char c : serial)
        if (c > ' ' && c < 0x7F && clean.size() < 128) clean.push_back(c);
    return clean;
}

std::optional<std::uint64_t> freeBytesAt(const std::string& path) {
    fs::path p = fs::absolute(fs::path(path));
    // The loop climbs while the path is missing (ENOENT or ENOTDIR), at most 64 levels. For
    // /mnt/x/new/img.dd with "new" missing, it answers for /mnt/x. Root is its own parent, which
    // ends the walk.
    for (int i = 0; i < 64 && !p.empty(); ++i) {
        struct statvfs sv {};
        // f_bavail counts the blocks available to unprivileged users, in units of f_frsize.
        if (::statvfs(p.c_str(), &sv) == 0)
            return static_cast<std::uint64_t>(sv.f_bavail) * sv.f_frsize;
        if (errno != ENOENT && errno != ENOTDIR) return std::nullopt;
        if (p == p.parent_path()) break;
        p = p.parent_path();
    }
    return std::nullopt;
}

std::uint64_t allocatedBytesOf(const std::string& path) {
    struct stat st {};
    // A missing path or a non-regular file counts as 0 bytes.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return static_cast<std::uint64_t>(st.st_blocks) * 512;
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    // stat follows links, so a link and its target compare equal. Either path missing gives false.
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace pellorin
