// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The decisions of a save: checking the destination folder, resolving a name that already
// exists, and placing a file whose path is too long. The answers of one save job (the
// collision answer, the long-path flags) live in SaveDecisionState, which the job owns.

#include <functional>
#include <string>
#include <unordered_map>

#include "support/decisions.h"
#include "support/result.h"

namespace pellorin {

inline constexpr const char* kInvalidDestination =
    "Invalid destination path. Please provide a valid location path to save the recovered data.";
inline constexpr const char* kDestinationFull =
    "Unable to continue saving recovered data.\n\nEither Destination Drive is inaccessible or "
    "there is no free space available in drive to save recovered data.";
inline constexpr const char* kNothingSelected =
    "No item has been selected. Please select the item you want to save from left panel.";
inline constexpr const char* kSavedSuccessfully = "Recovered data has been saved successfully.";
// A save that did not bring back everything selected says so instead.
inline constexpr const char* kSaveIncomplete =
    "Some of the selected data could not be saved; the entries above say which and why.";
// The same where the entries follow the line (the desktop program's closing message).
inline constexpr const char* kSaveIncompleteBelow =
    "Some of the selected data could not be saved; the entries below say which and why.";
inline constexpr const char* kNothingWritten =
    "Nothing could be saved: no file of the selection could be read from the source.";
inline constexpr const char* kNoFileSelected =
    "Nothing was saved: the selection holds no file (only empty folders).";
inline constexpr const char* kSaveStopped =
    "Saving was stopped before all the selected data was saved.";

// The collision answers of a save: the last answer of the "Replace" question.
enum class CollisionAnswerCode : int {
    Overwrite = 0,
    Skip = 1,
    OverwriteAll = 2,
    SkipAll = 3,  // also "Cancel"
    Rename = 4,
    RenameAll = 5,
};

struct SaveDecisionState {
    std::string destination;
    int collisionAnswer = 0;
    bool collisionAnswered = false;  // no answer yet at the start of a save
    bool longPathApplyAll = false;
    bool longPathIgnoreAll = false;
    std::string longPathBase;  // ends with '/'
    // Whether a name is taken in the destination (a link counts; it is not followed). Unset:
    // lstat on the path.
    std::function<bool(const std::string& path)> exists = {};
    // The rename rule's next suffix to try per folder and name: every lower suffix is known to
    // be taken, so thousands of same-named files do not test every suffix again.
    std::unordered_map<std::string, unsigned long long> nextSuffix;
    // Clears everything but the destination and `exists`: the start of every save job.
    void resetForNewJob();
};

// Checks a destination folder: creates it when missing, then creates and removes the probe
// folder "ddsave" inside it (an existing probe folder is removed). Fails with
// kInvalidDestination and the system's reason.
Status ChooseDestination(const std::string& folder);

// The rename rule: folder + base + "_dd_" + n + "." + extension for n = 0, 1, ... (no "." in
// the name: name + "_dd_" + n), the first that does not exist. With `state`, its `exists` test
// is used and the search starts at the suffix remembered for this path.
std::string renamedPath(const std::string& path, SaveDecisionState* state = nullptr);

// What to do with a file about to be created at `path`: the path to write (the same to
// overwrite, another to rename) or empty (not saved). Asks `decisions` unless a "for all"
// answer stands; "Cancel" sets `stopRequested`.
std::string ResolveCollision(const std::string& path, SaveDecisionState& state,
                             Decisions& decisions, bool& stopRequested);

// Outcome of a too-long or unplaceable path.
struct LongPathOutcome {
    bool ignore = true;        // the item is not saved
    std::string placedFolder;  // otherwise: the folder to write it in (created by the caller)
};
// `folder` is the destination folder that could not hold the item. Asks `decisions` unless
// the apply-all flag stands; the base folder becomes long-path base + the folder's last name.
LongPathOutcome DecideLongPath(const std::string& folder, SaveDecisionState& state,
                               Decisions& decisions);

// True when an error from creating a file or folder is the long-path case (ENAMETOOLONG, or
// ENOENT for a missing folder).
bool isLongPathError(int err);

}  // namespace pellorin
