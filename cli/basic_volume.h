// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The volume a Basic Search reads (basic, cat): the one at --offset SECTOR, partition
// --partition N, or the first recognised one of the source.

#include <optional>
#include <string>

#include "args.h"
#include "command.h"
#include "fs/volume_locator.h"

namespace pellorin {
class Session;
}

namespace pellorin::cli {

// "partition 1: start 2048, 260096 sectors, FAT32", "volume at sector 63: 8001 sectors, NTFS".
std::string describeVolume(const LocatedVolume& v);

// The volume chosen by the options of `args` on `probe`; prints the reason (with what the
// source holds) and gives nothing when there is no such volume or it cannot be read.
std::optional<LocatedVolume> chooseBasicVolume(const ParsedArgs& args, SectorReader& probe,
                                               const std::string& source,
                                               const std::string& command, CommandIo& io);

// Points `session` at `volume` of `source` for a Basic Search.
void selectBasicVolume(Session& session, const std::string& source, const LocatedVolume& volume,
                       std::uint64_t totalSectors);

}  // namespace pellorin::cli
