// SPDX-License-Identifier: GPL-3.0-or-later
// Stands in for UDisks2 on a private bus: one block object hands out a descriptor of an image
// file from OpenForBackup, another refuses as polkit would.
// Usage: fake_udisks2 BUS-ADDRESS IMAGE OBJECT-NAME [--writable] [--delay=MS]
// --delay answers the image's OpenForBackup only after MS milliseconds, as when polkit's
// password dialog stands open.
// Prints "ready" once the service name is owned.

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QTimer>
#include <QVariantMap>

#include <cstdio>

class FakeBlock : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.UDisks2.Block")
  public:
    // The image is opened now, while the test still may: as the real service, the fake keeps
    // rights the client has not.
    FakeBlock(const QString& image, bool writable, bool refuse, int delayMs = 0)
        : fd_(::open(image.toLocal8Bit().constData(), writable ? O_RDWR : O_RDONLY)),
          refuse_(refuse),
          delayMs_(delayMs) {}
    ~FakeBlock() override {
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }

  public slots:
    QDBusUnixFileDescriptor OpenForBackup(const QVariantMap& /*options*/) {
        if (refuse_) {
            sendErrorReply("org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain",
                           "Not authorized to perform operation");
            return {};
        }
        if (delayMs_ > 0) {
            setDelayedReply(true);
            QTimer::singleShot(delayMs_, this, [this, call = message(), bus = connection()] {
                bus.send(call.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(fd_))));
            });
            return {};
        }
        return QDBusUnixFileDescriptor(fd_);  // passes a copy
    }

  private:
    int fd_;
    bool refuse_;
    int delayMs_;
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) return 2;
    QDBusConnection bus = QDBusConnection::connectToBus(args[1], "fake-udisks2");
    if (!bus.isConnected()) return 1;
    const bool writable = args.mid(4).contains("--writable");
    int delayMs = 0;
    for (const QString& a : args.mid(4))
        if (a.startsWith("--delay=")) delayMs = a.mid(8).toInt();
    FakeBlock device(args[2], writable, false, delayMs);
    FakeBlock refusing(args[2], false, true);
    const QString base = "/org/freedesktop/UDisks2/block_devices/";
    if (!device.ok()) return 1;
    if (!bus.registerObject(base + args[3], &device, QDBusConnection::ExportAllSlots) ||
        !bus.registerObject(base + "refused", &refusing, QDBusConnection::ExportAllSlots) ||
        !bus.registerService("org.freedesktop.UDisks2"))
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

#include "fake_udisks2.moc"
