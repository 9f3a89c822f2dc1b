#include "platform/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace pellorin {

namespace {

class PosixOutput : public CarvedOutput {
  public:
    PosixOutput(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~PosixOutput() override {
        if (fd_ >= 0) ::close(fd_);
    }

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

}  // namespace

Status PosixOutputFactory::makeFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec && !std::filesystem::is_directory(folder))
        return errnoError(ec.value(), "cannot create folder " + folder.string());
    return {};
}

Result<std::unique_ptr<CarvedOutput>> PosixOutputFactory::create(
    const std::filesystem::path& path) {
    // A file of the same path from an earlier search is replaced, not appended to.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT && errno != EACCES && errno != EPERM &&
        errno != EISDIR) {
        return errnoError(errno, "cannot replace " + path.string());
    }
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return errnoError(errno, "cannot create " + path.string());
    return std::unique_ptr<CarvedOutput>(new PosixOutput(fd, path.string()));
}

}  // namespace pellorin
