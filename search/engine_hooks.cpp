#include "search/engine_hooks.h"

#include "disk/partition_search.h"
#include "platform/file_source.h"

namespace pellorin::gui {

const ScanEngine& EngineHooks::scanFor(SearchMode mode) const {
    static const ScanEngine kNone;
    switch (mode) {
        case SearchMode::Basic: return basic;
        case SearchMode::Deep: return deep;
        case SearchMode::Photo: return photo;
        case SearchMode::Video: return video;
        case SearchMode::Raw: return raw;
        case SearchMode::None: break;
    }
    return kNone;
}

EngineHooks defaultEngineHooks() {
    EngineHooks hooks;
    // The scan engines join here as they become part of the build.
    hooks.partitionSearch = [](const CatalogDisk& disk, int searchMode, JobContext& job,
                               const std::function<void(CatalogPartition)>& found) {
        DiskEntry entry = disk.entry;
        PartitionSearchOptions options;
        options.mode = searchMode == static_cast<int>(PartitionSearchMode::Advanced)
                           ? PartitionSearchMode::Advanced
                           : PartitionSearchMode::Standard;
        options.onAdded = [&](const PartitionEntry& p) { found(toCatalog(p)); };
        FileSourceOpener opener;
        searchMorePartitions(job, opener, entry, options);
    };
    return hooks;
}

}  // namespace pellorin::gui
