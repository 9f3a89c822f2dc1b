#include "search/drive_catalog.h"

#include "disk/drive_discovery.h"
#include "disk/partition_search.h"
#include "platform/file_source.h"
#include "io/system_view.h"

namespace pellorin::gui {

namespace {

class DiscoveryLister : public DriveLister {
  public:
    DriveInventory list(bool withLogical, const std::vector<std::string>& images, SearchMode mode,
                        JobContext& job) override {
        auto system = makeLinuxSystemView();
        FileSourceOpener opener;
        DiscoveryOptions options;
        options.mode = mode;
        options.imagePaths = images;
        options.listVolumes = true;  // image volumes are shown whether or not the box is ticked
        DriveInventory inventory = discoverDrives(*system, opener, job, options);
        if (mode == SearchMode::Basic && !inventory.disksWithoutPartitions.empty())
            searchDisksWithoutPartitions(job, opener, inventory);
        if (!withLogical)
            std::erase_if(inventory.volumes, [](const VolumeEntry& v) { return !v.isImage; });
        return inventory;
    }
};

}  // namespace

std::shared_ptr<DriveLister> makeDefaultDriveLister() {
    return std::make_shared<DiscoveryLister>();
}

}  // namespace pellorin::gui
