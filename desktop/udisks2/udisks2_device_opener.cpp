// SPDX-License-Identifier: GPL-3.0-or-later
#include "udisks2/udisks2_device_opener.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusUnixFileDescriptor>
#include <QEventLoop>
#include <QThread>
#include <QVariantMap>

#include <cerrno>
#include <filesystem>

namespace pellorin::desktop {

namespace {

// polkit may put a password dialog in front of the user; the call waits for the answer.
constexpr int kAuthorizationTimeoutMs = 5 * 60 * 1000;

bool onEventLoopThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

Result<int> descriptorFrom(const QDBusMessage& reply) {
    if (reply.type() == QDBusMessage::ErrorMessage)
        return makeError(ErrorKind::Io, "UDisks2 " + reply.errorName().toStdString() + ": " +
                                            reply.errorMessage().toStdString());
    if (reply.arguments().isEmpty())
        return makeError(ErrorKind::Io, "UDisks2 answered OpenForBackup without a descriptor");
    const auto descriptor = qdbus_cast<QDBusUnixFileDescriptor>(reply.arguments().first());
    if (!descriptor.isValid())
        return makeError(ErrorKind::Io, "UDisks2 answered OpenForBackup without a descriptor");
    // The QDBusUnixFileDescriptor closes its own copy when it goes.
    const int fd = ::fcntl(descriptor.fileDescriptor(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return errnoError(errno, "cannot keep the descriptor UDisks2 handed out");
    return fd;
}

}  // namespace

void waitInEventLoop(QDBusPendingCallWatcher& pending) {
    if (pending.isFinished()) return;
    QEventLoop loop;
    QObject::connect(&pending, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
    // Leaves early only when the application quits.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

QString udisks2BlockObjectPath(const std::string& devicePath) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::canonical(devicePath, ec);
    if (ec) p = devicePath;
    const std::string name = p.filename().string();
    QString escaped;
    for (unsigned char c : name) {
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (plain)
            escaped += QChar(c);
        else
            escaped += QStringLiteral("_%1").arg(c, 2, 16, QChar('0'));
    }
    return QStringLiteral("/org/freedesktop/UDisks2/block_devices/") + escaped;
}

UDisks2DeviceOpener::UDisks2DeviceOpener(std::function<QDBusConnection()> bus)
    : bus_(std::move(bus)) {}

std::shared_ptr<UDisks2DeviceOpener> UDisks2DeviceOpener::onSystemBus() {
    return std::make_shared<UDisks2DeviceOpener>([] { return QDBusConnection::systemBus(); });
}

QDBusConnection UDisks2DeviceOpener::connection() {
    std::lock_guard lock(mutex_);
    if (!connection_) connection_ = bus_();
    return *connection_;
}

Result<int> UDisks2DeviceOpener::openReadOnly(const std::string& path) {
    QDBusConnection bus = connection();
    if (!bus.isConnected())
        return makeError(ErrorKind::Io, "cannot reach the bus UDisks2 is on: " +
                                            bus.lastError().message().toStdString());
    if (!(bus.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing))
        return makeError(ErrorKind::Io, "the bus cannot pass file descriptors");

    const QString object = udisks2BlockObjectPath(path);
    QDBusMessage call = QDBusMessage::createMethodCall(kUDisks2Service, object,
                                                       kUDisks2BlockInterface, "OpenForBackup");
    call << QVariantMap{};
    call.setInteractiveAuthorizationAllowed(true);
    if (!onEventLoopThread())
        return descriptorFrom(bus.call(call, QDBus::Block, kAuthorizationTimeoutMs));

    // Blocking here would freeze every window while polkit's dialog is open.
    QDBusPendingCallWatcher pending(bus.asyncCall(call, kAuthorizationTimeoutMs));
    if (wait_) wait_(pending);
    if (!pending.isFinished())
        return makeError(ErrorKind::Io, "UDisks2: the wait for authorization was cancelled");
    return descriptorFrom(pending.reply());
}

}  // namespace pellorin::desktop
