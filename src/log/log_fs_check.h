// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whether an attached medium still holds the file system a recovery log indexes. A log holds
// cluster numbers, not data: read against another card (the same size in the same reader, or
// the same card formatted again with another layout) it saves the wrong bytes.

#include "disk/sector_access.h"
#include "log/log_format.h"

namespace pellorin {

enum class LoggedFsCheck {
    Same,       // the boot sector at the logged place gives the logged layout
    Different,  // another file system, or none, lies there
    Unknown,    // a Deep Search log: its layout was rebuilt, a boot sector there proves nothing
};

LoggedFsCheck checkLoggedFileSystem(SectorReader& reader, const RecoveryLog& log);

}  // namespace pellorin
