// SPDX-License-Identifier: GPL-3.0-or-later
// pellorin cat SOURCE PATH: one file of the Basic Search's tree, deleted ones included, written
// to stdout as the save reads it (its layout, unreadable sectors as zeros, a short chain cut).

#include <iostream>
#include <ostream>
#include <vector>

#include "args.h"
#include "basic_volume.h"
#include "cli_decisions.h"
#include "command.h"
#include "commands_common.h"
#include "medium_report.h"
#include "platform/file_source.h"
#include "save/listing.h"
#include "save/save_engine.h"
#include "session/basic_search.h"
#include "session/session.h"
#include "stop_on_signal.h"
#include "support/display_escape.h"
#include "support/text.h"
#include "terminal_reporter.h"

namespace pellorin::cli {

namespace {

// The save's one file, appended to a stream; nothing is made, named or removed anywhere.
class StreamOutput : public OutputFiles {
  public:
    explicit StreamOutput(std::ostream& out) : out_(out) {}
    // Every folder, rename, remove and destination call reports success without touching the file
    // system. The save engine can therefore run its usual steps while only file bytes reach the
    // stream.
    Status useDestination(const std::filesystem::path&) override { return Status::success(); }
    Status makeFolder(const std::filesystem::path&) override { return Status::success(); }
    // The path and mode are ignored, and each call wraps the same stream in a new File. If more
    // than one file were created, their bytes would follow one another in the stream; cat selects
    // exactly one.
    Result<std::unique_ptr<OutputFile>> create(const std::filesystem::path&, CreateMode) override {
        return std::unique_ptr<OutputFile>(std::make_unique<File>(out_));
    }
    // Every path reads as absent, so no existing file is ever found at a destination.
    bool exists(const std::filesystem::path&) override { return false; }
    Status remove(const std::filesystem::path&) override { return Status::success(); }
    Status rename(const std::filesystem::path&, const std::filesystem::path&) override {
        return Status::success();
    }
    // No free-space figure exists for a stream, so none is given.
    std::optional<std::uint64_t> freeBytes(const std::filesystem::path&) override {
        return std::nullopt;
    }

  private:
    class File : public OutputFile {
      public:
        explicit File(std::ostream& out) : out_(out) {}
        // The stream state is checked after each write, so a failed write, such as a closed pipe,
        // becomes an Io error. Once the stream has failed it stays failed, so every later write
        // also reports the error.
        Status write(ByteSpan bytes) override {
            out_.write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
            if (!out_) return makeError(ErrorKind::Io, "cannot write to standard output");
            return Status::success();
        }
        // The flush makes buffered bytes that cannot reach standard output show up as an error at
        // close instead of going unreported.
        Status close() override {
            out_.flush();
            if (!out_) return makeError(ErrorKind::Io, "cannot write to standard output");
            return Status::success();
        }

      private:
        // Only a reference is held, so the stream must outlive every File created from it.
        std::ostream& out_;
    };
    std::ostream& out_;
};

}  // namespace

// The command needs exactly two positionals. It picks a Basic volume, runs the Basic Search, finds
// the named file row in the recovered tree and saves it through StreamOutput to io.out. It returns
// 128 plus the signal if stopped, and kExitFailure if the file is missing or not written whole.
int runCat(const std::vector<std::string>& argv, CommandIo& io) {
    auto args = parseArgs(argv, optionsOf("cat"));
    if (args.has("--help")) return printUsage("cat", io);
    const auto& pos = args.positionals();
    if (pos.size() < 2)
        throw UsageError("cat needs a SOURCE and the PATH of a file in its recovered tree");
    // Only the first surplus argument is named in the message.
    if (pos.size() > 2) throw UsageError("unexpected argument '" + pos[2] + "'");
    const std::string& source = pos[0];
    const std::string& path = pos[1];

    // The probe serves only to choose the volume and to supply the total sector count and byte
    // size used below.
    std::optional<SectorReader> opened = openProbe(source, "cat", io);
    if (!opened) return kExitFailure;
    SectorReader& probe = *opened;
    const std::optional<LocatedVolume> chosen = chooseBasicVolume(args, probe, source, "cat", io);
    if (!chosen) return kExitFailure;
    Session session(std::make_shared<FileSourceOpener>(io.devices));
    selectBasicVolume(session, source, *chosen, probe.totalSectors());
    // Any nonzero code from loading the medium map is returned unchanged.
    if (int rc = loadMediumMap(args, source, probe.sizeBytes(), session.medium, "cat", io);
        rc != kExitOk)
        return rc;

    TerminalReporter reporter(io.err, io.errIsTerminal, "sectors", kSectorSize);
    reporter.setQuiet(args.has("--quiet"));
    CliDecisions decisions(std::cin, io.err, false, CollisionPolicy::Overwrite);
    JobContext job = session.makeJob(reporter, decisions);
    // Result needs a starting value; this placeholder error is replaced by the search's result
    // inside the block.
    Result<BasicSearchOutcome> outcome = makeError(ErrorKind::Cancelled, "not run");
    int signal = 0;
    {
        // The signal guard lives only for the search, and its signal is read before the guard is
        // destroyed.
        StopOnSignal stopOnSignal(job.stopSource(), reporter, "Stopping the search...");
        outcome = runBasicSearch(session, job);
        signal = stopOnSignal.signal();
    }
    reporter.finish();
    // The signal check comes before the outcome check, so a stopped search exits as a shell
    // expects, for example SIGINT 2 gives 130, even when the outcome is an error.
    if (signal != 0) return 128 + signal;
    if (!outcome) return failSource(io, outcome.error());
    if (!outcome->paramsFound) {
        io.err << "pellorin cat: " << kNoParametersFound << "\n";
        return kExitFailure;
    }

    // The file's row as its folder lists it ("DCIM/100CAMRA/_MG_0003.JPG", "Root/README.TXT").
    auto reader = session.openSelected();
    if (!reader) return failSource(io, reader.error());
    ListContext ctx{session, *reader};
    // The path is split at its last slash. "DCIM/100CAMRA/_MG_0003.JPG" gives folder
    // "DCIM/100CAMRA" and name "_MG_0003.JPG", while "README.TXT" has no slash and gives folder ""
    // and the whole path as the name.
    const auto slash = path.rfind('/');
    const TreeItemId folder =
        session.tree.findByPath(slash == std::string::npos ? "" : path.substr(0, slash));
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::optional<ListRow> file;
    // Folders are skipped and names must match exactly. The first matching row wins, and an
    // unknown folder leaves file empty.
    if (folder != kNoTreeItem)
        for (ListRow& row : listFiles(ctx, folder))
            if (!row.isFolder && row.name == name) {
                // The row is given the folder's id as its tree item before being handed to the
                // save.
                row.treeItem = folder;
                file = std::move(row);
                break;
            }
    if (!file) {
        io.err << "pellorin cat: no file '" << escapeControlCharacters(path)
               << "' in the recovered tree\n";
        return kExitFailure;
    }

    StreamOutput output(io.out);
    SaveOptions options;
    options.destination = "/";  // held by StreamOutput only: nothing is made there
    options.output = &output;
    SaveJob save(session, job, options);
    Result<SaveCounters> saved = makeError(ErrorKind::Cancelled, "not run");
    SaveSelection selection;
    // The selection holds this one file and no folders.
    selection.files.push_back(*file);
    {
        StopOnSignal stopOnSignal(job.stopSource(), reporter, "Stopping...");
        saved = save.run(selection);
        signal = stopOnSignal.signal();
    }
    // A save error is returned before the signal is checked, the reverse of the order used after
    // the search.
    if (!saved) return failSource(io, saved.error());
    const SaveCounters& c = *saved;
    if (signal != 0) return 128 + signal;
    // File names are escaped so control characters in recovered names cannot act on the terminal.
    for (const std::string& f : c.failures)
        io.err << "pellorin cat: not written whole: " << escapeControlCharacters(f) << "\n";
    for (const std::string& f : c.notWholeFiles)
        io.err << "pellorin cat: cut short: " << escapeControlCharacters(f) << "\n";
    printMediumSummary(session.medium, c.damagedFiles, io);
    if (!c.damagedFiles.empty())
        io.err << "pellorin cat: unreadable sectors of '" << escapeControlCharacters(path)
               << "' were written as zeros\n";
    // Success needs exactly one file saved, no failure or cut, no zero-filled sectors and a medium
    // still present; anything else gives kExitFailure after the bytes have already been written.
    const bool whole = c.filesSaved == 1 && c.failed == 0 && c.notWhole == 0 &&
                       c.damagedFiles.empty() && !c.mediumGone;
    return whole ? kExitOk : kExitFailure;
}

}  // namespace pellorin::cli
