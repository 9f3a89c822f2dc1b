// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace pellorin {

namespace fs = std::filesystem;

namespace {

// futimens on an open file or folder: what was opened is what gets the times, whatever has its
// name by now.
Status applyTimes(int fd, const EntryTimes& times, const std::string& path) {
    // A missing time becomes UTIME_OMIT, so futimens leaves that time unchanged instead of setting
    // it.
    auto toTimespec = [](const std::optional<Timestamp>& t) {
        timespec ts{};
        if (!t) {
            ts.tv_nsec = UTIME_OMIT;
            return ts;
        }
        ts.tv_sec = static_cast<time_t>(t->seconds);
        ts.tv_nsec = static_cast<long>(t->nanoseconds);
        return ts;
    };
    const timespec both[2] = {toTimespec(times.accessed), toTimespec(times.modified)};
    // futimens is skipped when neither time is given, so a file with only a creation time gets no
    // futimens call at all.
    if ((times.accessed || times.modified) && ::futimens(fd, both) != 0)
        return errnoError(errno, "cannot set the times of " + path);
    // Linux has no call that sets a creation time; an NTFS destination mounted through ntfs-3g
    // takes it as this attribute. Elsewhere there is none to keep.
    if (times.created) {
        const std::uint64_t filetime = toFiletime(*times.created);
        std::uint8_t le[8];
        // The 64-bit value is stored lowest byte first, as the attribute expects, whatever the
        // host's byte order.
        for (int i = 0; i < 8; ++i) le[i] = static_cast<std::uint8_t>(filetime >> (8 * i));
        (void)::fsetxattr(fd, "system.ntfs_crtime", le, sizeof le, 0);
    }
    return {};
}

class PosixOutput : public OutputFile {
  public:
    PosixOutput(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~PosixOutput() override {
        if (fd_ >= 0) ::close(fd_);
    }

    // Short writes are continued and interrupted ones retried. A write that returns 0 is treated
    // as a full disk.
    Status write(ByteSpan bytes) override {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                return errnoError(errno, "cannot write " + path_);
            }
            if (n == 0) return errnoError(ENOSPC, "cannot write " + path_);
            done += static_cast<std::size_t>(n);
        }
        return {};
    }

    // pwrite leaves the file position alone, so these writes can be mixed with write() calls.
    Status writeAt(std::uint64_t offset, ByteSpan bytes) override {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done,
                                 static_cast<off_t>(offset + done));
            if (n < 0) {
                if (errno == EINTR) continue;
                return errnoError(errno, "cannot write " + path_);
            }
            if (n == 0) return errnoError(ENOSPC, "cannot write " + path_);
            done += static_cast<std::size_t>(n);
        }
        return {};
    }

    Status setTimes(const EntryTimes& times) override {
        if (fd_ < 0) return errnoError(EBADF, "cannot set the times of " + path_);
        return applyTimes(fd_, times, path_);
    }

    // fd_ is cleared first, so the destructor never closes the descriptor a second time, even if
    // close fails. An EINTR from close is not reported.
    Status close() override {
        int fd = fd_;
        fd_ = -1;
        if (fd >= 0 && ::close(fd) != 0 && errno != EINTR)
            return errnoError(errno, "cannot close " + path_);
        return {};
    }

  private:
    int fd_;
    std::string path_;
};

fs::path normal(const fs::path& p) {
    std::error_code ec;
    // A relative path is made absolute against the current directory before normalising.
    fs::path abs = p.is_absolute() ? p : fs::absolute(p, ec);
    abs = abs.lexically_normal();
    if (abs.has_filename() || abs == abs.root_path()) return abs;
    return abs.parent_path();  // "a/b/" -> "a/b"
}

Error linkRefused(const fs::path& where) {
    return makeError(ErrorKind::PermissionDenied,
                     where.string() +
                         ": is a link, not a folder; links inside the destination are not "
                         "followed",
                     ELOOP);
}

// The reason a name below `dir` could not be opened as a folder: a link is named as such.
Error folderError(int dir, const std::string& name, const fs::path& where, int err) {
    // fstatat does not follow the name, so a link is reported as a link even when its target is a
    // folder.
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        return linkRefused(where);
    return errnoError(err, "cannot create folder " + where.string());
}

}  // namespace

// A parent folder held open by descriptor plus the last path component. The move constructor hands
// the descriptor over and leaves the source with -1, so it is closed once.
struct PosixOutputFactory::Place {
    int dir = -1;  // owned
    std::string name;
    ~Place() {
        if (dir >= 0) ::close(dir);
    }
    Place() = default;
    Place(Place&& o) noexcept : dir(o.dir), name(std::move(o.name)) { o.dir = -1; }
    Place& operator=(Place&&) = delete;
};

PosixOutputFactory::PosixOutputFactory(const fs::path& destination) {
    // A bad destination does not throw. Its error is kept and given by openFolder for any path
    // that falls under no root.
    if (Status st = useDestination(destination); !st) rootError_ = st.error();
}

PosixOutputFactory::~PosixOutputFactory() {
    // Every root descriptor and the cached folder descriptor are owned by the factory.
    for (Root& r : roots_) ::close(r.fd);
    if (lastFd_ >= 0) ::close(lastFd_);
}

Status PosixOutputFactory::useDestination(const fs::path& folder) {
    const fs::path path = normal(folder);
    // A folder already in use is not opened a second time.
    for (const Root& r : roots_)
        if (r.path == path) return {};
    // The chosen folder itself may be reached through links (a home folder on a linked
    // mount): the user named it. What lies below it is held by this descriptor from now on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errnoError(errno, "cannot open destination " + path.string());
    roots_.push_back({path, fd});
    return {};
}

// The caller owns the returned descriptor. The cache keeps its own duplicate, so closing one never
// invalidates the other.
Result<int> PosixOutputFactory::openFolder(const fs::path& folder, bool make) {
    const fs::path path = normal(folder);
    // Made relative to a descriptor, a deeper path would work here but could not be opened by
    // name afterwards: paths are held to what the system takes.
    if (path.native().size() >= PATH_MAX)
        return errnoError(ENAMETOOLONG, "cannot create folder " + path.string());
    // A repeat request for the last folder is answered with a duplicate of the cached descriptor.
    // If dup fails, the walk below runs instead.
    if (lastFd_ >= 0 && path == lastFolder_) {
        const int fd = ::dup(lastFd_);
        if (fd >= 0) return fd;
    }
    const Root* best = nullptr;
    fs::path rel;
    for (const Root& r : roots_) {
        fs::path candidate = path.lexically_relative(r.path);
        if (candidate.empty() || *candidate.begin() == "..") continue;
        // The deepest root containing the path wins. With roots /a and /a/b, the path /a/b/c is
        // walked from /a/b as "c".
        if (!best || r.path.native().size() > best->path.native().size()) {
            best = &r;
            rel = candidate;
        }
    }
    if (!best) {
        if (rootError_) return *rootError_;
        return makeError(ErrorKind::PermissionDenied,
                         path.string() + ": outside the destination folder", EPERM);
    }
    // The root descriptor itself is never handed on or closed: the walk starts from a duplicate,
    // which is closed as each step opens the next.
    int cur = ::dup(best->fd);
    if (cur < 0) return errnoError(errno, "cannot open " + best->path.string());
    fs::path where = best->path;
    for (const fs::path& part : rel) {
        const std::string name = part.string();
        if (name == "." || name.empty()) continue;
        where /= part;
        // A folder that already exists is fine. Its type is settled by the O_DIRECTORY open that
        // follows.
        if (make && ::mkdirat(cur, name.c_str(), 0755) != 0 && errno != EEXIST) {
            const int err = errno;
            ::close(cur);
            return errnoError(err, "cannot create folder " + where.string());
        }
        const int next =
            ::openat(cur, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            Error e = folderError(cur, name, where, errno);
            ::close(cur);
            return e;
        }
        ::close(cur);
        cur = next;
    }
    // The descriptor stays valid for this very folder even if a link is planted at its name
    // later: what is written through it stays inside the destination.
    if (lastFd_ >= 0) ::close(lastFd_);
    lastFd_ = ::dup(cur);
    lastFolder_ = path;
    return cur;
}

// The parent folder must already exist: placeOf never creates folders.
Result<PosixOutputFactory::Place> PosixOutputFactory::placeOf(const fs::path& path) {
    const fs::path p = normal(path);
    auto dir = openFolder(p.parent_path(), false);
    if (!dir) return dir.error();
    Place place;
    place.dir = *dir;
    place.name = p.filename().string();
    return place;
}

Status PosixOutputFactory::makeFolder(const fs::path& folder) {
    auto fd = openFolder(folder, true);
    if (!fd) return fd.error();
    ::close(*fd);
    return {};
}

Result<std::unique_ptr<OutputFile>> PosixOutputFactory::create(const fs::path& path,
                                                               CreateMode mode) {
    // The full path is held to PATH_MAX here too, so a file that could be made relative to a
    // descriptor can still be opened by name later.
    if (normal(path).native().size() >= PATH_MAX)
        return errnoError(ENAMETOOLONG, "cannot create " + path.string());
    auto place = placeOf(path);
    if (!place) return place.error();
    const char* name = place->name.c_str();
    int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
    if (mode == CreateMode::Replace) {
        // The old file (or a link planted in its place) goes, not what a link points to; a
        // hard-linked file is not truncated through its other names either.
        if (::unlinkat(place->dir, name, 0) != 0 && errno != ENOENT && errno != EISDIR &&
            errno != EACCES && errno != EPERM)
            return errnoError(errno, "cannot replace " + path.string());
    }
    // Append opens an existing file at its end, or makes it, without truncating. Every other mode
    // adds O_EXCL and fails if the name exists.
    flags |= mode == CreateMode::Append ? O_APPEND : O_EXCL;
    const int fd = ::openat(place->dir, name, flags, 0644);
    if (fd < 0) {
        const int err = errno;
        struct stat st {};
        // O_NOFOLLOW gives ELOOP on a link, and the fstatat check names a link even when the error
        // was another one.
        if (err == ELOOP ||
            (::fstatat(place->dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)))
            return makeError(ErrorKind::PermissionDenied,
                             path.string() +
                                 ": is a link; links inside the destination are not "
                                 "followed",
                             ELOOP);
        return errnoError(err, "cannot create " + path.string());
    }
    return std::unique_ptr<OutputFile>(new PosixOutput(fd, path.string()));
}

bool PosixOutputFactory::exists(const fs::path& path) {
    auto place = placeOf(path);
    if (!place) return false;
    struct stat st {};
    // The name is not followed, so a dangling link counts as existing. Any failure to reach the
    // parent counts as absent.
    return ::fstatat(place->dir, place->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

Status PosixOutputFactory::remove(const fs::path& path) {
    auto place = placeOf(path);
    if (!place) return place.error();
    // A name that is already gone counts as removed. Flag 0 means a folder is not removed here.
    if (::unlinkat(place->dir, place->name.c_str(), 0) != 0 && errno != ENOENT)
        return errnoError(errno, "cannot remove " + path.string());
    return {};
}

Status PosixOutputFactory::setFolderTimes(const fs::path& folder, const EntryTimes& times) {
    auto fd = openFolder(folder, false);
    if (!fd) return fd.error();
    Status st = applyTimes(*fd, times, normal(folder).string());
    ::close(*fd);
    return st;
}

Status PosixOutputFactory::removeEmptyFolder(const fs::path& folder) {
    auto place = placeOf(folder);
    if (!place) return place.error();
    // The folder cached for writing may be this one or lie below it: forget it.
    if (lastFd_ >= 0) {
        ::close(lastFd_);
        lastFd_ = -1;
        lastFolder_.clear();
    }
    // A folder that is not empty is left in place without an error.
    if (::unlinkat(place->dir, place->name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT &&
        errno != ENOTEMPTY && errno != EEXIST)
        return errnoError(errno, "cannot remove " + folder.string());
    return {};
}

Status PosixOutputFactory::rename(const fs::path& from, const fs::path& to) {
    auto a = placeOf(from);
    if (!a) return a.error();
    auto b = placeOf(to);
    if (!b) return b.error();
    // Both names are resolved through held folder descriptors, and renameat replaces any file
    // already at `to`.
    if (::renameat(a->dir, a->name.c_str(), b->dir, b->name.c_str()) != 0)
        return errnoError(errno, "cannot rename " + from.string() + " to " + to.string());
    return {};
}

std::optional<std::uint64_t> PosixOutputFactory::freeBytes(const fs::path& folder) {
    auto fd = openFolder(folder, false);
    if (!fd) return std::nullopt;
    struct statvfs v {};
    const int rc = ::fstatvfs(*fd, &v);
    ::close(*fd);
    if (rc != 0) return std::nullopt;
    // Free space open to unprivileged users, in fragment-size units. A folder that cannot be
    // opened or asked gives nothing.
    return static_cast<std::uint64_t>(v.f_bavail) * v.f_frsize;
}

std::unique_ptr<OutputFiles> makeLocalOutputFiles() {
    // This factory starts with no roots and no stored error, so openFolder refuses every path as
    // outside the destination until useDestination adds one.
    return std::make_unique<PosixOutputFactory>();
}

}  // namespace pellorin
