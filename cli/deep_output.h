// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Listing and saving the result of a Deep Search on the command line. A Deep result may hold
// several file systems; the core's walk and save read each folder with the geometry of its
// own, and NTFS files come from the "NTFS Deep" rows.

#include <string>
#include <vector>

#include "command.h"
#include "json.h"
#include "results/result_tree.h"
#include "support/job.h"

namespace pellorin {
class Session;
}

namespace pellorin::cli {

class DeepOutput {
  public:
    DeepOutput(Session& session, CommandIo& io) : s_(session), io_(io) {}

    // Limits listing and saving to these tree paths ("Root/DIR1/100CAMRA" or without "Root/");
    // prints what is unknown and returns false.
    bool restrictTo(const std::vector<std::string>& paths);

    // Every folder and file of the result (within the restriction), in tree order, printed as
    // it is walked. False (reason printed) when the source cannot be read.
    // `longForm`: with each entry's number and times.
    bool listText(bool longForm = false);
    // The same as the "listing" of `doc`.
    bool listJson(Json& doc);
    // Saves the selection under `dest`, printing the counts (or adding them to `doc`); returns
    // the exit code. `keepDates` false: the saved files keep the time of the save.
    int save(const std::string& dest, JobContext& job, JobReporter& reporter, Json* doc = nullptr,
             bool keepDates = true);
    // Writes the listing (within the restriction) as a body file; returns the exit code.
    int writeBody(const std::string& target);

  private:
    Session& s_;
    CommandIo& io_;
    std::vector<TreeItemId> only_;
};

}  // namespace pellorin::cli
