// SPDX-License-Identifier: GPL-3.0-or-later
// The UDisks2 adapter against fake_udisks2 on a private bus: a refused source is read through
// the descriptor OpenForBackup hands out, which cannot write; refusals and writable
// descriptors reach the user as errors.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>

#include "platform/file_source.h"
#include "support/test_images.h"
#include "udisks2/udisks2_device_opener.h"

namespace pellorin::desktop {
namespace {

namespace fs = std::filesystem;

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

        bus_.start(PELLORIN_DBUS_DAEMON, {"--session", "--nofork", "--print-address"});
        ASSERT_TRUE(bus_.waitForReadyRead(10000)) << "dbus-daemon did not start";
        address_ = QString::fromUtf8(bus_.readLine()).trimmed();
        ASSERT_FALSE(address_.isEmpty());
    }
    void TearDown() override {
        QDBusConnection::disconnectFromBus("udisks2-test");
        for (QProcess* p : {&service_, &bus_}) {
            p->kill();
            p->waitForFinished(5000);
        }
    }
    void startService(bool writable, int delayMs = 0) {
        QStringList args{address_, QString::fromStdString(image_.string()),
                         udisks2BlockObjectPath(image_.string()).section('/', -1)};
        if (writable) args << "--writable";
        if (delayMs > 0) args << QStringLiteral("--delay=%1").arg(delayMs);
        service_.start(PELLORIN_FAKE_UDISKS2, args);
        ASSERT_TRUE(service_.waitForReadyRead(10000)) << "fake_udisks2 did not start";
        ASSERT_EQ(service_.readLine().trimmed(), "ready");
        ::chmod(image_.c_str(), 0);  // the service holds it open; the test may not open it
    }
    // Connected now, while the test still has its rights: the bus admits only its owner.
    UDisks2DeviceOpener opener() {
        QDBusConnection c = QDBusConnection::connectToBus(address_, "udisks2-test");
        EXPECT_TRUE(c.isConnected());
        return UDisks2DeviceOpener([c] { return c; });
    }

    test::TempDir dir_;
    fs::path image_ = dir_ / "card.img";
    std::string bytes_;
    QProcess bus_, service_;
    QString address_;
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

// polkit's dialog may stand open for minutes: the event loop runs on while the answer is
// pending, a worker thread waits in place, and a wait given up is a refusal that leaks nothing.
TEST_F(UDisks2Opener, APendingAuthorizationLeavesTheEventLoopRunning) {
    startService(false, 400);
    auto udisks = opener();
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(20);
    WithoutRights refused;
    auto source = FileSectorSource::open(image_.string(), &udisks);
    ASSERT_TRUE(source.ok()) << source.error().message;
    EXPECT_EQ((*source)->sizeBytes(), bytes_.size());
    EXPECT_GE(ticks, 5);

    Result<std::unique_ptr<FileSectorSource>> fromWorker = makeError(ErrorKind::Io, "not run");
    std::thread worker([&] { fromWorker = FileSectorSource::open(image_.string(), &udisks); });
    worker.join();
    EXPECT_TRUE(fromWorker.ok()) << fromWorker.error().message;

    const std::size_t before = openDescriptors();
    udisks.setAuthorizationWait([](QDBusPendingCallWatcher&) {});  // the user gives up
    auto cancelled = FileSectorSource::open(image_.string(), &udisks);
    ASSERT_FALSE(cancelled.ok());
    EXPECT_EQ(cancelled.error().kind, ErrorKind::PermissionDenied);
    EXPECT_NE(cancelled.error().message.find("cancelled"), std::string::npos)
        << cancelled.error().message;
    QEventLoop late;
    QTimer::singleShot(800, &late, &QEventLoop::quit);
    late.exec();  // the answer arrives after all and is dropped
    EXPECT_EQ(openDescriptors(), before);
}

}  // namespace
}  // namespace pellorin::desktop

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
