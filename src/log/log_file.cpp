// SPDX-License-Identifier: GPL-3.0-or-later
#include "log/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <filesystem>

#include "log/log_encoding.h"
#include "log/log_format.h"
#include "platform/same_device.h"

namespace pellorin {

namespace {

// Owns one descriptor and closes it on every return path. Copying is deleted so the descriptor is
// closed exactly once.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() {
        int f = fd_;
        fd_ = -1;
        return f;
    }

  private:
    int fd_;
};

}  // namespace

// The buffer is sized from fstat's st_size, then read until full.
Result<std::vector<std::uint8_t>> readLogFile(const std::string& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return errnoError(errno, "cannot open log " + path);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return errnoError(errno, "cannot examine log " + path);
    // EISDIR is reported for a folder. A device or FIFO, whose st_size does not give its content
    // length, is refused as not a regular file.
    if (S_ISDIR(st.st_mode)) return errnoError(EISDIR, "cannot read log " + path);
    if (!S_ISREG(st.st_mode))
        return makeError(ErrorKind::InvalidArgument, "log " + path + " is not a regular file");
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errnoError(errno, "cannot read log " + path);
        }
        // A file that grew after fstat is read only up to its earlier size.
        if (n == 0) break;  // shrank while being read: take what is there
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

namespace {

// The start of a recovery log: field 1 (the source kind) and the marker of field 2.
bool beginsAsRecoveryLog(int fd) {
    // Only the first 4 KiB are examined. If the two leading strings do not fit in them, LogReader
    // throws and the file counts as not a log.
    std::vector<std::uint8_t> head(4096);
    std::size_t got = 0;
    while (got < head.size()) {
        ssize_t n = ::read(fd, head.data() + got, head.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    head.resize(got);
    try {
        LogReader in{ByteSpan(head.data(), head.size())};
        (void)in.string();
        // The first string, the source kind, is skipped; only the second is compared with the
        // marker.
        return in.string() == kLogMarker;
    } catch (const std::exception&) {
        return false;
    }
}

// Whether a new log may take the place of what stands at `path`: a regular file, and with
// `onlyALog` one that begins as a recovery log.
Status checkReplaceable(const std::string& path, bool onlyALog) {
    struct stat st {};
    // lstat examines a link itself rather than its target. A missing path has nothing to replace
    // and passes.
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return {};
        return errnoError(errno, "cannot examine " + path);
    }
    if (!S_ISREG(st.st_mode))
        return makeError(ErrorKind::InvalidArgument,
                         path +
                             " exists and is not a regular file (a device, a link or a folder); "
                             "a recovery log does not replace it",
                         EEXIST);
    if (!onlyALog) return {};
    // O_NOFOLLOW refuses a link put in place after the lstat. O_NONBLOCK keeps the open from
    // waiting if a FIFO was swapped in.
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0 || !beginsAsRecoveryLog(fd.get()))
        return makeError(ErrorKind::InvalidArgument,
                         path + " exists and is not a recovery log; it is not replaced", EEXIST);
    return {};
}

}  // namespace

Status checkLogFolderIsNotOnSource(const std::string& logPath, const std::string& sourcePath) {
    if (sourcePath.empty()) return {};
    namespace fs = std::filesystem;
    // A relative log path is resolved against the current directory before its folder is taken.
    const std::string folder = fs::absolute(fs::path(logPath)).parent_path().string();
    if (destinationOnSource(sourcePath, folder))
        return makeError(ErrorKind::InvalidArgument,
                         destinationOnSourceRefusal(folder, sourcePath));
    return {};
}

Status checkLogPathIsNotSource(const std::string& logPath, const std::string& sourcePath) {
    // An existing file at the log path must already begin as a recovery log before anything else
    // is compared.
    if (Status st = checkReplaceable(logPath, true); !st) return st;
    struct stat log {
    }, src{};
    // If either stat fails, for example because the log does not exist yet, only the folder check
    // remains.
    if (sourcePath.empty() || ::stat(logPath.c_str(), &log) != 0 ||
        ::stat(sourcePath.c_str(), &src) != 0)
        return checkLogFolderIsNotOnSource(logPath, sourcePath);
    const bool same = log.st_dev == src.st_dev && log.st_ino == src.st_ino;
    // Two different nodes of the same device have the same mode and the same st_rdev even though
    // their inodes differ.
    const bool sameDevice = (S_ISBLK(log.st_mode) || S_ISCHR(log.st_mode)) &&
                            log.st_mode == src.st_mode && log.st_rdev == src.st_rdev;
    if (same || sameDevice)
        return makeError(ErrorKind::InvalidArgument,
                         "the log path " + logPath + " is the searched source " + sourcePath +
                             "; the log is not written over it",
                         EEXIST);
    return checkLogFolderIsNotOnSource(logPath, sourcePath);
}

// Steps, in order: check the target, name its folder as the destination, write and close a
// ".partial" file, check again, then rename it over the target. Example: "logs/a.rmx" is written
// first as "<cwd>/logs/a.rmx.partial".
Status writeLogFile(const std::string& path, std::string_view bytes, OutputFiles* output) {
    if (Status st = checkReplaceable(path, false); !st) return st;
    namespace fs = std::filesystem;
    const fs::path target = fs::absolute(fs::path(path)).lexically_normal();
    std::unique_ptr<OutputFiles> own;
    if (!output) {
        own = makeLocalOutputFiles();
        output = own.get();
    }
    // The error is rebuilt as an errno error, with EIO standing in when the destination gave no
    // errno.
    if (Status st = output->useDestination(target.parent_path()); !st)
        return errnoError(st.error().sysErrno ? st.error().sysErrno : EIO,
                          "cannot create log " + path);
    const fs::path temp = target.string() + ".partial";
    auto file = output->create(temp, CreateMode::Replace);
    if (!file) return file.error().withContext("cannot create log " + path);
    Status written =
        (*file)->write(ByteSpan(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    // Close runs even after a failed write, so the file is not left open.
    Status closed = (*file)->close();
    if (!written || !closed) {
        (void)output->remove(temp);
        // The write error is reported when there is one; otherwise the close error.
        return (written ? closed : written).error().withContext("cannot write log " + path);
    }
    // Checked again just before the rename: nothing but an earlier log is replaced.
    Status st = checkReplaceable(path, false);
    if (st) st = output->rename(temp, target);
    if (!st) {
        (void)output->remove(temp);
        return st;
    }
    return Status::success();
}

}  // namespace pellorin
