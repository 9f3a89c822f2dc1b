// SPDX-License-Identifier: GPL-3.0-or-later
// pellorin load-log FILE.RMX: loads the result of an earlier Basic or Deep Search from its
// recovery log, checks that the medium is attached, and lists or saves from it without
// scanning again.

#include <filesystem>
#include <iostream>
#include <ostream>

#include "args.h"
#include "cli_decisions.h"
#include "command.h"
#include "commands_common.h"
#include "deep_output.h"
#include "io/system_view.h"
#include "json.h"
#include "log/log_file.h"
#include "log/log_format.h"
#include "log/log_path_media.h"
#include "log/log_session.h"
#include "log/log_texts.h"
#include "platform/file_source.h"
#include "result_output.h"
#include "session/session.h"
#include "support/display_escape.h"
#include "support/text.h"
#include "terminal_reporter.h"

namespace pellorin::cli {

// Runs in three stages. Options are checked first. The log's medium record is then peeked at to
// fill LogLoadOptions with where the medium may be, and loadRecoveryLog rebuilds the search result
// in a Session. That result goes either to DeepOutput for a Deep search or to the shared basic
// listing and save helpers. Nothing is listed or saved unless the load outcome is Loaded.
int runLoadLog(const std::vector<std::string>& argv, CommandIo& io) {
    auto args = parseArgs(argv, optionsOf("load-log"));
    if (args.has("--help")) return printUsage("load-log", io);
    const auto& pos = args.positionals();
    // Exactly one positional argument is taken: none, or a second one, is a usage error, which
    // runCommandLine turns into exit 2.
    if (pos.empty()) throw UsageError("load-log needs the FILE.RMX to load");
    if (pos.size() > 1) throw UsageError("unexpected argument '" + pos[1] + "'");
    const std::string logPath = pos[0];
    const CollisionPolicy policy = collisionPolicyOption(args.value("--collisions"));
    const auto only = args.values("--only");
    // Checked before any file is touched, so "load-log X --only A" fails as a usage error even
    // when X cannot be read.
    if (!only.empty() && !args.has("--out")) throw UsageError("--only needs --out DIR");
    const auto source = args.value("--source");
    JsonRun json(args.has("--json"), "load-log", io);
    if (json) json["log"] = logPath;
    const ListingChoice listing = listingChoice(args);
    const bool keepDates = !args.has("--no-dates");

    // A --source path that does not exist fails here with exit 1, before the log is read at all.
    if (source && !std::filesystem::exists(*source)) {
        io.err << "pellorin load-log: " << escapeControlCharacters(*source) << " does not exist\n";
        return kExitFailure;
    }
    // Peek at the medium the log names: it is offered when it still exists, and tells whether
    // a medium named with --source is a volume or a disk.
    auto system = makeLinuxSystemView();
    FileSourceOpener opener(io.devices);
    LogLoadOptions options;
    bool logicalForm = false;
    {
        // This read is separate from the one loadRecoveryLog does: when the file cannot be read
        // nothing is added here, and the loader reports the failure itself.
        auto bytes = readLogFile(logPath);
        if (bytes) {
            try {
                LogReader in(*bytes);
                (void)readLogHeader(in);
                const LogMedium m = readLogMedium(in);
                // Stays false when the log cannot be read or parsed, so a --source medium is then
                // handed to setNamedMedium as not logical.
                logicalForm = m.form == LogMediumForm::Logical;
                std::string named = m.identity;
                // For a physical medium only the first part returned by splitIdentity is the path
                // looked up; a logical identity is used whole.
                if (m.form == LogMediumForm::Physical) named = splitIdentity(m.identity).first;
                // With --source the logged path is not offered at all; only the named medium is.
                if (!source) addPathMedia(*system, named, options);
            } catch (const LogFormatError&) {
                // The loader below says that the file is corrupted.
            }
        }
    }
    if (source)
        setNamedMedium(*system, *source, logicalForm, options);
    else
        addAttachedMedia(*system, opener, options);

    Session session(std::make_shared<FileSourceOpener>(io.devices));
    TerminalReporter reporter(io.err, io.errIsTerminal, "folders", 0);
    reporter.setQuiet(args.has("--quiet"));
    // CliDecisions may ask on stdin only when stdin and stderr are both terminals; the
    // --collisions choice is handed to it as the policy.
    CliDecisions decisions(std::cin, io.err, io.inIsTerminal && io.errIsTerminal, policy);
    JobContext job = session.makeJob(reporter, decisions);
    const LogLoadResult loaded = loadRecoveryLog(logPath, session, options, job);
    reporter.finish();
    // Only Loaded goes on: Declined gets a fixed text, and every other outcome reports the
    // loader's own message, with exit 1 in both cases.
    switch (loaded.outcome) {
        case LogLoadOutcome::Loaded:
            break;
        case LogLoadOutcome::Declined:
            if (json) json["error"] = "the log was not loaded";
            io.err << "pellorin load-log: the log was not loaded\n";
            return kExitFailure;
        default:
            if (json) json["error"] = loaded.message;
            io.err << "pellorin load-log: " << escapeEachLine(loaded.message) << "\n";
            return kExitFailure;
    }
    io.err << escapeEachLine(loaded.message) << " (" << searchModeName(session.mode()) << ", "
           << fsKindName(session.selection.fsKind) << " on "
           << escapeControlCharacters(loaded.devicePath) << ", " << session.nodes.size()
           << " folders)\n";
    if (json) {
        json["source"] = loaded.devicePath;
        json["searchMode"] = session.mode() == SearchMode::Deep ? "deep" : "basic";
        // fileSystem is left out of the JSON when the selection holds no file-system kind, while
        // the text line above passes the optional as it is.
        if (session.selection.fsKind)
            json["fileSystem"] = std::string(fsKindText(*session.selection.fsKind));
        json["folders"] = session.nodes.size();
        json["medium"] = mediumJson(session.medium, {});
    }

    // A Deep result returns from inside this block, so the basic listing and save below run only
    // for a Basic result.
    if (session.mode() == SearchMode::Deep) {
        // A Deep result may hold several file systems: listed and saved as the deep command
        // does.
        DeepOutput output(session, io);
        // An --only path that DeepOutput cannot use ends the run with exit 2 before anything is
        // listed or written.
        if (!output.restrictTo(only)) return kExitUsage;
        if (listing.listing)
            if (!(json ? output.listJson(*json.doc()) : output.listText(listing.longForm)))
                return kExitFailure;
        if (listing.body)
            if (int rc = output.writeBody(*listing.body); rc != kExitOk) return rc;
        if (auto out = args.value("--out"))
            return output.save(*out, job, reporter, json.doc(), keepDates);
        return kExitOk;
    }

    if (listing.listing)
        if (!printResultListing(session, json.doc(), io, "load-log", listing.longForm))
            return kExitFailure;
    if (listing.body)
        if (int rc = writeBodyFile(session, *listing.body, {}, io, "load-log"); rc != kExitOk)
            return rc;
    // Without --out, --only is empty by the check at the top, so after the listing nothing is left
    // to do.
    if (!args.has("--out")) return kExitOk;
    return saveResult(session, job, reporter, *args.value("--out"), only, json.doc(), "load-log",
                      io, keepDates);
}

}  // namespace pellorin::cli

namespace pellorin::cli {

// Declared extern first because a const object at namespace scope otherwise has internal linkage;
// commands.cpp reaches this text through the same extern declaration.
extern const char* const kLoadLogUsage;
const char* const kLoadLogUsage =
    "Usage: pellorin load-log FILE.RMX [-l [--long] | --body FILE]\n"
    "                         [-o DIR [--only TREE-PATH ...] [--no-dates]] [--source PATH]\n"
    "                         [--collisions ask|overwrite|skip|rename] [--json] [-q]\n"
    "\n"
    "Loads the result of an earlier 'basic' or 'deep' search from its recovery log (written\n"
    "with --log) and lists or saves from it without scanning again. The medium the log was\n"
    "saved from must be attached: it is looked for where it was; one of the same size (a\n"
    "volume) or description (a disk) found elsewhere is offered after a question. --source\n"
    "names where the medium is now (device names move between plug-ins); it is read when its\n"
    "size (and, for a device, its model and serial) are the logged ones, else only after the\n"
    "moved-medium question.\n";

}  // namespace pellorin::cli
