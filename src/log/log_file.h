// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading and writing a recovery log file as a whole.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "io/output_files.h"
#include "support/result.h"

namespace pellorin {

// The whole file. Fails naming the path and the reason (missing, a directory, unreadable).
Result<std::vector<std::uint8_t>> readLogFile(const std::string& path);

// Writes `bytes` to `path` through a temporary file in the same folder that replaces `path`
// only once complete, so a failed save leaves no half-written log and any older log intact.
// What stands at `path` is replaced only when it is a regular file: a device node, a link or a
// folder is refused. Writes through `output` (unset: the local file
// system, below the log's folder).
Status writeLogFile(const std::string& path, std::string_view bytes, OutputFiles* output = nullptr);

// Refuses a log path where a file other than an earlier recovery log stands (the searched
// image, a device node, any other file), and one that is the searched source itself (the same
// file, or its device node).
Status checkLogPathIsNotSource(const std::string& logPath, const std::string& sourcePath);
// Refuses a log whose folder lies on the device being recovered (platform/same_device.h).
Status checkLogFolderIsNotOnSource(const std::string& logPath, const std::string& sourcePath);

}  // namespace pellorin
