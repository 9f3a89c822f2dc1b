// SPDX-License-Identifier: GPL-3.0-or-later
#include "medium_report.h"

#include <ostream>

#include "disk/ddrescue_map.h"
#include "support/display_escape.h"
#include "support/text.h"

namespace pellorin::cli {

namespace {

// Ranges shown on screen; the error log keeps them all.
constexpr std::size_t kRangesShown = 20;

}  // namespace

// Help text for --map, kept as one string so it can be added as it stands to a command's usage
// text; its two lines are aligned to the same column.
const char* const kMapOptionHelp =
    "  --map FILE    a GNU ddrescue mapfile of SOURCE: areas not marked finished are taken as\n"
    "                unreadable (default: SOURCE.map beside an image, when it exists)\n";

// A --map given on the command line wins over a mapfile found beside the source. With neither,
// nothing is loaded and the result is kExitOk. Either way, a map that cannot be taken fails the
// command before any search starts.
int loadMediumMap(const ParsedArgs& args, const std::string& source, std::uint64_t sizeBytes,
                  MediumState& medium, const std::string& command, CommandIo& io) {
    std::optional<std::string> map = args.value("--map");
    if (!map) map = mapfileBeside(source);
    if (!map) return kExitOk;
    if (Status taken = takeDdrescueMap(*map, sizeBytes, medium); !taken) {
        io.err << "pellorin " << command << ": " << escapeEachLine(taken.error().message) << "\n";
        return kExitFailure;
    }
    // The count is read from medium.knownUnreadable after the map was taken into it, so it counts
    // every sector the map left unfinished.
    io.err << "Using the ddrescue mapfile " << escapeControlCharacters(*map) << ": "
           << medium.knownUnreadable.sectorCount() << " sectors not rescued\n";
    return kExitOk;
}

void printMediumSummary(const MediumState& medium, const std::vector<std::string>& damagedFiles,
                        CommandIo& io) {
    // Only the first kRangesShown (20) unreadable ranges reach the screen. Each line is escaped
    // because file names on the medium may hold control characters.
    for (const auto& line : mediumSummaryLines(medium, damagedFiles, kRangesShown))
        io.err << escapeControlCharacters(line) << "\n";
}

int reportMediumGone(const std::string& command, const std::string& source, std::uint64_t goneAt,
                     CommandIo& io) {
    io.err << "pellorin " << command << ": " << escapeControlCharacters(source) << ": "
           << searchCutShortText(goneAt) << "\n";
    return kExitFailure;
}

int reportSaveMediumGone(const std::string& command, const std::string& source, CommandIo& io) {
    io.err << "pellorin " << command << ": " << escapeControlCharacters(source)
           << " stopped answering (removed, detached or truncated); what was saved is kept\n";
    return kExitFailure;
}

}  // namespace pellorin::cli
