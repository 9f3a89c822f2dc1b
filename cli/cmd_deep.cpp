// SPDX-License-Identifier: GPL-3.0-or-later
// pellorin deep SOURCE --fs FAT12|FAT16|FAT32|EXFAT|NTFS [--range START:END] [--list] [--out DIR]
//                      [--only TREE-PATH ...] [--json]
// Rebuilds lost file systems of the chosen type from raw sectors and lists or saves them.

#include <iostream>

#include "args.h"
#include "cli_decisions.h"
#include "command.h"
#include "commands_common.h"
#include "deep/deep_fat_tree.h"
#include "deep/deep_found_list.h"
#include "deep/deep_records.h"
#include "deep_output.h"
#include "json.h"
#include "medium_report.h"
#include "platform/file_source.h"
#include "result_output.h"
#include "session/deep_search.h"
#include "session/session.h"
#include "stop_on_signal.h"
#include "support/iso_time.h"
#include "support/text.h"
#include "terminal_reporter.h"

namespace pellorin::cli {

namespace {

// The file systems found, with the numbers behind the columns of the found list.
Json fileSystemsJson(const Session& s) {
    // Each row of the FileSystems store becomes one object, numbered from 1 in store order.
    const WorkingStore& store = s.stores.get(StoreId::FileSystems);
    Json list = Json::array();
    for (std::size_t r = 0; r < store.rowCount(); ++r) {
        const DeepFileSystem fs = fileSystemFromRow(store, r);
        const FsParams p = deepFsParams(fs);
        Json j = Json::object();
        j["number"] = r + 1;
        // A row with no partition type gets an empty string.
        j["fileSystem"] = fs.partType ? std::string(fsKindText(*fs.partType)) : std::string();
        // NTFS rows take cluster0Start as their start. Others take the partition start worked out
        // by deepFsParams, as do rows with no type, since an empty optional never equals Ntfs.
        j["startSector"] = fs.partType == FsKind::Ntfs ? fs.cluster0Start : p.partitionStart;
        j["endSector"] = fs.endSector;
        j["bootSector"] = fs.sector;
        j["sectorsPerFat"] = fs.spf;
        j["sectorsPerCluster"] = fs.spc;
        j["rootSectors"] = fs.rootSectors;
        j["rootStart"] = fs.rootStart;
        j["reservedSectors"] = fs.reserveSectors;
        j["cluster0Start"] = fs.cluster0Start;
        j["firstFat"] = fs.firstFat;
        j["secondFat"] = fs.secondFat;
        j["totalSectors"] = fs.totalSectors;
        list.push_back(std::move(j));
    }
    return list;
}

// The count and the printed lines come from two separate calls over the same store.
void printFileSystems(const Session& s, CommandIo& io) {
    const auto rows = foundFileSystemRows(s.stores.get(StoreId::FileSystems));
    io.out << "Found file systems: " << rows.size() << "\n";
    for (const std::string& line : foundFileSystemLines(s.stores.get(StoreId::FileSystems)))
        io.out << "  " << line << "\n";
}

}  // namespace

// The command validates --fs and --range, runs the deep search over the range and prints counts
// and found file systems as text or JSON. It can then list, write a body file and save under
// --out. A vanished medium still lets results be listed and saved, but the exit code reports it.
int runDeep(const std::vector<std::string>& argv, CommandIo& io) {
    auto args = parseArgs(argv, optionsOf("deep"));
    if (args.has("--help")) return printUsage("deep", io);
    const std::string source = requireSource(args, "deep");
    const ListingChoice listing = listingChoice(args);
    const std::string fsText = args.value("--fs").value_or("");
    // A missing --fs gives an empty text, which isDeepFsType rejects together with any type other
    // than the five listed.
    const std::optional<FsKind> fsType = parseFsKind(fsText);
    if (!isDeepFsType(fsType))
        throw UsageError(std::string(kSelectFsTypePrompt) +
                         " (--fs FAT12, FAT16, FAT32, EXFAT or NTFS)");

    // Output options are checked before any medium is opened, so a bad destination fails early.
    if (int rc = checkSearchOutputs(args, source, "deep", io); rc != kExitOk) return rc;
    Session session(std::make_shared<FileSourceOpener>(io.devices));
    session.selection.drivePath = source;
    session.selection.fsKind = fsType;
    {
        // The probe is scoped to this block, so it is released once the sector count and medium
        // map are known.
        auto probe = FileSourceOpener(io.devices).open(source);
        if (!probe) return failSource(io, probe.error());
        session.selection.totalSectors = probe.value()->totalSectors();
        if (int rc =
                loadMediumMap(args, source, probe.value()->sizeBytes(), session.medium, "deep", io);
            rc != kExitOk)
            return rc;
    }
    // Without --range the whole medium is searched.
    session.selection.range = {0, session.selection.totalSectors};
    if (auto range = args.value("--range")) {
        auto [start, end] = parseRange(*range, "--range");
        // The end is clamped to the medium and the emptiness check comes after. On 1000 sectors,
        // --range 900:5000 becomes 900:1000, while 1200:5000 becomes 1200:1000 and is rejected.
        if (end > session.selection.totalSectors) end = session.selection.totalSectors;
        if (start >= end) throw UsageError("--range " + *range + " is empty on " + source);
        session.selection.range = {start, end};
    }

    // The JSON fields are only filled when --json was given; every json[...] write below is
    // guarded by that test.
    JsonRun json(args.has("--json"), "deep", io);
    if (json) {
        json["source"] = source;
        json["fileSystemType"] = std::string(fsKindText(*fsType));
        json["range"] = {{"startSector", session.selection.range.start},
                         {"endSector", session.selection.range.end}};
        json["startedAt"] = isoLocalTime(std::time(nullptr));
    }
    TerminalReporter reporter(io.err, io.errIsTerminal);
    reporter.setQuiet(args.has("--quiet"));
    // Questions are asked only when both stdin and stderr are terminals.
    CliDecisions decisions(std::cin, io.err, io.inIsTerminal && io.errIsTerminal);
    JobContext job = session.makeJob(reporter, decisions);
    Result<DeepSearchOutcome> outcome = makeError(ErrorKind::Cancelled, "not run");
    int signal = 0;
    {
        StopOnSignal stopOnSignal(job.stopSource(), reporter, "Stopping the search...");
        outcome = runDeepSearch(session, job, fsType);
        signal = stopOnSignal.signal();
    }
    reporter.finish();
    // The medium report is recorded before the signal and error returns, so those JSON documents
    // carry it too.
    if (json) json["medium"] = mediumJson(session.medium, {});
    // A stopped search lists and saves nothing, even though some results may exist.
    if (signal != 0) {
        if (json) json["error"] = "search stopped";
        io.err << "pellorin deep: search stopped\n";
        return 128 + signal;
    }
    if (!outcome) {
        if (json) json["error"] = outcome.error().message;
        return failSource(io, outcome.error());
    }
    // The log is written only after a successful search, and a failed write ends the command
    // before anything is listed.
    if (auto logPath = args.value("--log"))
        if (int rc = writeSearchLog(session, {source, false, 0, source}, *logPath, "deep", io);
            rc != kExitOk)
            return rc;

    DeepOutput output(session, io);
    auto only = args.values("--only");
    // An --only path that cannot be applied is a usage error.
    if (!output.restrictTo(only)) return kExitUsage;

    if (json) {
        json["counts"] = {{"bootSectors", outcome->bootSectors},
                          {"directories", outcome->directories},
                          {"fileRecords", outcome->fileRecords},
                          {"indexBlocks", outcome->indexBlocks}};
        json["fileSystems"] = fileSystemsJson(session);
        // In JSON mode the listing goes into the document, and a failed listing ends with
        // kExitFailure.
        if ((args.has("--list") || listing.longForm) && !output.listJson(*json.doc()))
            return kExitFailure;
    } else {
        // NTFS searches count file records and index blocks, while FAT and exFAT count boot
        // sectors and directory clusters; outcome->directories serves both.
        if (fsType == FsKind::Ntfs)
            io.out << "File records: " << outcome->fileRecords
                   << ", directory records: " << outcome->directories
                   << ", index blocks: " << outcome->indexBlocks << "\n";
        else
            io.out << "Boot sectors: " << outcome->bootSectors
                   << ", directory clusters: " << outcome->directories << "\n";
        printFileSystems(session, io);
        if ((args.has("--list") || listing.longForm) && !output.listText(listing.longForm))
            return kExitFailure;
        // "Nothing found." is printed only in text mode.
        if (outcome->empty) io.out << "Nothing found.\n";
    }
    // The body file is written in both modes, before any save.
    if (listing.body)
        if (int rc = output.writeBody(*listing.body); rc != kExitOk) return rc;
    // A medium that went away keeps what was found: it is listed and saved, and the command
    // still fails. Where it went is taken before a save, which keeps its own account.
    const bool gone = outcome->mediumGone;
    const std::uint64_t goneAt = session.medium.goneAt;
    if (auto out = args.value("--out")) {
        const int rc = output.save(*out, job, reporter, json.doc(), !args.has("--no-dates"));
        // When the medium is gone, the medium-gone report's code replaces the save's code.
        return gone ? reportMediumGone("deep", source, goneAt, io) : rc;
    }
    // The medium summary is printed here only when nothing was saved.
    printMediumSummary(session.medium, {}, io);
    return gone ? reportMediumGone("deep", source, goneAt, io) : kExitOk;
}

}  // namespace pellorin::cli
