// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The error log in its file ($XDG_STATE_HOME/pellorin/Error_Log.txt by default), appended to
// through the output seam: a link planted in the log's place is refused, never written through.

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "io/output_files.h"
#include "support/error_log.h"

namespace pellorin {

class FileErrorLog : public ErrorLog {
  public:
    // `out` defaults to the local file system.
    explicit FileErrorLog(std::filesystem::path file, std::shared_ptr<OutputFiles> out = nullptr);

  private:
    void write(const std::string& entry) const override;

    std::shared_ptr<OutputFiles> out_;
    mutable std::mutex mutex_;  // the jobs of several windows may report at once
};

}  // namespace pellorin
