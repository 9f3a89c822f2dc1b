// pellorin deep SOURCE --fs FAT16|FAT32|NTFS [--range START:END] [--list] [--out DIR]
//                      [--only TREE-PATH ...] [--json]
// Rebuilds lost file systems of the chosen type from raw sectors and lists or saves them.

#include <iostream>
#include <set>

#include "args.h"
#include "command.h"
#include "commands_common.h"
#include "deep_output.h"
#include "fs/deep_records.h"
#include "fs/deep_search.h"
#include "json.h"
#include "log_media.h"
#include "platform/file_source.h"
#include "cli_decisions.h"
#include "support/session.h"
#include "support/text.h"
#include "terminal_reporter.h"

namespace pellorin::cli {

namespace {

void printFileSystems(const Session& s, CommandIo& io, bool json) {
    const WorkingStore& store = s.stores.get(StoreId::FileSystems);
    if (json) {
        io.out << "\"fileSystems\": [";
        for (std::size_t r = 0; r < store.rowCount(); ++r) {
            const DeepFileSystem fs = fileSystemFromRow(store, r);
            io.out << (r ? ", " : "") << "{\"number\": " << r + 1
                   << ", \"type\": " << jsonQuote(fs.partType) << ", \"bootSector\": " << fs.sector
                   << ", \"spc\": " << fs.spc << ", \"cluster0Start\": " << fs.cluster0Start
                   << ", \"firstFat\": " << fs.firstFat << ", \"secondFat\": " << fs.secondFat
                   << ", \"spf\": " << fs.spf << ", \"endSector\": " << fs.endSector << "}";
        }
        io.out << "]";
        return;
    }
    io.out << "Found file systems: " << store.rowCount() << "\n";
    for (std::size_t r = 0; r < store.rowCount(); ++r) {
        const DeepFileSystem fs = fileSystemFromRow(store, r);
        io.out << format("  #%zu %-5s start %llu  SPC %u  Cluster0Start %llu  end %llu%s\n", r + 1,
                         fs.partType.c_str(), static_cast<unsigned long long>(fs.sector), fs.spc,
                         static_cast<unsigned long long>(fs.cluster0Start),
                         static_cast<unsigned long long>(fs.endSector),
                         fs.sector == 0 ? "  (no boot sector)" : "");
    }
}

}  // namespace

int runDeep(const std::vector<std::string>& argv, CommandIo& io) {
    auto args = parseArgs(argv, {{"--fs", true},
                                 {"--range", true},
                                 {"--list", false},
                                 {"--out", true},
                                 {"--only", true, true, true},
                                 {"--json", false},
                                 {"--log", true}});
    if (args.has("--help")) return printUsage("deep", io);
    const std::string source = requireSource(args, "deep");
    const std::string fsType = args.value("--fs").value_or("");
    if (!isDeepFsType(fsType))
        throw UsageError(std::string(kSelectFsTypePrompt) + " (--fs FAT16, FAT32 or NTFS)");

    Session session;
    session.selection.drivePath = source;
    session.selection.fsText = fsType;
    {
        auto probe = FileSectorSource::open(source);
        if (!probe) return failSource(io, probe.error());
        session.selection.totalSectors = probe.value()->totalSectors();
    }
    session.selection.range = {0, session.selection.totalSectors};
    if (auto range = args.value("--range")) {
        auto [start, end] = parseRange(*range, "--range");
        if (end > session.selection.totalSectors) end = session.selection.totalSectors;
        if (start >= end) throw UsageError("--range " + *range + " is empty on " + source);
        session.selection.range = {start, end};
    }

    TerminalReporter reporter(io.err, io.errIsTerminal);
    CliDecisions decisions(std::cin, io.err, io.inIsTerminal && io.errIsTerminal);
    JobContext job = session.makeJob(reporter, decisions);
    auto outcome = runDeepSearch(session, job, fsType);
    reporter.finish();
    if (!outcome) return failSource(io, outcome.error());
    if (auto logPath = args.value("--log"))
        if (int rc = writeSearchLog(session, logSourceFor(source, false, 0, source), *logPath, "deep", io); rc != kExitOk) return rc;

    DeepOutput output(session, io);
    auto only = args.values("--only");
    if (!output.restrictTo(only)) return kExitUsage;

    const bool json = args.has("--json");
    if (json) {
        io.out << "{\"source\": " << jsonQuote(source) << ", \"fs\": " << jsonQuote(fsType)
               << ", \"bootSectors\": " << outcome->bootSectors
               << ", \"directories\": " << outcome->directories
               << ", \"fileRecords\": " << outcome->fileRecords << ", ";
        printFileSystems(session, io, true);
        if (args.has("--list")) {
            io.out << ", \"entries\": ";
            output.listJson();
        }
        io.out << "}\n";
    } else {
        if (fsType == "NTFS")
            io.out << "File records: " << outcome->fileRecords << ", directory records: "
                   << outcome->directories << ", index blocks: " << outcome->indexBlocks << "\n";
        else
            io.out << "Boot sectors: " << outcome->bootSectors
                   << ", directory clusters: " << outcome->directories << "\n";
        printFileSystems(session, io, false);
        if (args.has("--list")) output.listText();
        if (outcome->empty) io.out << "Nothing found.\n";
    }
    if (auto out = args.value("--out")) return output.save(*out, job, reporter);
    return kExitOk;
}

}  // namespace pellorin::cli
