#pragma once
// How the command line names the medium in a recovery log, and finds it again when loading.
// A volume (an image or a partition device without a table) is saved in the logical form
// under its absolute path; anything else in the physical form under the disk's description
// (vendor, model and serial from sysfs for a device, the absolute path for an image).

#include <string>
#include <vector>

#include "command.h"
#include "log/log_session.h"

namespace pellorin {
class Session;
}

namespace pellorin::cli {

// What the log records of `sourcePath`: `isVolume` when the search read a volume without a
// partition table, else the partition `partitionNumber` of a disk.
LogSourceInfo logSourceFor(const std::string& sourcePath, bool isVolume, int partitionNumber,
                           const std::string& caption);

// Writes the log of a finished Basic or Deep Search to `logPath`, printing the saved text or
// the reason it was not written. Returns an exit code.
int writeSearchLog(const Session& session, const LogSourceInfo& source, const std::string& logPath,
                   const std::string& command, CommandIo& io);

// Adds `path`, if it exists, to the media a log may be loaded against, as a volume and as a
// disk.
void addAttachedMedia(const std::string& path, LogLoadOptions& options);
// Adds the removable disks and volumes attached now.
void addDiscoveredMedia(LogLoadOptions& options);
// Sets `path` as the medium the user named (--source).
void setUserNamedMedium(const std::string& path, bool asVolume, LogLoadOptions& options);

}  // namespace pellorin::cli
