// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a command-line run needs to ask UDisks2 for devices: the opener, only in a desktop
// session, where an authentication agent can ask the user. Elsewhere (a console, ssh, a
// service) nothing is made and a refused device is explained as before (root or the 'disk'
// group).

#include <memory>

#include "platform/device_opener.h"

namespace pellorin::desktop {

// Whether a desktop session runs for this process: a session bus address, or a graphical
// session (XDG_SESSION_TYPE x11 or wayland, WAYLAND_DISPLAY, DISPLAY).
bool inDesktopSession();

// The UDisks2 opener in a desktop session, else null.
std::shared_ptr<DeviceOpener> desktopDeviceOpener();

}  // namespace pellorin::desktop
