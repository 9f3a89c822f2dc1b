#pragma once
// Raw devices without root: UDisks2 (org.freedesktop.UDisks2.Block.OpenForBackup) hands out a
// read-only descriptor of a block device once polkit has let the user have it (action
// org.freedesktop.udisks2.open-device, asked by the desktop's authentication agent).

#include <QDBusConnection>
#include <QString>

#include <functional>
#include <memory>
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

class UDisks2DeviceOpener : public DeviceOpener {
  public:
    // `bus` is called when a device is first refused, so a program that never needs the
    // service never connects: the system bus in real use, a private bus in tests.
    explicit UDisks2DeviceOpener(std::function<QDBusConnection()> bus);
    static std::shared_ptr<UDisks2DeviceOpener> onSystemBus();

    Result<int> openReadOnly(const std::string& path) override;

  private:
    std::function<QDBusConnection()> bus_;
    std::optional<QDBusConnection> connection_;
};

}  // namespace pellorin::desktop
