// SPDX-License-Identifier: GPL-3.0-or-later
// pellorin basic SOURCE: the Basic Search of a FAT12/FAT16/FAT32/exFAT/NTFS partition, listing or
// saving the recovered tree.

#include <iostream>
#include <ostream>
#include <vector>

#include "args.h"
#include "basic_volume.h"
#include "cli_decisions.h"
#include "command.h"
#include "commands_common.h"
#include "fs/volume_locator.h"
#include "json.h"
#include "medium_report.h"
#include "platform/file_source.h"
#include "result_output.h"
#include "results/result_list.h"
#include "save/save_engine.h"
#include "session/basic_search.h"
#include "session/session.h"
#include "stop_on_signal.h"
#include "support/iso_time.h"
#include "support/text.h"
#include "terminal_reporter.h"

namespace pellorin::cli {

// Every option check that needs no reading (source, --collisions, --only, --log with --offset)
// runs before the source is opened. Then the volume is chosen, the outputs are checked, and the
// search runs; logging, listing and saving come after it.
int runBasic(const std::vector<std::string>& argv, CommandIo& io) {
    auto args = parseArgs(argv, optionsOf("basic"));
    if (args.has("--help")) return printUsage("basic", io);
    const std::string source = requireSource(args, "basic");
    const CollisionPolicy policy = collisionPolicyOption(args.value("--collisions"));
    const auto only = args.values("--only");
    // --only limits what is saved, so without a destination folder it would have nothing to act
    // on.
    if (!only.empty() && !args.has("--out")) throw UsageError("--only needs --out DIR");
    // A log names a partition of the table or a whole volume; a volume found elsewhere is
    // neither, and a log naming it would load against the wrong sectors.
    if (args.has("--log") && args.has("--offset"))
        throw UsageError("--log cannot record a volume given by --offset");
    // The JSON document is tested and filled piece by piece as the run goes on. It holds something
    // only with --json.
    JsonRun json(args.has("--json"), "basic", io);
    if (json) json["source"] = source;
    const ListingChoice listing = listingChoice(args);

    // One probe serves the volume choice, the total sector count and the byte size given to the
    // medium map.
    std::optional<SectorReader> opened = openProbe(source, "basic", io);
    if (!opened) return kExitFailure;
    SectorReader& probe = *opened;
    const std::optional<LocatedVolume> chosen = chooseBasicVolume(args, probe, source, "basic", io);
    if (!chosen) return kExitFailure;
    if (json) {
        Json volume = {{"description", describeVolume(*chosen)}};
        if (chosen->number != 0) volume["partition"] = chosen->number;
        volume["startSector"] = chosen->start;
        volume["sectors"] = chosen->sectors;
        json["volume"] = std::move(volume);
    }
    // The outputs are checked before the Session and the search exist, so a bad destination fails
    // before a long scan starts.
    if (int rc = checkSearchOutputs(args, source, "basic", io); rc != kExitOk) return rc;
    Session session(std::make_shared<FileSourceOpener>(io.devices));
    // totalSectors is the size of the whole source, not of the chosen volume.
    selectBasicVolume(session, source, *chosen, probe.totalSectors());
    if (int rc = loadMediumMap(args, source, probe.sizeBytes(), session.medium, "basic", io);
        rc != kExitOk)
        return rc;

    TerminalReporter reporter(io.err, io.errIsTerminal, "sectors", kSectorSize);
    reporter.setQuiet(args.has("--quiet"));
    // Questions are asked only when both stdin and stderr are terminals; otherwise CliDecisions
    // gives its unattended answers.
    CliDecisions decisions(std::cin, io.err, io.inIsTerminal && io.errIsTerminal, policy);
    JobContext job = session.makeJob(reporter, decisions);
    io.err << "Basic Search of " << escapeControlCharacters(source) << ", "
           << escapeControlCharacters(describeVolume(*chosen)) << "\n";
    if (json) json["startedAt"] = isoLocalTime(std::time(nullptr));
    Result<BasicSearchOutcome> outcome = makeError(ErrorKind::Cancelled, "not run");
    int signal = 0;
    {
        StopOnSignal stopOnSignal(job.stopSource(), reporter, "Stopping the search...");
        outcome = runBasicSearch(session, job);
        signal = stopOnSignal.signal();
    }
    reporter.finish();
    if (json) json["medium"] = mediumJson(session.medium, {});
    if (signal != 0) {
        if (json) json["error"] = "search stopped";
        io.err << "pellorin basic: search stopped\n";
        // The exit code is 128 plus the signal number, as shells report it; SIGINT (2) gives 130.
        return 128 + signal;
    }
    if (!outcome) {
        if (json) json["error"] = outcome.error().message;
        return failSource(io, outcome.error());
    }
    // A search that ran but found no file-system parameters has nothing to list or save, so the
    // command fails here.
    if (!outcome->paramsFound) {
        if (json) json["error"] = kNoParametersFound;
        io.err << "pellorin basic: " << kNoParametersFound << "\n";
        return kExitFailure;
    }
    // An empty tree is only a note; the log, listing and save below still run.
    if (outcome->empty) io.err << "No directories were found.\n";
    if (auto logPath = args.value("--log"))
        if (int rc = writeSearchLog(
                session, {source, chosen->number == 0, chosen->number, describeVolume(*chosen)},
                *logPath, "basic", io);
            rc != kExitOk)
            return rc;

    // A medium that went away keeps what was found: it is listed and saved, and the command
    // still fails. Where it went is taken before a save, which keeps its own account.
    const bool gone = outcome->mediumGone;
    const std::uint64_t goneAt = session.medium.goneAt;
    if (listing.listing)
        if (!printResultListing(session, json.doc(), io, "basic", listing.longForm))
            return kExitFailure;
    if (listing.body)
        if (int rc = writeBodyFile(session, *listing.body, {}, io, "basic"); rc != kExitOk)
            return rc;
    // Without --out, the medium summary is printed here; with --out, saveResult keeps its own
    // account. A vanished medium turns either outcome into a failure.
    if (!args.has("--out")) {
        printMediumSummary(session.medium, {}, io);
        return gone ? reportMediumGone("basic", source, goneAt, io) : kExitOk;
    }

    const int rc = saveResult(session, job, reporter, *args.value("--out"), only, json.doc(),
                              "basic", io, !args.has("--no-dates"));
    return gone ? reportMediumGone("basic", source, goneAt, io) : rc;
}

}  // namespace pellorin::cli
