// SPDX-License-Identifier: GPL-3.0-or-later
// The UDisks2 adapter against fake_udisks2 on a private bus: a refused source is read through
// the descriptor OpenForBackup hands out, which cannot write; refusals and writable
// descriptors reach the user as errors.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/file_source.h"
#include "support/test_images.h"
#include "udisks2/udisks2_device_opener.h"

namespace pellorin::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A helper process whose standard output the test reads line by line.
class Child {
  public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { stop(); }

    bool start(const std::string& program, const std::vector<std::string>& args) {
        int pipefd[2];
        if (::pipe2(pipefd, O_CLOEXEC) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipefd[1], STDOUT_FILENO);
        std::vector<std::string> all{program};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc =
            ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipefd[1]);
        out_ = pipefd[0];
        if (rc != 0) pid_ = -1;
        return rc == 0;
    }
    // One line of output without its newline, empty when none came within `timeout`.
    std::string readLine(std::chrono::milliseconds timeout) {
        std::string line;
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            char c;
            if (::read(out_, &c, 1) != 1) break;
            if (c == '\n') return line;
            line += c;
        }
        return {};
    }
    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        if (out_ >= 0) ::close(out_);
        out_ = -1;
    }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
};

// The kernel refuses the image to this test as it refuses a device to a user outside the
// 'disk' group: as root only the effective user changes, and is given back.
class WithoutRights {
  public:
    WithoutRights() {
        if (::geteuid() == 0) dropped_ = ::setegid(65534) == 0 && ::seteuid(65534) == 0;
    }
    ~WithoutRights() {
        if (dropped_) {
            (void)::seteuid(0);
            (void)::setegid(0);
        }
    }

  private:
    bool dropped_ = false;
};

class UDisks2Opener : public ::testing::Test {
  protected:
    void SetUp() override {
        ::chmod(dir_.path().c_str(), 0755);
        for (int i = 0; i < 8192; ++i) bytes_.push_back(static_cast<char>(i * 7 + i / 256));
        std::ofstream(image_, std::ios::binary) << bytes_;

        ASSERT_TRUE(bus_.start(PELLORIN_DBUS_DAEMON, {"--session", "--nofork", "--print-address"}));
        address_ = bus_.readLine(10s);
        ASSERT_FALSE(address_.empty()) << "dbus-daemon did not start";
    }
    void startService(bool writable, int delayMs = 0) {
        std::vector<std::string> args{address_, image_.string(),
                                      fs::path(udisks2BlockObjectPath(image_.string())).filename()};
        if (writable) args.push_back("--writable");
        if (delayMs > 0) args.push_back("--delay=" + std::to_string(delayMs));
        ASSERT_TRUE(service_.start(PELLORIN_FAKE_UDISKS2, args));
        ASSERT_EQ(service_.readLine(10s), "ready") << "fake_udisks2 did not start";
        ::chmod(image_.c_str(), 0);  // the service holds it open; the test may not open it
    }
    // Connected now, while the test still has its rights: the bus admits only its owner.
    UDisks2DeviceOpener opener() {
        auto connected = std::make_shared<Result<Bus>>(connectToBus(address_));
        EXPECT_TRUE(connected->ok()) << connected->error().message;
        return UDisks2DeviceOpener([connected]() -> Result<Bus> {
            if (!connected->ok()) return connected->error();
            return std::move(**connected);
        });
    }

    test::TempDir dir_;
    fs::path image_ = dir_ / "card.img";
    std::string bytes_;
    Child bus_, service_;
    std::string address_;
};

TEST(UDisks2ObjectPath, FollowsTheKernelNameAndEscapesOtherBytes) {
    EXPECT_EQ(udisks2BlockObjectPath("/nonexistent/mmcblk0p1"),
              "/org/freedesktop/UDisks2/block_devices/mmcblk0p1");
    EXPECT_EQ(udisks2BlockObjectPath("/nonexistent/dm-0"),
              "/org/freedesktop/UDisks2/block_devices/dm_2d0");
}

TEST_F(UDisks2Opener, ARefusedSourceIsReadThroughTheReadOnlyDescriptor) {
    startService(false);
    auto udisks = opener();
    WithoutRights refused;
    ASSERT_FALSE(FileSectorSource::open(image_.string()).ok());
    auto source = FileSectorSource::open(image_.string(), &udisks);
    ASSERT_TRUE(source.ok()) << source.error().message;
    ASSERT_EQ((*source)->sizeBytes(), bytes_.size());
    std::string got(bytes_.size(), '\0');
    auto n = (*source)->readAt(
        0, MutableByteSpan(reinterpret_cast<std::uint8_t*>(got.data()), got.size()));
    ASSERT_TRUE(n.ok());
    EXPECT_EQ(*n, bytes_.size());
    EXPECT_TRUE(got == bytes_);
    EXPECT_EQ(::fcntl((*source)->fd(), F_GETFL) & O_ACCMODE, O_RDONLY);
    EXPECT_LT(::pwrite((*source)->fd(), "x", 1, 0), 0);
}

TEST_F(UDisks2Opener, RefusalsAndWritableDescriptorsAreErrors) {
    startService(true);
    auto udisks = opener();
    auto denied = udisks.openReadOnly("/nonexistent/refused");
    ASSERT_FALSE(denied.ok());
    EXPECT_NE(denied.error().message.find("NotAuthorized"), std::string::npos)
        << denied.error().message;

    WithoutRights refused;
    auto source = FileSectorSource::open(image_.string(), &udisks);
    ASSERT_FALSE(source.ok());
    EXPECT_NE(source.error().message.find("open for writing"), std::string::npos)
        << source.error().message;
}

std::size_t openDescriptors() {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), {}));
}

// polkit's dialog may stand open for minutes: the thread that set a wait keeps running it while
// the answer is pending, a worker thread waits in place, and a wait given up is a refusal that
// leaks nothing.
TEST_F(UDisks2Opener, APendingAuthorizationLeavesTheWaitingThreadFree) {
    startService(false, 400);
    auto udisks = opener();
    int ticks = 0;
    std::atomic<int> waits{0};
    udisks.setAuthorizationWait([&](PendingAuthorization& pending) {
        ++waits;
        while (!pending.waitFor(20ms)) ++ticks;  // an event loop would paint here
    });
    WithoutRights refused;
    auto source = FileSectorSource::open(image_.string(), &udisks);
    ASSERT_TRUE(source.ok()) << source.error().message;
    EXPECT_EQ((*source)->sizeBytes(), bytes_.size());
    EXPECT_GE(ticks, 5);
    EXPECT_EQ(waits, 1);

    // Another thread is not the waiting one: it blocks in place, and the wait is not called.
    Result<std::unique_ptr<FileSectorSource>> fromWorker = makeError(ErrorKind::Io, "not run");
    std::thread worker([&] { fromWorker = FileSectorSource::open(image_.string(), &udisks); });
    worker.join();
    EXPECT_TRUE(fromWorker.ok()) << fromWorker.error().message;
    EXPECT_EQ(waits, 1);

    const std::size_t before = openDescriptors();
    udisks.setAuthorizationWait([](PendingAuthorization&) {});  // the user gives up
    auto cancelled = FileSectorSource::open(image_.string(), &udisks);
    ASSERT_FALSE(cancelled.ok());
    EXPECT_EQ(cancelled.error().kind, ErrorKind::PermissionDenied);
    EXPECT_NE(cancelled.error().message.find("cancelled"), std::string::npos)
        << cancelled.error().message;
    std::this_thread::sleep_for(800ms);  // the answer arrives after all and is dropped
    EXPECT_EQ(openDescriptors(), before);

    // The connection is still usable once the dropped call is over.
    udisks.setAuthorizationWait([](PendingAuthorization& pending) {
        while (!pending.waitFor(20ms)) {
        }
    });
    auto again = FileSectorSource::open(image_.string(), &udisks);
    EXPECT_TRUE(again.ok()) << again.error().message;
}

// No service on the bus: an error naming UDisks2, not a hang or a crash.
TEST_F(UDisks2Opener, AMissingServiceIsAnError) {
    auto udisks = opener();
    auto answer = udisks.openReadOnly("/nonexistent/mmcblk0");
    ASSERT_FALSE(answer.ok());
    EXPECT_NE(answer.error().message.find("UDisks2"), std::string::npos) << answer.error().message;
}

}  // namespace
}  // namespace pellorin::desktop
