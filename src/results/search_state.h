// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What one search shares with the engines that fill it: the current selection, the
// sector-access state, the working stores, the node list and the file-system parameters. The
// engines below the session layer see only this; the Session above them owns one and picks
// the platform's opener and error log.

#include <memory>
#include <optional>
#include <string>

#include "disk/bad_sector_map.h"
#include "disk/sector_access.h"
#include "results/ntfs_params.h"
#include "results/records.h"
#include "results/result_tree.h"
#include "results/working_store.h"
#include "support/error_log.h"
#include "support/fs_kind.h"
#include "support/job.h"
#include "support/search_mode.h"

namespace pellorin {

struct CurrentSelection {
    std::string drivePath;  // device node or image file
    int diskNumber = -1;
    std::optional<FsKind> fsKind;  // none for the carving searches
    SectorRange range;
    std::uint64_t totalSectors = 0;
};

class SearchState {
  public:
    // Neither pointer may be null.
    SearchState(std::shared_ptr<SourceOpener> opener, std::shared_ptr<ErrorLog> errorLog)
        : opener_(std::move(opener)), errorLog_(std::move(errorLog)) {}
    // The tree refers to this state's node list and stores.
    SearchState(const SearchState&) = delete;
    SearchState& operator=(const SearchState&) = delete;

    SearchMode mode() const { return access.activeMode; }
    void setMode(SearchMode m) { access.activeMode = m; }

    SourceOpener& opener() { return *opener_; }
    std::shared_ptr<SourceOpener> openerPtr() const { return opener_; }
    const ErrorLog& errorLog() const { return *errorLog_; }

    // A job context for this search's mode and error log.
    JobContext makeJob(JobReporter& reporter, Decisions& decisions,
                       std::stop_source stop = {}) const {
        return JobContext(reporter, decisions, std::move(stop), mode(), errorLog_.get());
    }

    // Opens the selected drive path for a job, with this search's bound check.
    Result<SectorReader> openSelected() {
        return SectorReader::open(*opener_, selection.drivePath, &access);
    }

    CurrentSelection selection;
    SectorAccessState access;
    // The unreadable sectors met by this search's jobs, the ddrescue areas of its source and
    // whether the medium went away.
    MediumState medium;
    WorkingStores stores;
    NodeList nodes;
    FsParams fsParams;
    // The NTFS parameter set beside fsParams when the partition is NTFS.
    NtfsParams ntfsParams;
    // The result tree over `nodes` and the self-cluster map of `stores`.
    ResultTree tree{nodes, stores.get(StoreId::SelfCluTreeItem)};

  protected:
    ~SearchState() = default;

  private:
    std::shared_ptr<SourceOpener> opener_;
    std::shared_ptr<ErrorLog> errorLog_;
};

}  // namespace pellorin
