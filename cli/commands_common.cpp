#include "commands_common.h"

#include <ostream>

#include "io/system_view.h"
#include "log/log_path_media.h"
#include "log/log_texts.h"
#include "platform/file_source.h"
#include "session/session.h"
#include "support/display_escape.h"
#include "support/text.h"

namespace pellorin::cli {

int printUsage(const std::string& command, CommandIo& io) {
    for (const auto& c : commands())
        if (command == c.name) io.out << c.usage;
    return kExitOk;
}

std::string requireSource(const ParsedArgs& args, const std::string& command) {
    const auto& pos = args.positionals();
    if (pos.empty())
        throw UsageError(command + " needs a SOURCE (a device such as /dev/sdb or an image file)");
    if (pos.size() > 1) throw UsageError("unexpected argument '" + pos[1] + "'");
    return pos[0];
}

int failSource(CommandIo& io, const Error& error) {
    io.err << "pellorin: " << escapeEachLine(error.message) << "\n";
    return kExitFailure;
}

int writeSearchLog(const Session& session, const SearchedSource& source, const std::string& logPath,
                   const std::string& command, CommandIo& io) {
    const std::string refusal = saveLogRefusal(!session.tree.empty(), false);
    if (!refusal.empty()) {
        io.err << "pellorin " << command << ": " << refusal << "\n";
        return kExitFailure;
    }
    auto system = makeLinuxSystemView();
    FileSourceOpener opener(io.devices);
    const LogSourceInfo info = logSourceForPath(*system, opener, source.path, source.isVolume,
                                                source.partitionNumber, source.caption);
    if (Status st = saveRecoveryLog(session, info, logPath); !st) {
        io.err << "pellorin " << command << ": " << escapeEachLine(st.error().message) << "\n";
        return kExitFailure;
    }
    io.err << logtext::kSaved << " (" << escapeControlCharacters(logPath) << ")\n";
    return kExitOk;
}

}  // namespace pellorin::cli
