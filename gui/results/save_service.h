#pragma once
// The desktop program's door to the core's save: what the check marks chose, saved into a
// destination under a job (Stop, the decisions) with a watcher (file name, counts, Skip).

#include <string>
#include <vector>

#include "results/result_list.h"
#include "save/save_engine.h"
#include "support/job.h"
#include "support/result.h"

namespace pellorin {
class Session;
}

namespace pellorin::gui {

struct GuiSaveRequest {
    std::string destination;
    std::vector<TreeItemId> folders;  // saved with their subtrees
    std::vector<ListRow> files;       // each into the folder of its treeItem
    SaveWatcher* watcher = nullptr;
};

struct GuiSaveOutcome {
    SaveCounters counters;
    bool destinationFull = false;
    bool stopped = false;
};

// Checks the destination and saves; an error when the destination or the source cannot be used
// or nothing is selected.
Result<GuiSaveOutcome> saveChosen(Session& session, const GuiSaveRequest& request, JobContext& job);

}  // namespace pellorin::gui
