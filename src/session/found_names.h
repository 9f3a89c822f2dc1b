// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The names a Deep Search rebuilds, as a second source for naming carved files after the
// medium's file system: on a card formatted since the photos were taken, the live file system
// names none of them, while their old directory entries still lie in the data area.

#include "carve/carve_search.h"
#include "disk/sector_access.h"
#include "fs/entry_names.h"
#include "support/job.h"

namespace pellorin {

// Runs a Deep Search over the request's range of its drive for each kind of file system the source
// holds now (a quick format keeps the kind) and adds every file it finds, by the sector its data
// starts at, with its folders, to `names`, where `names` has no entry for that sector yet: what
// the live file system says comes first. A stopped search adds what it found. Fits
// CarveRequest::moreNames.
void addDeepSearchNames(FirstClusterNames& names, SourceOpener& opener, const CarveRequest& request,
                        JobContext& job);

}  // namespace pellorin
