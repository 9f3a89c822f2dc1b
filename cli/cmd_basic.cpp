// pellorin basic SOURCE: the Basic Search of a FAT16/FAT32/NTFS partition, listing or saving
// the recovered tree.

#include <iostream>
#include <ostream>
#include <vector>

#include "args.h"
#include "cli_decisions.h"
#include "command.h"
#include "commands_common.h"
#include "fs/basic_search.h"
#include "fs/volume_locator.h"
#include "json.h"
#include "log_media.h"
#include "platform/file_source.h"
#include "results/result_list.h"
#include "save/save_engine.h"
#include "support/session.h"
#include "support/text.h"
#include "terminal_reporter.h"

namespace pellorin::cli {

namespace {

std::string describeVolume(const LocatedVolume& v) {
    return format("partition %d: start %llu, %llu sectors, %s", v.number,
                  static_cast<unsigned long long>(v.start),
                  static_cast<unsigned long long>(v.sectors),
                  v.kind.empty() ? "not recognised" : v.kind.c_str());
}

void printListing(Session& session, SectorReader& reader, bool json, std::ostream& out) {
    ListContext ctx{session, reader};
    const ResultTree& tree = session.tree;
    bool firstFolder = true;
    if (json) out << "{\"kind\": " << jsonQuote(session.fsParams.kind) << ", \"folders\": [";
    for (TreeItemId it = tree.preorderNext(kNoTreeItem); it != kNoTreeItem;
         it = tree.preorderNext(it)) {
        const RecoveredNode* node = tree.nodeOf(it);
        const std::vector<ListRow> files = listFiles(ctx, it);
        if (json) {
            out << (firstFolder ? "\n" : ",\n") << "  {\"path\": " << jsonQuote(tree.pathOf(it))
                << ", \"cluster\": " << (node ? node->selfCluster : 0)
                << ", \"deleted\": " << (node && node->deleted ? "true" : "false")
                << ", \"files\": [";
            for (std::size_t i = 0; i < files.size(); ++i) {
                const ListRow& f = files[i];
                out << (i ? ", " : "") << "{\"name\": " << jsonQuote(f.name)
                    << ", \"type\": " << jsonQuote(f.type) << ", \"size\": " << f.size
                    << ", \"date\": " << jsonQuote(f.date) << ", \"time\": " << jsonQuote(f.time)
                    << ", \"cluster\": " << f.firstCluster
                    << ", \"deleted\": " << (f.deleted ? "true" : "false") << "}";
            }
            out << "]}";
            firstFolder = false;
            continue;
        }
        out << tree.pathOf(it) << "/" << (node && node->deleted ? "  [deleted]" : "") << "\n";
        for (const ListRow& f : files) {
            out << format("    %-40s %-12s %12llu  %-11s %s%s\n", f.name.c_str(), f.type.c_str(),
                          static_cast<unsigned long long>(f.size), f.date.c_str(), f.time.c_str(),
                          f.deleted ? "  [deleted]" : "");
        }
    }
    if (json) out << "\n]}\n";
}

}  // namespace

int runBasic(const std::vector<std::string>& argv, CommandIo& io) {
    auto args = parseArgs(argv, {{"--partition", true},
                                 {"--list", false},
                                 {"--out", true},
                                 {"--only", true, true, true},
                                 {"--collisions", true},
                                 {"--json", false},
                                 {"--log", true}});
    if (args.has("--help")) return printUsage("basic", io);
    const std::string source = requireSource(args, "basic");
    CollisionPolicy policy = CollisionPolicy::Ask;
    if (auto c = args.value("--collisions")) {
        auto p = parseCollisionPolicy(*c);
        if (!p) throw UsageError("--collisions takes ask, overwrite, skip or rename");
        policy = *p;
    }
    const auto only = args.values("--only");
    if (!only.empty() && !args.has("--out")) throw UsageError("--only needs --out DIR");
    const bool json = args.has("--json");

    auto opened = FileSectorSource::open(source);
    if (!opened) return failSource(io, opened.error());
    SectorReader probe(std::move(opened.value()));
    if (probe.sizeBytes() < kSectorSize) {
        io.err << "pellorin basic: " << source << " is too small to hold a file system\n";
        return kExitFailure;
    }
    const std::vector<LocatedVolume> volumes = locateVolumes(probe);
    const LocatedVolume* chosen = nullptr;
    if (auto n = args.number("--partition")) {
        for (const auto& v : volumes)
            if (static_cast<std::uint64_t>(v.number) == *n) chosen = &v;
        if (!chosen) {
            io.err << "pellorin basic: " << source << " has no partition " << *n << "\n";
            for (const auto& v : volumes) io.err << "  " << describeVolume(v) << "\n";
            return kExitFailure;
        }
        if (chosen->kind.empty()) {
            io.err << "pellorin basic: " << describeVolume(*chosen)
                   << ": not a FAT16, FAT32 or NTFS partition\n";
            return kExitFailure;
        }
    } else {
        for (const auto& v : volumes)
            if (!v.kind.empty() && findFileSystemKind(v.kind)) {
                chosen = &v;
                break;
            }
        if (!chosen) {
            io.err << "pellorin basic: no FAT16, FAT32 or NTFS partition found on " << source
                   << "\n";
            for (const auto& v : volumes) io.err << "  " << describeVolume(v) << "\n";
            return kExitFailure;
        }
    }
    if (!findFileSystemKind(chosen->kind)) {
        io.err << "pellorin basic: " << chosen->kind << " partitions are not supported yet\n";
        return kExitFailure;
    }

    Session session;
    session.selection.drivePath = source;
    session.selection.fsText = chosen->kind;
    session.selection.range = {chosen->start, chosen->start + chosen->sectors};
    session.selection.totalSectors = probe.totalSectors();
    session.setMode(SearchMode::Basic);

    TerminalReporter reporter(io.err, io.errIsTerminal, "sectors", kSectorSize);
    CliDecisions decisions(std::cin, io.err, io.inIsTerminal && io.errIsTerminal, policy);
    JobContext job = session.makeJob(reporter, decisions);
    io.err << "Basic Search of " << source << ", " << describeVolume(*chosen) << "\n";
    auto outcome = runBasicSearch(session, job);
    reporter.finish();
    if (!outcome) return failSource(io, outcome.error());
    if (!outcome->paramsFound) {
        io.err << "pellorin basic: " << kUnableToCalculateParameters << "\n";
        return kExitFailure;
    }
    if (outcome->empty) io.err << "No directories were found.\n";
    if (auto logPath = args.value("--log"))
        if (int rc = writeSearchLog(session, logSourceFor(source, chosen->number == 0, chosen->number, describeVolume(*chosen)), *logPath, "basic", io); rc != kExitOk) return rc;

    auto reader = session.openSelected();
    if (!reader) return failSource(io, reader.error());
    if (args.has("--list") || !args.has("--out")) printListing(session, *reader, json, io.out);
    if (!args.has("--out")) return kExitOk;

    const std::string dest = *args.value("--out");
    if (Status st = ChooseDestination(dest); !st) {
        io.err << "pellorin basic: " << st.error().message << "\n";
        return kExitFailure;
    }
    ResultTree& tree = session.tree;
    SaveSelection selection;
    if (only.empty()) {
        tree.setChecked(tree.ensureRootItem(), true);
        selection = selectionFromChecks(tree);
    } else {
        ListContext ctx{session, *reader};
        std::vector<ListRow> files;
        for (const std::string& path : only) {
            if (TreeItemId item = tree.findByPath(path); item != kNoTreeItem) {
                tree.setChecked(item, true);
                continue;
            }
            // Not a folder: a file of a folder ("DCIM/100CAMRA/IMG_0001.JPG").
            const auto slash = path.rfind('/');
            const TreeItemId folder =
                tree.findByPath(slash == std::string::npos ? "" : path.substr(0, slash));
            const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
            bool found = false;
            if (folder != kNoTreeItem)
                for (ListRow& row : listFiles(ctx, folder))
                    if (row.name == name) {
                        files.push_back(row);
                        found = true;
                    }
            if (!found) {
                io.err << "pellorin basic: no folder or file '" << path
                       << "' in the recovered tree\n";
                return kExitFailure;
            }
        }
        selection = selectionFromChecks(tree, kNoTreeItem, std::move(files));
    }
    if (selection.empty()) {
        io.err << "pellorin basic: " << kNothingSelected << "\n";
        return kExitFailure;
    }
    SaveOptions options;
    options.destination = dest;
    SaveJob save(session, job, options);
    reporter.setUnit("bytes", 1);
    auto counted = save.run(selection);
    reporter.finish();
    if (!counted) return failSource(io, counted.error());
    const SaveCounters& c = *counted;
    if (json) {
        io.out << "{\"destination\": " << jsonQuote(dest) << ", \"filesSaved\": " << c.filesSaved
               << ", \"selectedFiles\": " << c.selectedFiles
               << ", \"foldersMade\": " << c.foldersMade << ", \"invalid\": " << c.invalid
               << ", \"bytesWritten\": " << c.bytesWritten
               << ", \"destinationFull\": " << (save.destinationFull() ? "true" : "false") << "}\n";
    } else {
        io.out << format("Total Files Recovered : %llu / %llu\n",
                         static_cast<unsigned long long>(std::min(c.filesSaved, c.selectedFiles)),
                         static_cast<unsigned long long>(c.selectedFiles))
               << format("Total Folders Recovered : %llu / %llu\n",
                         static_cast<unsigned long long>(c.foldersMade),
                         static_cast<unsigned long long>(c.selectedFolders))
               << format("Invalid (not saved) Entries : %llu\n",
                         static_cast<unsigned long long>(c.invalid));
    }
    if (save.destinationFull()) return kExitFailure;
    if (!job.stopRequested()) io.err << kSavedSuccessfully << " (" << dest << ")\n";
    return kExitOk;
}

}  // namespace pellorin::cli
