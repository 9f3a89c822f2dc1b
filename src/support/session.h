#pragma once
// Everything a search shares between the front end and its jobs: the current selection, the
// sector-access state, the working stores, the node list and the file-system parameters. One
// Session per search window (or per CLI run); there is no process-wide mutable state.

#include <memory>
#include <optional>
#include <string>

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
    std::string drivePath;      // device node or image file
    int diskNumber = -1;
    std::optional<FsKind> fsKind;  // none for the carving searches
    SectorRange range;
    std::uint64_t totalSectors = 0;
};

class Session {
public:
    // `opener` defaults to the platform's read-only file and device opener; `errorLog` to the
    // user's state folder.
    explicit Session(std::shared_ptr<SourceOpener> opener = nullptr,
                     std::shared_ptr<ErrorLog> errorLog = nullptr);
    // The tree refers to this session's node list and stores.
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    SearchMode mode() const { return access.activeMode; }
    void setMode(SearchMode m) { access.activeMode = m; }

    SourceOpener& opener() { return *opener_; }
    std::shared_ptr<SourceOpener> openerPtr() const { return opener_; }
    const ErrorLog& errorLog() const { return *errorLog_; }

    // A job context for this session's mode and error log.
    JobContext makeJob(JobReporter& reporter, Decisions& decisions,
                       std::stop_source stop = {}) const {
        return JobContext(reporter, decisions, std::move(stop), mode(), errorLog_.get());
    }

    // Opens the selected drive path for a job, with this session's bound check.
    Result<SectorReader> openSelected() { return SectorReader::open(*opener_, selection.drivePath, &access); }

    CurrentSelection selection;
    SectorAccessState access;
    WorkingStores stores;
    NodeList nodes;
    FsParams fsParams;
    // The NTFS parameter set beside fsParams when the partition is NTFS.
    NtfsParams ntfsParams;
    // The result tree over `nodes` and the self-cluster map of `stores`.
    ResultTree tree{nodes, stores.get(StoreId::SelfCluTreeItem)};

private:
    std::shared_ptr<SourceOpener> opener_;
    std::shared_ptr<ErrorLog> errorLog_;
};

}  // namespace pellorin
