// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A second way to a raw device when the kernel refuses this user one: the desktop's disk
// service (UDisks2) hands out a read-only descriptor of a block device once polkit has asked the
// user. The core knows only this interface; the D-Bus side lives outside the core library, so
// the engines keep reading through an ordinary descriptor.

#include <string>

#include "support/result.h"

namespace pellorin {

class DeviceOpener {
  public:
    virtual ~DeviceOpener() = default;
    // A descriptor of the device at `path`, owned by the caller (close it), or an error saying
    // why the service would not give one. The caller checks that the descriptor is read-only
    // and is the device asked for before it reads.
    virtual Result<int> openReadOnly(const std::string& path) = 0;
};

}  // namespace pellorin
