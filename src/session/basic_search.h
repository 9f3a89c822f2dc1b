// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Basic Search: recovers the directory structure of one existing FAT16, FAT32 or NTFS
// partition into the session's result tree. The partition is session.selection (drive path,
// file-system text, sector range); the kind's own search runs behind it (fs/fs_kinds.h).

#include "fs/fs_kinds.h"
#include "support/job.h"
#include "support/result.h"

namespace pellorin {

class Session;

// Runs the Basic Search job. Empties the tree and the stores of a previous search, opens the
// drive path, dispatches on session.selection.fsKind and sets the read-limit bound of the
// sector access state. An error only when the source cannot be opened or the kind is unknown;
// "no parameters" and "nothing found" are outcomes.
Result<BasicSearchOutcome> runBasicSearch(Session& session, JobContext& job);

}  // namespace pellorin
