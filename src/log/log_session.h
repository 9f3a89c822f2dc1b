// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Saving a session's Basic or Deep Search result as a recovery log and loading one back into a
// fresh session: the tree rebuilt through the result model, the stores and parameters restored,
// the medium found among those attached (asking through the decisions when it moved).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "log/log_format.h"
#include "log/log_medium.h"
#include "results/ntfs_params.h"
#include "results/records.h"
#include "support/decisions.h"
#include "support/job.h"
#include "support/result.h"

namespace pellorin {

class SearchState;

// What a log records about where the result came from, beyond the session's own state.
struct LogSourceInfo {
    std::string sourceKind = "Physical";  // "Logical", "Recognised", or any text for a disk
    std::string caption;                  // the target's label in the drive tree
    bool wholeDiskPicked = false;         // the user picked a whole disk, not a volume
    std::string volumeName;               // logical form: the volume's name
    // Logical form: the volume's size in sectors, its identity's number; 0 takes the target's
    // sector count (the same when the whole volume was searched).
    std::uint64_t volumeSectors = 0;
    std::string diskIdentity;  // physical form: "description|number"
    std::uint16_t diskNumber = 0;
    std::uint32_t partitionNumber = 0;  // 0 when not set
};

// The disk identity text: the disk's model and serial number, "|", its number.
std::string diskIdentityText(const std::string& model, const std::string& serial, int number);

// The log of the session's result. The session's mode (Basic or Deep) and selection say what
// was scanned; `ntfsDeepSorted` whether store 1119 has been sorted by its "type" column.
RecoveryLog recoveryLogFromSession(const SearchState& session, const LogSourceInfo& source,
                                   bool ntfsDeepSorted = false);

// The refusal text for a save-log request, or empty when the save may go ahead.
std::string saveLogRefusal(bool hasResult, bool scanRunning);

// Writes the log of the session's result to `path`; nothing is left at `path` on failure.
Status saveRecoveryLog(const SearchState& session, const LogSourceInfo& source,
                       const std::string& path, bool ntfsDeepSorted = false);

// How a load ended; `message` holds the text to show.
enum class LogLoadOutcome {
    Loaded,        // the result is in the session, as after a finished scan
    Unreadable,    // the file cannot be opened
    Invalid,       // wrong marker, a mode other than 1 or 2, or a damaged or cut-off file
    SwitchMode,    // saved in the other mode and the user agreed to switch: reopen in `mode`
    Declined,      // the user answered No (mode switch, moved medium)
    MediumAbsent,  // the medium named in the log is not attached
    // A medium of the logged name or size is attached, but it holds another file system: the
    // log's clusters would read the wrong bytes there.
    MediumDifferent,
};

struct LogLoadResult {
    LogLoadOutcome outcome = LogLoadOutcome::Invalid;
    std::string message;
    std::uint32_t mode = 0;  // the log's search mode
    bool mediumMoved = false;
    std::string devicePath;  // where the medium is read now
    RecoveryLog log;         // what was read (complete only when Loaded)
};

struct LogLoadOptions {
    // The search the log is loaded into; a log of the other mode asks to switch. 0 accepts
    // either mode (the command line loads both).
    std::uint32_t expectedMode = 0;
    std::vector<AttachedMedium> volumes;  // attached volumes, identity "name|sectors"
    std::vector<AttachedMedium> disks;    // attached disks, identity "description|number"
    // A medium the user named as the saved one. It is read instead of the lists above: at
    // once when it is the logged medium (isLoggedMedium), after the moved-medium question
    // when it is not, and only when it holds the whole scanned area.
    std::optional<NamedMedium> userNamed;
};

// Reads the log at `path` and, when its medium is attached, replaces the session's result with
// it. Questions (mode switch, moved medium) go to `job`'s decisions; progress counts tree items
// against the saved node count.
LogLoadResult loadRecoveryLog(const std::string& path, SearchState& session,
                              const LogLoadOptions& options, JobContext& job);

// The file-system parameters a log records, as the session takes them back.
FsParams loggedFsParams(const RecoveryLog& log);
NtfsParams loggedNtfsParams(const RecoveryLog& log);

// Loads an already read log into the session (no medium check): clears the tree, the node
// list and the stores, rebuilds them and sets the parameters, the selection and the bound.
void restoreSession(const RecoveryLog& log, const std::string& devicePath, SearchState& session,
                    JobContext* job = nullptr);

}  // namespace pellorin
