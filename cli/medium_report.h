// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the commands say about their medium: the ddrescue mapfile they honour (--map FILE, or
// IMAGE.map beside an image), the unreadable sectors met, the files that hold zero-filled
// sectors, and a medium that went away. Always on stderr, so --json output stays clean.

#include <string>
#include <vector>

#include "args.h"
#include "command.h"
#include "disk/bad_sector_map.h"

namespace pellorin::cli {

// Takes the areas of the ddrescue map of `source` (of `sizeBytes`) into medium.knownUnreadable.
// kExitOk, or kExitFailure with a message when the map given or found cannot be used.
int loadMediumMap(const ParsedArgs& args, const std::string& source, std::uint64_t sizeBytes,
                  MediumState& medium, const std::string& command, CommandIo& io);

// The unreadable ranges (the first few) and every damaged file, when there are any.
void printMediumSummary(const MediumState& medium, const std::vector<std::string>& damagedFiles,
                        CommandIo& io);

// Says that the search of `source` was cut short at `goneAt`, where its medium stopped
// answering, and that what was found up to there is shown; kExitFailure.
int reportMediumGone(const std::string& command, const std::string& source, std::uint64_t goneAt,
                     CommandIo& io);

// The same for a save whose source stopped answering: what was saved is kept; kExitFailure.
int reportSaveMediumGone(const std::string& command, const std::string& source, CommandIo& io);

extern const char* const kMapOptionHelp;

}  // namespace pellorin::cli
