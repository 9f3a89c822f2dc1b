// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The plain-text error log: one entry appended per error report, never truncated. The entries'
// text is made here; where it is written is the platform's (FileErrorLog, which writes through
// the output seam), so tests can hand in a log that fills up or is refused.

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "support/error_report.h"

namespace pellorin {

class ErrorLog {
  public:
    virtual ~ErrorLog() = default;

    // $XDG_STATE_HOME/pellorin/Error_Log.txt, or ~/.local/state/pellorin/Error_Log.txt.
    // The program's own folder is not writable once installed, hence the state folder.
    static std::filesystem::path defaultPath();

    const std::filesystem::path& path() const { return file_; }

    // Appends one entry stamped with the current local time. Failures are swallowed: a broken
    // log must never hide the report itself.
    void append(const ErrorReport& report) const noexcept;
    void append(const ErrorReport& report, const std::tm& localTime) const noexcept;

    // Appends an entry of its own kind: the date line, `lines` ("Name\t:\tvalue"), the rule.
    void appendLines(const std::vector<std::string>& lines) const noexcept;

    // The entry's text: four lines, each ending "\r\n".
    static std::string formatEntry(const ErrorReport& report, const std::tm& localTime);

  protected:
    explicit ErrorLog(std::filesystem::path file) : file_(std::move(file)) {}
    // Appends one entry's text to the file; may throw, the callers swallow it.
    virtual void write(const std::string& entry) const = 0;

  private:
    static std::string stampLine(const std::tm& localTime);

    std::filesystem::path file_;
};

}  // namespace pellorin
