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
#include "log/log_file.h"
#include "log/log_format.h"
#include "log/log_session.h"
#include "log/log_texts.h"
#include "log_media.h"
#include "result_output.h"
#include "support/session.h"
#include "terminal_reporter.h"

namespace pellorin::cli {

namespace {

// With --source the user has said where the medium is now: a moved-medium question is
// answered Yes (and shown); the other questions keep the command line's answers.
class SourceNamedDecisions : public CliDecisions {
  public:
    using CliDecisions::CliDecisions;
    SourceNamedDecisions(std::istream& in, std::ostream& err, bool interactive,
                         CollisionPolicy collisions, bool sourceNamed)
        : CliDecisions(in, err, interactive, collisions), err_(err), sourceNamed_(sourceNamed) {}
    bool confirm(const std::string& question) override {
        if (sourceNamed_ && question.rfind("Original Media connection order", 0) == 0) {
            err_ << question << " Yes (--source)\n";
            return true;
        }
        return CliDecisions::confirm(question);
    }

  private:
    std::ostream& err_;
    bool sourceNamed_ = false;
};

}  // namespace

int runLoadLog(const std::vector<std::string>& argv, CommandIo& io) {
    auto args = parseArgs(argv, {{"--list", false},
                                 {"--out", true},
                                 {"--only", true, true, true},
                                 {"--source", true},
                                 {"--collisions", true},
                                 {"--json", false}});
    if (args.has("--help")) return printUsage("load-log", io);
    const auto& pos = args.positionals();
    if (pos.empty()) throw UsageError("load-log needs the FILE.RMX to load");
    if (pos.size() > 1) throw UsageError("unexpected argument '" + pos[1] + "'");
    const std::string logPath = pos[0];
    const CollisionPolicy policy = collisionPolicyOption(args.value("--collisions"));
    const auto only = args.values("--only");
    if (!only.empty() && !args.has("--out")) throw UsageError("--only needs --out DIR");
    const bool json = args.has("--json");
    const auto source = args.value("--source");

    // Peek at the medium the log names so that it can be offered when it still exists.
    LogLoadOptions options;
    if (source) {
        if (!std::filesystem::exists(*source)) {
            io.err << "pellorin load-log: " << *source << " does not exist\n";
            return kExitFailure;
        }
        addAttachedMedia(*source, options);
    }
    bool logicalForm = false;
    {
        auto bytes = readLogFile(logPath);
        if (bytes) {
            try {
                LogReader in(*bytes);
                (void)readLogHeader(in);
                const LogMedium m = readLogMedium(in);
                logicalForm = m.form == LogMediumForm::Logical;
                std::string named = m.identity;
                if (m.form == LogMediumForm::Physical) named = splitIdentity(m.identity).first;
                addAttachedMedia(named, options);
            } catch (const LogFormatError&) {
                // The loader below says that the file is corrupted.
            }
        }
    }

    addDiscoveredMedia(options);
    if (source) setUserNamedMedium(*source, logicalForm, options);

    Session session;
    TerminalReporter reporter(io.err, io.errIsTerminal, "folders", 0);
    SourceNamedDecisions decisions(std::cin, io.err, io.inIsTerminal && io.errIsTerminal, policy,
                                   source.has_value());
    JobContext job = session.makeJob(reporter, decisions);
    const LogLoadResult loaded = loadRecoveryLog(logPath, session, options, job);
    reporter.finish();
    switch (loaded.outcome) {
        case LogLoadOutcome::Loaded:
            break;
        case LogLoadOutcome::Declined:
            io.err << "pellorin load-log: the log was not loaded\n";
            return kExitFailure;
        default:
            io.err << "pellorin load-log: " << loaded.message << "\n";
            return kExitFailure;
    }
    io.err << loaded.message << " (" << searchModeName(session.mode()) << ", "
           << session.selection.fsText << " on " << loaded.devicePath << ", "
           << session.nodes.size() << " folders)\n";

    if (session.mode() == SearchMode::Deep) {
        // A Deep result may hold several file systems: listed and saved as the deep command
        // does.
        DeepOutput output(session, io);
        if (!output.restrictTo(only)) return kExitUsage;
        if (args.has("--list") || !args.has("--out"))
            if (!(json ? output.listJson() : output.listText())) return kExitFailure;
        if (auto out = args.value("--out")) return output.save(*out, job, reporter);
        return kExitOk;
    }

    if (args.has("--list") || !args.has("--out"))
        if (!printResultListing(session, json, io, "load-log")) return kExitFailure;
    if (!args.has("--out")) return kExitOk;
    return saveResult(session, job, reporter, *args.value("--out"), only, json, "load-log", io);
}

}  // namespace pellorin::cli

namespace pellorin::cli {

extern const char* const kLoadLogUsage;
const char* const kLoadLogUsage =
    "Usage: pellorin load-log FILE.RMX [--list] [--out DIR] [--only TREE-PATH ...]\n"
    "                         [--source PATH] [--collisions ask|overwrite|skip|rename] [--json]\n"
    "\n"
    "Loads the result of an earlier 'basic' or 'deep' search from its recovery log (written\n"
    "with --log) and lists or saves from it without scanning again. The medium the log was\n"
    "saved from must be attached: it is looked for where it was; one of the same size (a\n"
    "volume) or description (a disk) found elsewhere is offered after a question.\n"
    "  --source PATH  where the medium is now (device names move between plug-ins); the\n"
    "                 moved-medium question is then answered Yes\n"
    "  --list         print the loaded tree with each folder's files (the default)\n"
    "  --out DIR      save everything (as if Root were checked) into DIR\n"
    "  --only P ...   with --out: save only these tree paths\n"
    "  --collisions   what to do when a file exists in DIR (default: ask on a terminal,\n"
    "                 else rename)\n"
    "  --json         machine-readable listing and save summary\n";

}  // namespace pellorin::cli
