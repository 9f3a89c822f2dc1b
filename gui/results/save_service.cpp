/*
 * Turns a request from the desktop program into one run of the core's save under the caller's job.
 * It checks the destination, builds a SaveSelection from the requested folders and from the file
 * rows that are not folders, and in Deep mode adds a parameter resolver for each key. It then runs
 * SaveJob. The outcome keeps the counters and tells a full destination apart from a Stop.
 */
#include "results/save_service.h"

#include "deep/deep_fat_tree.h"
#include "save/save_decisions.h"
#include "session/session.h"

namespace pellorin::gui {

Result<GuiSaveOutcome> saveChosen(Session& session, const GuiSaveRequest& request,
                                  JobContext& job) {
    if (Status st = ChooseDestination(request.destination); !st) return st.error();
    // Exactly what was asked for: the tree's marks are the GUI thread's and are not touched.
    SaveSelection selection;
    selection.folders = request.folders;
    for (const ListRow& row : request.files)
        if (!row.isFolder) selection.files.push_back(row);
    if (selection.empty()) return makeError(ErrorKind::InvalidArgument, kNothingSelected);
    SaveOptions options;
    options.destination = request.destination;
    options.watcher = request.watcher;
    if (session.mode() == SearchMode::Deep) options.paramsForKey = deepParamsResolver(session);
    SaveJob save(session, job, options);
    auto counted = save.run(selection);
    if (!counted) return counted.error();
    GuiSaveOutcome outcome;
    outcome.counters = *counted;
    outcome.destinationFull = save.destinationFull();
    // A destination that filled up is reported as full, never as stopped, even when the job's stop
    // flag is also set.
    outcome.stopped = job.stopRequested() && !outcome.destinationFull;
    return outcome;
}

}  // namespace pellorin::gui
