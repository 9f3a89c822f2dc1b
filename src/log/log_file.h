#pragma once
// Reading and writing a recovery log file as a whole.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace pellorin {

// The whole file. Fails naming the path and the reason (missing, a directory, unreadable).
Result<std::vector<std::uint8_t>> readLogFile(const std::string& path);

// Writes `bytes` to `path` through a temporary file in the same folder that replaces `path`
// only once complete, so a failed save leaves no half-written log and any older log intact.
Status writeLogFile(const std::string& path, std::string_view bytes);

}  // namespace pellorin
