// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/error_log.h"

#include <clocale>
#include <cstdlib>

namespace pellorin {

std::filesystem::path ErrorLog::defaultPath() {
    std::filesystem::path base;
    // XDG_STATE_HOME counts only when it is an absolute path; an unset, empty or relative value
    // falls through to HOME.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/') {
        base = state;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::filesystem::path(home) / ".local" / "state";
    } else {
        // With neither variable usable, the log goes to the system temporary folder.
        base = std::filesystem::temp_directory_path();
    }
    return base / "pellorin" / "Error_Log.txt";
}

std::string ErrorLog::stampLine(const std::tm& t) {
    // Month and AM/PM names are fixed English texts whatever the user's locale.
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // 12-hour clock: hour 0 prints as 12 AM, 12 as 12 PM and 13 as 1 PM.
    int hour12 = t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12;
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%02d-%s-%04d  %02d:%02d:%02d %s", t.tm_mday,
                  kMonths[(t.tm_mon % 12 + 12) % 12], t.tm_year + 1900, hour12, t.tm_min, t.tm_sec,
                  t.tm_hour < 12 ? "AM" : "PM");
    return "Date and Time\t:\t" + std::string(stamp) + "\r\n";
}

std::string ErrorLog::formatEntry(const ErrorReport& report, const std::tm& t) {
    std::string entry = stampLine(t);
    entry += "Error Code\t:\t" + report.composedCode() + "\r\n";
    entry += "Error Message\t:\t" + report.headline() + "\r\n";
    // The 92-character rule closes each entry so that appended entries stay apart in the file.
    entry += std::string(92, '=') + "\r\n";
    return entry;
}

void ErrorLog::append(const ErrorReport& report) const noexcept {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    append(report, local);
}

void ErrorLog::append(const ErrorReport& report, const std::tm& localTime) const noexcept {
    try {
        // Formatting or writing may throw; catching everything keeps the noexcept promise, which
        // would otherwise end the program through std::terminate.
        write(formatEntry(report, localTime));
    } catch (...) {
    }
}

void ErrorLog::appendLines(const std::vector<std::string>& lines) const noexcept {
    try {
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        std::string entry = stampLine(local);
        // Lines go in verbatim; the caller supplies the "Name\t:\tvalue" form.
        for (const auto& line : lines) entry += line + "\r\n";
        entry += std::string(92, '=') + "\r\n";
        write(entry);
    } catch (...) {
    }
}

}  // namespace pellorin
