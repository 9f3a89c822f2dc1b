#pragma once
// Start-up rules of the desktop program that do not need a window: the recovery-log path from
// the command line and the header check of a log.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/bytes.h"

namespace pellorin::gui {

// The whole command line is the log path; one leading double quote, and then one trailing
// double quote, are removed, so "a b.RMX" (quoted) and a b.RMX name the same file.
std::string logPathFromCommandLine(const std::string& commandLine);

// What the header of a recovery log says, read from its first bytes.
struct LogHeader {
    bool markerOk = false;
    std::uint32_t mode = 0;
    // A log the program can open: the marker matches and it was saved by Basic or Deep Search.
    bool usable() const { return markerOk && (mode == 1 || mode == 2); }
};
// Reads source kind, marker, caption and search mode; nothing when the bytes end too early or
// a string is malformed.
std::optional<LogHeader> readLogHeader(ByteSpan bytes);

}  // namespace pellorin::gui
