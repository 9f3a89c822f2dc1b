// SPDX-License-Identifier: GPL-3.0-or-later
// A device the kernel refuses to this user is read through the descriptor the disk service
// hands out, and only when that descriptor is read-only and of the device asked for. The
// refusal is real: as root the checks run in a child that has dropped to "nobody".

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/file_source.h"
#include "support/test_images.h"

namespace pellorin {
namespace {

namespace fs = std::filesystem;

// Stands for the privileged service: descriptors opened before the rights were dropped.
class HeldDescriptorOpener : public DeviceOpener {
  public:
    explicit HeldDescriptorOpener(int fd) : fd_(fd) {}
    Result<int> openReadOnly(const std::string&) override {
        if (fd_ < 0) return makeError(ErrorKind::Io, "Not authorized to perform operation");
        ++calls;
        return ::dup(fd_);
    }
    int calls = 0;

  private:
    int fd_;
};

void dropRights() {
    if (::geteuid() != 0) return;
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
        std::fprintf(stderr, "cannot drop to nobody\n");
        std::_Exit(3);
    }
}

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "failed: %s\n", what);
    std::_Exit(1);
}

class DeviceFallback : public ::testing::Test {
  protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        ::chmod(dir_.path().c_str(), 0755);
        std::ofstream(image_) << std::string(512, 'A') + std::string(512, 'B');
        std::ofstream(other_) << std::string(1024, 'C');
        // Opened while the test may; the service keeps them, then the files are closed to all.
        readOnly_ = ::open(image_.c_str(), O_RDONLY);
        writable_ = ::open(image_.c_str(), O_RDWR);
        foreign_ = ::open(other_.c_str(), O_RDONLY);
        ASSERT_TRUE(readOnly_ >= 0 && writable_ >= 0 && foreign_ >= 0);
        ::chmod(image_.c_str(), 0);
        ::chmod(other_.c_str(), 0);
    }
    void TearDown() override {
        for (int fd : {readOnly_, writable_, foreign_})
            if (fd >= 0) ::close(fd);
    }
    int readOnly_ = -1, writable_ = -1, foreign_ = -1;
    test::TempDir dir_;
    fs::path image_ = dir_ / "card.img";
    fs::path other_ = dir_ / "other.img";
};

TEST_F(DeviceFallback, ARefusedDeviceIsReadThroughTheServicesReadOnlyDescriptor) {
    EXPECT_EXIT(
        {
            dropRights();
            auto plain = FileSectorSource::open(image_.string());
            // An image file refused to this user is not a matter of the disk group.
            check(!plain && plain.error().message.find("Permission denied") != std::string::npos &&
                      plain.error().message.find("'disk' group") == std::string::npos,
                  "without the service an image's refusal is its own permissions");

            HeldDescriptorOpener service(readOnly_);
            auto src = FileSectorSource::open(image_.string(), &service);
            check(src.ok(), "opened through the service");
            check(service.calls == 1, "the service was asked once");
            check((*src)->sizeBytes() == 1024, "size of the descriptor's file");
            std::string got(512, '\0');
            auto n = (*src)->readAt(
                512, MutableByteSpan(reinterpret_cast<std::uint8_t*>(got.data()), got.size()));
            check(n.ok() && *n == 512 && got == std::string(512, 'B'), "the image's bytes");
            check(::write((*src)->fd(), "x", 1) < 0, "the descriptor cannot write");

            HeldDescriptorOpener refusing(-1);
            auto denied = FileSectorSource::open(image_.string(), &refusing);
            check(!denied && denied.error().message.find("Not authorized") != std::string::npos,
                  "the service's refusal is passed on");
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(DeviceFallback, AWritableOrForeignDescriptorIsRefused) {
    EXPECT_EXIT(
        {
            dropRights();
            HeldDescriptorOpener rw(writable_);
            auto a = FileSectorSource::open(image_.string(), &rw);
            check(!a && a.error().message.find("open for writing") != std::string::npos,
                  "a writable descriptor is refused");
            HeldDescriptorOpener wrong(foreign_);
            auto b = FileSectorSource::open(image_.string(), &wrong);
            check(!b && b.error().message.find("another device") != std::string::npos,
                  "another file's descriptor is refused");
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace pellorin
