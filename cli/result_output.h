// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Listing and saving a result from the command line (after a Basic or Deep Search, or from a
// loaded recovery log): the core's listing walk and save, printed as text or JSON.

#include <optional>
#include <string>
#include <vector>

#include "args.h"
#include "cli_decisions.h"
#include "command.h"
#include "json.h"
#include "save/save_selection.h"
#include "support/job.h"

namespace pellorin {
class Session;
}

namespace pellorin::cli {

// A tree path below "Root", '/'-separated ("DCIM/100CAMRA"); "" for "Root" itself.
std::string belowRoot(const std::string& treePath);

// Every folder of the tree (within `only`) in pre-order with its files, as the "listing" of a
// JSON document: {"fileSystem", "folders": [{"path", "deleted", "firstCluster", "files"}]}.
Status resultListingJson(Session& session, Json& listing, const std::vector<TreeItemId>& only = {});

// Every folder of the tree in pre-order with its files (name, type, size, date, time, deleted
// mark), printed as text, or with `doc` added to it as "listing". Names are printed with
// control characters escaped. False (reason printed) when the source cannot be read.
// `longForm` adds each entry's number (first cluster or MFT record) and its modification,
// access and creation times to the text.
bool printResultListing(Session& session, Json* doc, CommandIo& io, const std::string& command,
                        bool longForm = false);

// The text listing's columns that --long adds: number, modified, accessed, created.
std::string longColumns(std::uint64_t number, const EntryTimes& times);

// Writes the result (or the subtrees at `only`) as a body file to `target` ("-": stdout).
// Returns an exit code, the reason printed.
int writeBodyFile(Session& session, const std::string& target, const std::vector<TreeItemId>& only,
                  CommandIo& io, const std::string& command);

// What the listing options ask for: the listing (-l, or neither a body file nor a save), and
// a body file on standard output, which takes the listing's place. Throws UsageError when
// both ask for standard output.
struct ListingChoice {
    bool listing = false;
    bool longForm = false;
    std::optional<std::string> body;
};
ListingChoice listingChoice(const ParsedArgs& args);

// Saves the whole tree (or the folders and files at `only`, '/'-separated tree paths) into
// `dest` and prints the counts (or adds them to `doc` as "save"). Returns an exit code.
// `keepDates` false: the saved files keep the time of the save (--no-dates).
int saveResult(Session& session, JobContext& job, JobReporter& reporter, const std::string& dest,
               const std::vector<std::string>& only, Json* doc, const std::string& command,
               CommandIo& io, bool keepDates = true);

// Runs `request` with Ctrl+C as Stop and prints the summary (text, or "save" and "medium" of
// `doc`) and the outcome. Returns kExitOk only when everything selected was saved (or left out
// by an answer).
int runSave(Session& session, JobContext& job, JobReporter& reporter, const SaveRequest& request,
            Json* doc, const std::string& command, CommandIo& io);

}  // namespace pellorin::cli
