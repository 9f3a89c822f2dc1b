#pragma once
// The rows of one folder of a result, as the result list shows them: the core's listing with
// the context the search needs (a Deep Search result reads each folder with its own file
// system's geometry, and its "Root" shows the root directory of every FAT file system found).

#include <memory>
#include <vector>

#include "disk/sector_access.h"
#include "results/result_list.h"

namespace pellorin {
class Session;
}

namespace pellorin::gui {

class FolderListing {
  public:
    explicit FolderListing(Session& session) : session_(session) {}
    // Subfolders, then files; empty when the source cannot be read.
    std::vector<ListRow> rows(TreeItemId folder);
    // Forgets the open source (a new result, another drive).
    void reset() { reader_.reset(); }

  private:
    Session& session_;
    std::unique_ptr<SectorReader> reader_;
};

}  // namespace pellorin::gui
