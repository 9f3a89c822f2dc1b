// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Raw devices without root: UDisks2 (org.freedesktop.UDisks2.Block.OpenForBackup) hands out a
// read-only descriptor of a block device once polkit has let the user have it (action
// org.freedesktop.udisks2.open-device, asked by the desktop's authentication agent).

#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/device_opener.h"

namespace pellorin::desktop {

inline constexpr const char* kUDisks2Service = "org.freedesktop.UDisks2";
inline constexpr const char* kUDisks2BlockInterface = "org.freedesktop.UDisks2.Block";

// The UDisks2 object of the block device at `devicePath` (links such as /dev/disk/by-id/...
// followed): /org/freedesktop/UDisks2/block_devices/<kernel name>, every byte of the name other
// than a letter or digit written as _ and two hex digits ("dm-0" is "dm_2d0").
QString udisks2BlockObjectPath(const std::string& devicePath);

// How the thread of the application's event loop waits for polkit's answer, which may take as
// long as the user leaves the password dialog open: returns once `pending` has finished, or
// earlier when the user gave up (the call is then dropped; a descriptor handed out later is
// closed unread). Other threads (the scans' workers) simply block until the answer.
using AuthorizationWait = std::function<void(QDBusPendingCallWatcher& pending)>;

// The plain wait: the event loop keeps running (timers, painting, window-system events) but
// user input waits until the answer is in, so nothing is started twice meanwhile.
void waitInEventLoop(QDBusPendingCallWatcher& pending);

class UDisks2DeviceOpener : public DeviceOpener {
  public:
    // `bus` is called when a device is first refused, so a program that never needs the
    // service never connects: the system bus in real use, a private bus in tests.
    explicit UDisks2DeviceOpener(std::function<QDBusConnection()> bus);
    static std::shared_ptr<UDisks2DeviceOpener> onSystemBus();

    // A desktop program shows its own waiting dialog; the default is waitInEventLoop.
    void setAuthorizationWait(AuthorizationWait wait) { wait_ = std::move(wait); }

    // Callable from any thread.
    Result<int> openReadOnly(const std::string& path) override;

  private:
    QDBusConnection connection();

    std::function<QDBusConnection()> bus_;
    AuthorizationWait wait_ = waitInEventLoop;
    std::mutex mutex_;  // the listing and the scans may ask at the same time
    std::optional<QDBusConnection> connection_;
};

}  // namespace pellorin::desktop
