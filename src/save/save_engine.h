// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The save engine: copies the checked folders and files of a result tree out of the source
// into a destination folder, recreating the folders, asking the save decisions about names
// that exist and paths that are too long. Reads through the kind's file layout (fs/fs_kinds.h)
// and never writes to the source.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "io/output_files.h"
#include "results/result_list.h"
#include "results/result_tree.h"
#include "save/save_decisions.h"
#include "support/job.h"
#include "support/result.h"

namespace pellorin {

class SearchState;
class SectorReader;

// What to save: the checked tree items (fully checked items save their subtree; partly checked
// items are walked for their checked descendants) and checked file rows, each saved into the
// folder of the item it was listed from (its treeItem; else `listFolder`).
struct SaveSelection {
    std::vector<TreeItemId> folders;  // fully checked items, top-most only
    TreeItemId listFolder = kNoTreeItem;
    std::vector<ListRow> files;  // checked file rows of listFolder
    bool empty() const { return folders.empty() && files.empty(); }
};
// The selection from the tree's check marks (plus the given checked list rows).
SaveSelection selectionFromChecks(const ResultTree& tree, TreeItemId listFolder = kNoTreeItem,
                                  std::vector<ListRow> checkedFiles = {});

struct SaveCounters {
    std::uint64_t selectedFiles = 0;
    std::uint64_t selectedFolders = 0;
    std::uint64_t totalBytes = 0;
    std::uint64_t filesSaved = 0;
    std::uint64_t foldersMade = 0;
    std::uint64_t invalid = 0;  // entries not saved (skipped, failed, ignored)
    std::uint64_t failed = 0;   // of them: could not be created, read or written
    std::uint64_t skipped = 0;  // of them: left out by an answer (Skip, Ignore)
    std::uint64_t bytesWritten = 0;
    std::uint64_t currentFileBytes = 0;
    std::uint64_t currentFileSize = 0;
    std::string currentFile;
    // Saved files that hold sectors written as zeros because they could not be read.
    std::vector<std::string> damagedFiles;
    // Saved files shorter than their entries say (clusters past the end of the medium, a size
    // larger than the clusters the entry owns): how many, and the first kMaxReasons as
    // "PATH: saved N of M bytes".
    std::uint64_t notWhole = 0;
    std::vector<std::string> notWholeFiles;
    bool mediumGone = false;  // the source stopped answering during the save
    // Why entries could not be saved, one line each ("PATH: reason"), the first kMaxReasons.
    std::vector<std::string> failures;
    static constexpr std::size_t kMaxReasons = 20;
    // Adds `other`'s totals (a save of several file systems runs once per file system).
    void add(const SaveCounters& other);
};

// Watches a save from the front end: told on the save's thread when a file begins and ends
// (the counters then say which file and how far the save is), asked for Skip between reads.
class SaveWatcher {
  public:
    virtual ~SaveWatcher() = default;
    virtual void fileStarted(const SaveCounters& counters) { (void)counters; }
    virtual void fileEnded(const SaveCounters& counters) { (void)counters; }
    // True once per Skip request: the current file is abandoned.
    virtual bool takeSkip() { return false; }
    // The count before a save: told after each folder counted, and once when it is done (not
    // when Stop ended it). Nothing is written before the count is done.
    virtual void counting(const SaveCounters& counters) { (void)counters; }
    virtual void counted(const SaveCounters& counters) { (void)counters; }
};

struct SaveOptions {
    SaveWatcher* watcher = nullptr;
    std::string destination;  // checked with ChooseDestination by the caller
    int saveKind = 1;
    // The file system of a node or row by its fsKey (see ListContext); unset: the session's.
    std::function<const FsParams*(std::uint32_t fsKey)> paramsForKey = {};
    // Bytes read from the source per request; the result does not depend on it.
    std::size_t readBlockBytes = 4 << 20;
    // Where files are written; unset: the local file system below `destination`.
    OutputFiles* output = nullptr;
    // Saved files and folders get the times of their entries; false: the times of the save.
    bool keepDates = true;
};

// One save job. The front end may call requestSkip() / requestStop() from another thread.
class SaveJob {
  public:
    SaveJob(SearchState& session, JobContext& job, SaveOptions options);

    // The size pass: counts the selected files and folders and sums their sizes.
    SaveCounters count(const SaveSelection& selection);
    // The count, then the save pass. Returns the counters; an error only when the source
    // cannot be opened. A full destination ends the save with kDestinationFull reported
    // through the job; a Stop during the count ends it before anything is made or written.
    Result<SaveCounters> run(const SaveSelection& selection);
    // Stop came while counting: nothing was written.
    bool stoppedWhileCounting() const { return stoppedWhileCounting_; }

    void requestSkip() { skip_.store(true); }
    void requestStop() { job_.requestStop(); }
    bool destinationFull() const { return destinationFull_; }
    const SaveCounters& counters() const { return counters_; }
    SaveDecisionState& decisionState() { return state_; }

  private:
    friend class SaveRun;
    SearchState& session_;
    JobContext& job_;
    SaveOptions options_;
    SaveDecisionState state_;
    SaveCounters counters_;
    std::atomic<bool> skip_{false};
    bool destinationFull_ = false;
    bool stoppedWhileCounting_ = false;
    std::unique_ptr<OutputFiles> ownOutput_;
};

}  // namespace pellorin
