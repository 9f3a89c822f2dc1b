// SPDX-License-Identifier: GPL-3.0-or-later
#include "udisks2/desktop_session.h"

#include <cstdlib>
#include <string_view>

#include "udisks2/udisks2_device_opener.h"

namespace pellorin::desktop {

namespace {

// True only when the variable exists and is non-empty, so a variable exported as an empty string
// counts as unset.
bool set(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0';
}

}  // namespace

bool inDesktopSession() {
    // Any one of these three variables is enough; XDG_SESSION_TYPE is read only when none is set,
    // and other values such as "tty" give false.
    if (set("DBUS_SESSION_BUS_ADDRESS") || set("WAYLAND_DISPLAY") || set("DISPLAY")) return true;
    const char* type = std::getenv("XDG_SESSION_TYPE");
    return type != nullptr &&
           (std::string_view(type) == "x11" || std::string_view(type) == "wayland");
}

std::shared_ptr<DeviceOpener> desktopDeviceOpener() {
    // Outside a desktop session no opener is made, so no bus connection is ever tried.
    if (!inDesktopSession()) return nullptr;
    return UDisks2DeviceOpener::onSystemBus();
}

}  // namespace pellorin::desktop
