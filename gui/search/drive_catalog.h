#pragma once
// The drive listing of a search dialog: the drive discovery engine's inventory, gathered by a
// DriveLister on a worker thread. The dialogs never probe devices themselves, and tests hand
// in fakes. The tree, its labels and the details panels are the core's (disk/drive_tree.h).

#include <memory>
#include <string>
#include <vector>

#include "disk/drive_tree.h"
#include "support/job.h"
#include "support/search_mode.h"

namespace pellorin::gui {

using DetailLines = pellorin::DetailLines;

class DriveLister {
  public:
    virtual ~DriveLister() = default;
    // Lists the drives; volumes only when `withLogical` (volumes of images always). `images`
    // are the image files the user added, listed as disks with their partitions. Runs on a
    // worker thread under `job`.
    virtual DriveInventory list(bool withLogical, const std::vector<std::string>& images,
                                SearchMode mode, JobContext& job) = 0;
};

// The lister of this build: removable disks, their partitions and volumes from the system,
// and the images. After a Basic Search listing, disks without any partition are searched for
// lost ones by themselves.
std::shared_ptr<DriveLister> makeDefaultDriveLister();

}  // namespace pellorin::gui
