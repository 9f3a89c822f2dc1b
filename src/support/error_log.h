#pragma once
// The plain-text error log: one entry appended per error report, never truncated.

#include <ctime>
#include <filesystem>
#include <string>

#include "support/error_report.h"

namespace pellorin {

class ErrorLog {
public:
    explicit ErrorLog(std::filesystem::path file) : file_(std::move(file)) {}

    // $XDG_STATE_HOME/pellorin/Error_Log.txt, or ~/.local/state/pellorin/Error_Log.txt.
    // The program's own folder is not writable once installed, hence the state folder.
    static std::filesystem::path defaultPath();

    const std::filesystem::path& path() const { return file_; }

    // Appends one entry stamped with the current local time. Failures are swallowed: a broken
    // log must never hide the report itself.
    void append(const ErrorReport& report) const noexcept;
    void append(const ErrorReport& report, const std::tm& localTime) const noexcept;

    // The entry's text: four lines, each ending "\r\n".
    static std::string formatEntry(const ErrorReport& report, const std::tm& localTime);

private:
    std::filesystem::path file_;
};

}  // namespace pellorin
