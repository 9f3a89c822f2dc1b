// SPDX-License-Identifier: GPL-3.0-or-later
#include "result_output.h"

#include <fstream>
#include <ostream>

#include "json.h"
#include "medium_report.h"
#include "save/body_file.h"
#include "save/listing.h"
#include "save/save_decisions.h"
#include "save/save_engine.h"
#include "session/session.h"
#include "stop_on_signal.h"
#include "support/display_escape.h"
#include "support/text.h"
#include "terminal_reporter.h"

namespace pellorin::cli {

std::string longColumns(std::uint64_t number, const EntryTimes& times) {
    return format("  #%-10llu m %-19s  a %-19s  c %s", static_cast<unsigned long long>(number),
                  listingTime(times.modified).c_str(), listingTime(times.accessed).c_str(),
                  listingTime(times.created).c_str());
}

ListingChoice listingChoice(const ParsedArgs& args) {
    ListingChoice c;
    c.body = args.value("--body");
    c.longForm = args.has("--long");
    c.listing = args.has("--list") || c.longForm || (!args.has("--out") && !c.body);
    if (c.body && *c.body == "-" && c.listing)
        throw UsageError("--body - writes to standard output, where the listing goes: choose one");
    if (c.body && *c.body == "-" && args.has("--json"))
        throw UsageError("--body - and --json both write to standard output: choose one");
    return c;
}

int writeBodyFile(Session& session, const std::string& target, const std::vector<TreeItemId>& only,
                  CommandIo& io, const std::string& command) {
    std::ofstream file;
    if (target != "-") {
        file.open(target, std::ios::binary | std::ios::trunc);
        if (!file) {
            io.err << "pellorin " << command << ": cannot write " << escapeControlCharacters(target)
                   << "\n";
            return kExitFailure;
        }
    }
    std::ostream& out = target == "-" ? io.out : file;
    const std::string root = std::string(kRootItemName);
    auto below = [&](const std::string& treePath) {
        return treePath.rfind(root, 0) == 0 ? treePath.substr(root.size()) : "/" + treePath;
    };
    Status st = walkResult(
        session,
        [&](const ListingFolder& folder, const std::vector<ListRow>& files) {
            const std::string path = below(folder.path);
            // PXT_Miscellaneous is no entry of the medium: only its files are.
            if (folder.node && folder.node->selfCluster != kMiscellaneousCluster)
                out << bodyFileLine({path, folder.node->selfCluster, true,
                                     folder.node->deleted != 0, 0, folder.times});
            for (const ListRow& f : files)
                out << bodyFileLine(
                    {path + "/" + f.name, f.firstCluster, false, f.deleted, f.size, f.times});
        },
        only);
    if (!st) {
        io.err << "pellorin " << command << ": " << escapeEachLine(st.error().message) << "\n";
        return kExitFailure;
    }
    out.flush();
    if (!out) {
        io.err << "pellorin " << command << ": cannot write " << escapeControlCharacters(target)
               << "\n";
        return kExitFailure;
    }
    return kExitOk;
}

bool printResultListing(Session& session, bool json, CommandIo& io, const std::string& command,
                        bool longForm) {
    std::ostream& out = io.out;
    bool firstFolder = true;
    if (json)
        out << "{\"kind\": " << jsonQuote(fsKindText(session.fsParams.kind)) << ", \"folders\": [";
    Status st = walkResult(session, [&](const ListingFolder& folder,
                                        const std::vector<ListRow>& files) {
        const RecoveredNode* node = folder.node;
        if (json) {
            out << (firstFolder ? "\n" : ",\n") << "  {\"path\": " << jsonQuote(folder.path)
                << ", \"cluster\": " << (node ? node->selfCluster : 0)
                << ", \"deleted\": " << (node && node->deleted ? "true" : "false")
                << ", \"files\": [";
            for (std::size_t i = 0; i < files.size(); ++i) {
                const ListRow& f = files[i];
                out << (i ? ", " : "") << "{\"name\": " << jsonQuote(f.name)
                    << ", \"type\": " << jsonQuote(f.type) << ", \"size\": " << f.size
                    << ", \"date\": " << jsonQuote(f.date) << ", \"time\": " << jsonQuote(f.time)
                    << ", \"cluster\": " << f.firstCluster
                    << ", \"deleted\": " << (f.deleted ? "true" : "false");
                if (f.fromLabelEntry) out << ", \"labelEntry\": true";
                if (f.checksumMismatch) out << ", \"checksumMismatch\": true";
                if (f.encrypted) out << ", \"encrypted\": true";
                if (f.pastMediumEnd) out << ", \"pastMediumEnd\": true";
                out << "}";
            }
            out << "]}";
            firstFolder = false;
            return;
        }
        out << escapeControlCharacters(folder.path) << "/"
            << (node && node->deleted ? "  [deleted]" : "")
            << (longForm && node ? longColumns(node->selfCluster, folder.times) : "") << "\n";
        for (const ListRow& f : files) {
            const std::string was = f.originalPath.empty()
                                        ? ""
                                        : "  [was " + escapeControlCharacters(f.originalPath) + "]";
            out << format("    %-40s %-12s %12llu  %-11s %s%s%s%s%s%s%s%s\n",
                          escapeControlCharacters(f.name).c_str(),
                          escapeControlCharacters(f.type).c_str(),
                          static_cast<unsigned long long>(f.size), f.date.c_str(), f.time.c_str(),
                          f.deleted ? "  [deleted]" : "", f.fromLabelEntry ? "  [label entry]" : "",
                          f.checksumMismatch ? "  [entry set checksum mismatch]" : "",
                          f.encrypted ? "  [encrypted]" : "",
                          f.pastMediumEnd ? "  [past the end of the medium]" : "", was.c_str(),
                          longForm ? longColumns(f.firstCluster, f.times).c_str() : "");
        }
    });
    if (json) out << "\n]}\n";
    if (!st) {
        io.err << "pellorin " << command << ": " << escapeEachLine(st.error().message) << "\n";
        return false;
    }
    if (auto reader = session.openSelected()) {
        ListContext ctx{session, *reader};
        if (const std::string note = mediumShorterNote(ctx); !note.empty())
            io.err << "pellorin " << command << ": " << note << "\n";
    }
    return true;
}

int runSave(Session& session, JobContext& job, JobReporter& reporter, const SaveRequest& request,
            bool json, const std::string& command, CommandIo& io) {
    auto* term = dynamic_cast<TerminalReporter*>(&reporter);
    if (term) term->setUnit("bytes", 1);
    Result<SaveSummary> saved = makeError(ErrorKind::Cancelled, "not run");
    int signal = 0;
    {
        StopOnSignal stopOnSignal(job.stopSource(), reporter, "Stopping the save...");
        saved = saveSelection(session, request, job);
        signal = stopOnSignal.signal();
    }
    if (term) term->finish();
    if (!saved) {
        io.err << "pellorin " << command << ": " << escapeEachLine(saved.error().message) << "\n";
        return kExitFailure;
    }
    const SaveSummary& s = *saved;
    const SaveCounters& c = s.counters;
    if (json) {
        io.out << "{\"destination\": " << jsonQuote(s.destination)
               << ", \"filesSaved\": " << c.filesSaved << ", \"selectedFiles\": " << c.selectedFiles
               << ", \"foldersMade\": " << c.foldersMade << ", \"invalid\": " << c.invalid
               << ", \"failed\": " << c.failed << ", \"bytesWritten\": " << c.bytesWritten
               << ", \"destinationFull\": " << (s.destinationFull ? "true" : "false")
               << ", \"stopped\": " << (s.stopped ? "true" : "false") << ", \"notSaved\": [";
        for (std::size_t i = 0; i < c.failures.size(); ++i)
            io.out << (i ? ", " : "") << jsonQuote(c.failures[i]);
        io.out << "], \"notWhole\": " << c.notWhole << ", \"notSavedWhole\": [";
        for (std::size_t i = 0; i < c.notWholeFiles.size(); ++i)
            io.out << (i ? ", " : "") << jsonQuote(c.notWholeFiles[i]);
        io.out << "], \"complete\": " << (s.complete() ? "true" : "false") << "}\n";
    } else {
        for (const std::string& line : saveSummaryLines(s))
            io.out << escapeControlCharacters(line) << "\n";
    }
    printMediumSummary(session.medium, c.damagedFiles, io);
    if (signal != 0) return 128 + signal;
    if (c.mediumGone) return reportSaveMediumGone(command, session.selection.drivePath, io);
    if (s.complete()) {
        io.err << kSavedSuccessfully << " (" << escapeControlCharacters(s.destination) << ")\n";
        return kExitOk;
    }
    // A full destination was announced as it happened.
    if (!s.destinationFull)
        io.err << "pellorin " << command << ": " << escapeEachLine(saveOutcomeLine(s)) << "\n";
    return kExitFailure;
}

int saveResult(Session& session, JobContext& job, JobReporter& reporter, const std::string& dest,
               const std::vector<std::string>& only, bool json, const std::string& command,
               CommandIo& io, bool keepDates) {
    ResultTree& tree = session.tree;
    SaveRequest request;
    request.destination = dest;
    request.keepDates = keepDates;
    if (!only.empty()) {
        auto reader = session.openSelected();
        if (!reader) {
            io.err << "pellorin " << command << ": " << escapeEachLine(reader.error().message)
                   << "\n";
            return kExitFailure;
        }
        ListContext ctx{session, *reader};
        for (const std::string& path : only) {
            if (TreeItemId item = tree.findByPath(path); item != kNoTreeItem) {
                request.folders.push_back(item);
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
                        request.files.push_back(row);
                        found = true;
                    }
            if (!found) {
                io.err << "pellorin " << command << ": no folder or file '"
                       << escapeControlCharacters(path) << "' in the recovered tree\n";
                return kExitFailure;
            }
        }
    }
    return runSave(session, job, reporter, request, json, command, io);
}

}  // namespace pellorin::cli
