// SPDX-License-Identifier: GPL-3.0-or-later
#include "result_output.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <ostream>

#include "json.h"
#include "medium_report.h"
#include "platform/same_device.h"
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

namespace fs = std::filesystem;

// Strips the "Root/" prefix; rfind(prefix, 0) == 0 is a starts-with test. For example "Root" gives
// "", "Root/DCIM/100CAMRA" gives "DCIM/100CAMRA", and any path not under "Root/" (say "Rootx/a")
// is returned unchanged.
std::string belowRoot(const std::string& treePath) {
    const std::string prefix = std::string(kRootItemName) + "/";
    if (treePath == kRootItemName) return "";
    return treePath.rfind(prefix, 0) == 0 ? treePath.substr(prefix.size()) : treePath;
}

Status resultListingJson(Session& session, Json& listing, const std::vector<TreeItemId>& only) {
    // `listing` is replaced, not merged into. "fileSystem" is set only when the session knows the
    // file system kind.
    listing = Json::object();
    if (session.fsParams.kind)
        listing["fileSystem"] = std::string(fsKindText(*session.fsParams.kind));
    Json folders = Json::array();
    Status st = walkResult(
        session,
        [&](const ListingFolder& folder, const std::vector<ListRow>& files) {
            // A folder without a node gets "deleted": false and no "firstCluster".
            const RecoveredNode* node = folder.node;
            const std::string path = belowRoot(folder.path);
            Json f = Json::object();
            f["path"] = path;
            f["deleted"] = node && node->deleted;
            if (node) f["firstCluster"] = node->selfCluster;
            Json rows = Json::array();
            for (const ListRow& row : files)
                rows.push_back(fileJson(row, path.empty() ? row.name : path + "/" + row.name));
            f["files"] = std::move(rows);
            folders.push_back(std::move(f));
        },
        only);
    // "folders" is stored even when the walk failed, so the listing holds what was walked up to
    // the failure, and the status is passed on.
    listing["folders"] = std::move(folders);
    return st;
}

// The number is padded left-aligned to 10 digits and the first two times to 19 characters, so the
// --long columns line up: "  #2          m <time>  a <time>  c <time>".
std::string longColumns(std::uint64_t number, const EntryTimes& times) {
    return format("  #%-10llu m %-19s  a %-19s  c %s", static_cast<unsigned long long>(number),
                  listingTime(times.modified).c_str(), listingTime(times.accessed).c_str(),
                  listingTime(times.created).c_str());
}

ListingChoice listingChoice(const ParsedArgs& args) {
    ListingChoice c;
    c.body = args.value("--body");
    c.longForm = args.has("--long");
    // The listing is shown for --list or --long, or when neither --out nor --body was given. So
    // `--body f.body` alone prints no listing, while `--body - --long` is refused below.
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
        // The body file must never land on what is being recovered: not the source itself,
        // not a device node, not a folder on the source device. An earlier body file is
        // replaced.
        const std::string& source = session.selection.drivePath;
        std::string refusal;
        struct stat at {
        }, src{};
        // A target that does not exist passes these checks. One that exists must be a regular
        // file, and must not have the same device and inode as the source.
        if (::stat(target.c_str(), &at) == 0) {
            if (!S_ISREG(at.st_mode))
                refusal = target + " is not a regular file; it is not replaced";
            else if (::stat(source.c_str(), &src) == 0 && at.st_dev == src.st_dev &&
                     at.st_ino == src.st_ino)
                refusal = target + " is the source being recovered";
        }
        // The folder that will hold the file is checked against the source device through its
        // absolute path, so a relative target such as "out.body" is judged by the current folder.
        const std::string folder = fs::absolute(fs::path(target)).parent_path().string();
        if (refusal.empty() && destinationOnSource(source, folder))
            refusal = destinationOnSourceRefusal(folder, source);
        if (!refusal.empty()) {
            io.err << "pellorin " << command << ": --body: " << escapeEachLine(refusal) << "\n";
            return kExitFailure;
        }
        // The file is opened with trunc only after every refusal check has passed, so no existing
        // file is emptied before it is known to be allowed.
        file.open(target, std::ios::binary | std::ios::trunc);
        if (!file) {
            io.err << "pellorin " << command << ": cannot write " << escapeControlCharacters(target)
                   << "\n";
            return kExitFailure;
        }
    }
    std::ostream& out = target == "-" ? io.out : file;
    const std::string root = std::string(kRootItemName);
    // Unlike belowRoot, this keeps a leading slash: "Root" gives "", "Root/DCIM" gives "/DCIM",
    // and any other path "X" gives "/X". File lines thus read "/DCIM/IMG.JPG", or "/name" at the
    // root.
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
    // Flushing before the state check makes a failed write (for example on a full disk) show here
    // as a failure, not pass silently as kExitOk.
    out.flush();
    if (!out) {
        io.err << "pellorin " << command << ": cannot write " << escapeControlCharacters(target)
               << "\n";
        return kExitFailure;
    }
    return kExitOk;
}

bool printResultListing(Session& session, Json* doc, CommandIo& io, const std::string& command,
                        bool longForm) {
    std::ostream& out = io.out;
    // Each folder header is its path plus "/"; the --long columns are added only when the folder
    // has a node. The file rows below it are indented by four spaces.
    auto text = [&](const ListingFolder& folder, const std::vector<ListRow>& files) {
        const RecoveredNode* node = folder.node;
        out << escapeControlCharacters(folder.path) << "/"
            << (node && node->deleted ? "  [deleted]" : "")
            << (longForm && node ? longColumns(node->selfCluster, folder.times) : "") << "\n";
        for (const ListRow& f : files) {
            const std::string was = f.originalPath.empty()
                                        ? ""
                                        : "  [was " + escapeControlCharacters(f.originalPath) + "]";
            // Each file row is name, type, size, date and time, then every mark that applies in a
            // fixed order, the original path, and the --long columns last.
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
    };
    // With `doc`, the listing goes into (*doc)["listing"] and the text lambda is not used; without
    // it, the text goes to io.out.
    Status st = doc ? resultListingJson(session, (*doc)["listing"]) : walkResult(session, text);
    if (!st) {
        if (doc) (*doc)["error"] = st.error().message;
        io.err << "pellorin " << command << ": " << escapeEachLine(st.error().message) << "\n";
        return false;
    }
    // The note about a medium shorter than its file system needs a reader. If the selected source
    // cannot be opened, the note is skipped and the listing still counts as successful.
    if (auto reader = session.openSelected()) {
        ListContext ctx{session, *reader};
        if (const std::string note = mediumShorterNote(ctx); !note.empty()) {
            if (doc) (*doc)["notes"].push_back(note);
            io.err << "pellorin " << command << ": " << note << "\n";
        }
    }
    return true;
}

int runSave(Session& session, JobContext& job, JobReporter& reporter, const SaveRequest& request,
            Json* doc, const std::string& command, CommandIo& io) {
    // Only a TerminalReporter gets a unit. "bytes" with 1 byte per unit makes its rate print as
    // throughput, and the reset of started_ restarts its rate and timing for the save.
    auto* term = dynamic_cast<TerminalReporter*>(&reporter);
    if (term) term->setUnit("bytes", 1);
    // Seeded with an error only so that the Result can be declared before the scope that assigns
    // it. The save always overwrites it.
    Result<SaveSummary> saved = makeError(ErrorKind::Cancelled, "not run");
    int signal = 0;
    {
        // The block ends before term->finish(), so the watcher thread is joined and the signal
        // mask restored before the summary is printed. The signal is read while the guard is still
        // alive.
        StopOnSignal stopOnSignal(job.stopSource(), reporter, "Stopping the save...");
        saved = saveSelection(session, request, job);
        signal = stopOnSignal.signal();
    }
    if (term) term->finish();
    if (!saved) {
        if (doc)
            (*doc)["save"] = {{"destination", request.destination},
                              {"error", saved.error().message}};
        io.err << "pellorin " << command << ": " << escapeEachLine(saved.error().message) << "\n";
        return kExitFailure;
    }
    // On success, the counts go either to the JSON "save" object or to the text summary on stdout.
    // The medium summary goes to stderr in both cases.
    const SaveSummary& s = *saved;
    const SaveCounters& c = s.counters;
    if (doc) {
        Json& j = (*doc)["save"];
        j = Json::object();
        j["destination"] = s.destination;
        j["selectedFiles"] = c.selectedFiles;
        j["filesSaved"] = c.filesSaved;
        j["foldersMade"] = c.foldersMade;
        j["invalid"] = c.invalid;
        j["failed"] = c.failed;
        j["skipped"] = c.skipped;
        j["bytesWritten"] = c.bytesWritten;
        j["destinationFull"] = s.destinationFull;
        j["stopped"] = s.stopped;
        j["complete"] = s.complete();
        j["notSaved"] = c.failures;
        j["notWhole"] = c.notWhole;
        j["notSavedWhole"] = c.notWholeFiles;
        (*doc)["medium"] = mediumJson(session.medium, c.damagedFiles);
    } else {
        for (const std::string& line : saveSummaryLines(s))
            io.out << escapeControlCharacters(line) << "\n";
    }
    printMediumSummary(session.medium, c.damagedFiles, io);
    if (auto reader = session.openSelected()) {
        ListContext ctx{session, *reader};
        if (const std::string note = mediumShorterNote(ctx); !note.empty())
            io.err << "pellorin " << command << ": " << note << "\n";
    }
    // The order of checks sets the exit code: a signal first (130 for SIGINT, 2, and 143 for
    // SIGTERM, 15), then a medium that stopped answering, then completeness.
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
               const std::vector<std::string>& only, Json* doc, const std::string& command,
               CommandIo& io, bool keepDates) {
    ResultTree& tree = session.tree;
    SaveRequest request;
    request.destination = dest;
    request.keepDates = keepDates;
    // With no `only`, the request keeps empty folders and files and the whole tree is saved. A
    // reader is opened only to look up the files named.
    if (!only.empty()) {
        auto reader = session.openSelected();
        if (!reader) {
            if (doc) (*doc)["error"] = reader.error().message;
            io.err << "pellorin " << command << ": " << escapeEachLine(reader.error().message)
                   << "\n";
            return kExitFailure;
        }
        ListContext ctx{session, *reader};
        for (const std::string& path : only) {
            // A path that names a folder is taken as that folder, even if a file of the same name
            // exists.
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
            // Every row of the folder whose name matches is added, so a name held by several
            // entries saves all of them.
            if (folder != kNoTreeItem)
                for (ListRow& row : listFiles(ctx, folder))
                    if (row.name == name) {
                        request.files.push_back(row);
                        found = true;
                    }
            // The first path that matches nothing stops the command before anything is saved.
            if (!found) {
                if (doc) (*doc)["error"] = "no folder or file '" + path + "' in the recovered tree";
                io.err << "pellorin " << command << ": no folder or file '"
                       << escapeControlCharacters(path) << "' in the recovered tree\n";
                return kExitFailure;
            }
        }
    }
    return runSave(session, job, reporter, request, doc, command, io);
}

}  // namespace pellorin::cli
