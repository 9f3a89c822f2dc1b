// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The pellorin subcommands: each lives in its own cmd_*.cpp and is listed in commands.cpp.

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "args.h"

namespace pellorin {
class DeviceOpener;
}

namespace pellorin::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // a source or file that cannot be read or written
inline constexpr int kExitUsage = 2;    // malformed command line

struct CommandIo {
    std::ostream& out;  // results
    std::ostream& err;  // progress and messages
    bool errIsTerminal = false;
    bool inIsTerminal = false;
    // Asked for raw devices this user may not open (UDisks2 in a desktop session); may be null.
    std::shared_ptr<DeviceOpener> devices = nullptr;
};

using CommandFn = int (*)(const std::vector<std::string>& args, CommandIo& io);

struct CommandInfo {
    const char* name;
    const char* summary;  // one line for `pellorin --help`
    const char* usage;    // synopsis and description; the option lines come from `options`
    CommandFn run;
    std::vector<OptionSpec> options;  // what the parser takes, the help lists and shells offer
};

const std::vector<CommandInfo>& commands();
// The option table of a command (empty for an unknown name).
const std::vector<OptionSpec>& optionsOf(const std::string& command);

// Runs a command line (without the program name); what main() does.
int runCommandLine(const std::vector<std::string>& args, CommandIo& io);

}  // namespace pellorin::cli
