#pragma once
// Helpers shared by the subcommands: usage printing, the source argument, failure messages.

#include <string>

#include "args.h"
#include "command.h"
#include "support/result.h"

namespace pellorin::cli {

// Prints the usage of `command` to stdout; returns kExitOk.
int printUsage(const std::string& command, CommandIo& io);
// The single SOURCE positional; throws UsageError when missing or when there are extras.
std::string requireSource(const ParsedArgs& args, const std::string& command);
// Prints "pellorin: <message>" for a source that cannot be used; returns kExitFailure.
int failSource(CommandIo& io, const Error& error);

}  // namespace pellorin::cli
