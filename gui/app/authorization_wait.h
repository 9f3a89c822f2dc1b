// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The desktop program's wait for polkit's answer when a drive is asked of UDisks2: the windows
// keep painting, and when the answer is slow (a password dialog stands open) a small dialog
// says what is awaited and lets the user give up.

#ifdef PELLORIN_WITH_UDISKS2
#include "udisks2/udisks2_device_opener.h"

namespace pellorin::gui {

void waitForAuthorization(desktop::PendingAuthorization& pending);

}  // namespace pellorin::gui
#endif
