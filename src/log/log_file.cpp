#include "log/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace pellorin {

namespace {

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

Result<std::vector<std::uint8_t>> readLogFile(const std::string& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return errnoError(errno, "cannot open log " + path);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return errnoError(errno, "cannot examine log " + path);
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
        if (n == 0) break;  // shrank while being read: take what is there
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

Status writeLogFile(const std::string& path, std::string_view bytes) {
    const std::string temp = path + ".partial";
    Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (fd.get() < 0) return errnoError(errno, "cannot create log " + path);
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::unlink(temp.c_str());
            return errnoError(err, "cannot write log " + path);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd.get()) != 0 || ::close(fd.release()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return errnoError(err, "cannot write log " + path);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return errnoError(err, "cannot write log " + path);
    }
    return Status::success();
}

}  // namespace pellorin
