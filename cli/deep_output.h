#pragma once
// Listing and saving the result of a Deep Search on the command line. A Deep result may hold
// several file systems; each folder is listed and saved with the geometry of its own (its
// node's fsKey), and NTFS files come from the "NTFS Deep" rows.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "command.h"
#include "results/result_list.h"
#include "support/job.h"

namespace pellorin {
class Session;
}

namespace pellorin::cli {

class TerminalReporter;

struct DeepEntry {
    std::string path;  // '/'-separated below "Root"
    bool isFolder = false;
    std::uint64_t size = 0;
    bool deleted = false;
    ListRow row;  // FAT files: what the save engine needs
};

class DeepOutput {
  public:
    DeepOutput(Session& session, CommandIo& io) : s_(session), io_(io) {}

    // Limits listing and saving to these tree paths ("Root/DIR1/100CAMRA" or without "Root/");
    // prints what is unknown and returns false.
    bool restrictTo(const std::vector<std::string>& paths);

    // Every folder and file of the result (within the restriction), in tree order.
    std::vector<DeepEntry> entries();
    void listText();
    void listJson();
    // Saves the selection under `dest`, printing the counts (as JSON when `json`); returns the
    // exit code.
    int save(const std::string& dest, JobContext& job, TerminalReporter& reporter, bool json = false);

  private:
    bool selected(std::uint32_t item) const;
    void forEachFolder(const std::function<void(std::uint32_t item, const std::string& path)>& fn);

    Session& s_;
    CommandIo& io_;
    std::vector<std::uint32_t> only_;
};

}  // namespace pellorin::cli
