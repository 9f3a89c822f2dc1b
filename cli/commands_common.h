// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers shared by the subcommands: usage printing, the source argument, failure messages.

#include <optional>
#include <string>

#include "args.h"
#include "command.h"
#include "disk/sector_access.h"
#include "support/result.h"

namespace pellorin {
class Session;
}

namespace pellorin::cli {

// Prints the usage of `command` to stdout; returns kExitOk.
int printUsage(const std::string& command, CommandIo& io);
// The single SOURCE positional; throws UsageError when missing or when there are extras.
std::string requireSource(const ParsedArgs& args, const std::string& command);
// --sector-size: 512, 1024, 2048 or 4096; 0 when not given. Throws UsageError for others.
std::uint32_t sectorSizeOption(const ParsedArgs& args);
// Prints "pellorin: <message>" for a source that cannot be used; returns kExitFailure.
int failSource(CommandIo& io, const Error& error);

// What the command line says when no file-system parameters could be found on a volume.
inline constexpr const char* kNoParametersFound =
    "unable to calculate the partition parameters: the volume holds no usable boot sector, "
    "and no two directory clusters to rebuild it from. 'pellorin partitions SOURCE --search' "
    "looks for lost partitions; 'pellorin deep' and 'pellorin photo' search without them.";

// SOURCE opened for a look at its structures; nothing, with the reason said, when it cannot be
// read or is too small to hold a file system.
std::optional<SectorReader> openProbe(const std::string& source, const std::string& command,
                                      CommandIo& io);

// Before anything is read or written: refuses (kExitFailure, with the reason) a folder that
// lies on the device `source`, and advises about one beside the image `source`. kExitOk when
// the folder may be used.
int checkOutputFolder(const std::string& source, const std::string& folder,
                      const std::string& command, CommandIo& io);
// checkOutputFolder for --out and for the folder of --log, before a search starts.
int checkSearchOutputs(const ParsedArgs& args, const std::string& source,
                       const std::string& command, CommandIo& io);

// The source a search read, as its recovery log names it.
struct SearchedSource {
    std::string path;
    bool isVolume = false;  // a volume without a partition table (else a disk's partition)
    int partitionNumber = 0;
    std::string caption;
};

// Writes the log of a finished Basic or Deep Search to `logPath`, printing the saved text or
// the reason it was not written. Returns an exit code.
int writeSearchLog(const Session& session, const SearchedSource& source, const std::string& logPath,
                   const std::string& command, CommandIo& io);

}  // namespace pellorin::cli
