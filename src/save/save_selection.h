// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Listing and saving a finished result: the one walk over its folders and files and the one
// save of a selection, which the command line (basic, deep, load-log) and the desktop program
// call alike, and the save summary's texts.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "results/result_list.h"
#include "results/result_tree.h"
#include "save/save_engine.h"
#include "support/job.h"
#include "support/result.h"

namespace pellorin {

class SearchState;
class SectorReader;

// One folder of the walk.
struct ListingFolder {
    TreeItemId item = kNoTreeItem;
    std::string path;                     // as ResultTree::pathOf gives it ("Root/DCIM")
    const RecoveredNode* node = nullptr;  // null for "Root"
    EntryTimes times;                     // of the folder's own entry (see folderTimes)
};
using ListingVisitor = std::function<void(const ListingFolder&, const std::vector<ListRow>& files)>;

// Visits every folder of the result in pre-order with its files, one folder at a time (nothing
// of the whole listing is held). With `only`, just those items and their subtrees. A Deep
// Search result lists each folder with its own file system's geometry, and "Root" with the
// root directory of every FAT file system found. Fails only when the source cannot be opened.
Status walkResult(SearchState& session, const ListingVisitor& visit,
                  const std::vector<TreeItemId>& only = {});

// The rows of one folder as the result list shows them: its subfolders, then its files. In a
// Deep Search result "Root" shows the root directory of every FAT file system found (with
// `fileSystem`, only that one's folders and files); its rows carry their file system's key, so
// they are read and saved with that file system's geometry whichever one the session holds.
std::vector<ListRow> folderRows(SearchState& session, SectorReader& reader, TreeItemId folder,
                                std::optional<std::uint32_t> fileSystem = std::nullopt);

// One file system found by a Deep Search, as a top item of its own in the result view.
struct FileSystemRoot {
    std::uint32_t fsKey = 0;
    std::string text;  // "Root (FAT32, 1.87 GB at sector 8192)"
};
// The file systems of a Deep Search result that found more than one FAT file system; empty
// for any other result (one "Root" stands for the only file system).
std::vector<FileSystemRoot> fileSystemRoots(const SearchState& session);

// What to save: the items (with their subtrees) and file rows (each into the folder of its
// treeItem); nothing named saves the whole result. The tree's check marks are not read or
// changed: a front end may show them while the save runs on another thread.
struct SaveRequest {
    std::string destination;
    std::vector<TreeItemId> folders;
    std::vector<ListRow> files;
    // Partly checked items whose own files are saved whole, without their subfolders.
    std::vector<TreeItemId> ownFilesOf;
    OutputFiles* output = nullptr;   // unset: the local file system
    SaveWatcher* watcher = nullptr;  // file name, counts and Skip for a front end
    bool keepDates = true;           // saved files and folders get their entries' times
};

struct SaveSummary {
    std::string destination;
    SaveCounters counters;
    bool destinationFull = false;
    bool stopped = false;  // Stop (or Cancel in the collision question) ended the save early
    bool stoppedWhileCounting = false;  // Stop came before the save began: nothing was written
    // True when everything selected was saved whole, or left out by the user's own answer. A
    // save that wrote no file is never complete, even when it made folders: a result whose
    // root could not be read holds only empty folders.
    bool complete() const {
        const SaveCounters& c = counters;
        const bool wroteNothing = c.filesSaved == 0 && c.skipped == 0;
        return !destinationFull && !stopped && c.failed == 0 && c.notWhole == 0 && !c.mediumGone &&
               !wroteNothing;
    }
};

// Checks the destination (ChooseDestination) and saves the request in one save run; each
// folder and file of a Deep Search result is read with its own file system's geometry. Fails when
// the destination or the source cannot be used or nothing is selected (kNothingSelected).
Result<SaveSummary> saveSelection(SearchState& session, const SaveRequest& request,
                                  JobContext& job);

// The summary as shown after a save: the counts, then what could not be saved and why.
std::vector<std::string> saveSummaryLines(const SaveSummary& summary);
// The closing line: kSavedSuccessfully when complete, else why the save is not complete.
// `entriesFollow`: the summary lines are shown after it, not before.
std::string saveOutcomeLine(const SaveSummary& summary, bool entriesFollow = false);

}  // namespace pellorin
