// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/file_error_log.h"

#include <system_error>

#include "platform/output_file.h"

namespace pellorin {

FileErrorLog::FileErrorLog(std::filesystem::path file, std::shared_ptr<OutputFiles> out)
    : ErrorLog(std::move(file)), out_(out ? std::move(out) : makeLocalOutputFiles()) {}

void FileErrorLog::write(const std::string& entry) const {
    const std::lock_guard lock(mutex_);
    const std::filesystem::path folder = path().parent_path();
    // The log's own folder is the program's: made here, and the destination of the writes.
    std::error_code ec;
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    if (!out_->useDestination(folder.empty() ? "." : folder)) return;
    auto file = out_->create(path(), CreateMode::Append);
    if (!file) return;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(entry.data());
    (void)file.value()->write(ByteSpan(bytes, entry.size()));
    (void)file.value()->close();
}

}  // namespace pellorin
