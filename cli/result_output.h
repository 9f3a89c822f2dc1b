#pragma once
// Listing and saving a result tree from the command line: after a Basic Search or from a
// loaded recovery log.

#include <string>
#include <vector>

#include "cli_decisions.h"
#include "command.h"
#include "support/job.h"

namespace pellorin {
class Session;
class SectorReader;
}

namespace pellorin::cli {

// Every folder of the tree in pre-order with its files (name, type, size, date, time, deleted
// mark), as text or JSON.
void printResultListing(Session& session, SectorReader& reader, bool json, std::ostream& out);

// Saves the whole tree (or the folders and files at `only`, '/'-separated tree paths) into
// `dest` and prints the counts. Returns an exit code.
int saveResult(Session& session, SectorReader& reader, JobContext& job, JobReporter& reporter,
               const std::string& dest, const std::vector<std::string>& only, bool json,
               const std::string& command, CommandIo& io);

}  // namespace pellorin::cli
