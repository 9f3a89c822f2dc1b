#include "commands_common.h"

#include <ostream>

namespace pellorin::cli {

int printUsage(const std::string& command, CommandIo& io) {
    for (const auto& c : commands())
        if (command == c.name) io.out << c.usage;
    return kExitOk;
}

std::string requireSource(const ParsedArgs& args, const std::string& command) {
    const auto& pos = args.positionals();
    if (pos.empty()) throw UsageError(command + " needs a SOURCE (a device such as /dev/sdb or an image file)");
    if (pos.size() > 1) throw UsageError("unexpected argument '" + pos[1] + "'");
    return pos[0];
}

int failSource(CommandIo& io, const Error& error) {
    io.err << "pellorin: " << error.message << "\n";
    return kExitFailure;
}

}  // namespace pellorin::cli
