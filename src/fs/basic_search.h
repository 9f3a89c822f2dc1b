#pragma once
// The Basic Search: recovers the directory structure of one existing FAT16, FAT32 or NTFS
// partition into the session's result tree. The partition is session.selection (drive path,
// file-system text, sector range); the kind's own search runs behind it (fs/fs_kinds.h).

#include "fs/fs_kinds.h"
#include "support/job.h"
#include "support/result.h"

namespace pellorin {

class Session;

inline constexpr const char* kSearchingLostDirectories =
    "Searching Lost Directories. Please wait...";
inline constexpr const char* kStoringDirectoryInformation =
    "Storing Directory Information. Please wait...";
inline constexpr const char* kItMayTakeAWhile = "It may take a while, Please wait...";
inline constexpr const char* kUnableToCalculateParameters =
    "Unable to calculate partition parameters.\n\nPlease select the partition from the list of "
    "Logical Drive or click on \xE2\x80\x98Search more Partitions\xE2\x80\x99 in case of deleted "
    "or missing Drives.";

// Runs the Basic Search job. Empties the tree and the stores of a previous search, opens the
// drive path, dispatches on session.selection.fsKind and sets the read-limit bound of the
// sector access state. An error only when the source cannot be opened or the kind is unknown;
// "no parameters" and "nothing found" are outcomes.
Result<BasicSearchOutcome> runBasicSearch(Session& session, JobContext& job);

}  // namespace pellorin
