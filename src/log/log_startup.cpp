#include "log/log_startup.h"

#include "log/log_file.h"
#include "log/log_format.h"
#include "log/log_texts.h"

namespace pellorin {

std::string stripLogArgumentQuotes(std::string_view argument) {
    if (!argument.empty() && argument.front() == '"') argument.remove_prefix(1);
    if (!argument.empty() && argument.back() == '"') argument.remove_suffix(1);
    return std::string(argument);
}

StartupLogCheck checkStartupLog(std::string_view argument) {
    StartupLogCheck check;
    check.path = stripLogArgumentQuotes(argument);
    if (check.path.empty()) return check;

    auto bytes = readLogFile(check.path);
    if (!bytes) {
        check.outcome = StartupLogOutcome::Unreadable;
        check.message = bytes.error().message;
        return check;
    }
    check.outcome = StartupLogOutcome::Invalid;
    check.message = std::string(logtext::kInvalid);
    try {
        LogReader in(*bytes);
        const LogHeader header = readLogHeader(in);
        if (header.marker != kLogMarker) return check;
        if (logSearchMode(header.mode) == kLogModeBasic)
            check.mode = SearchMode::Basic;
        else if (logSearchMode(header.mode) == kLogModeDeep)
            check.mode = SearchMode::Deep;
        else
            return check;
    } catch (const LogFormatError&) {
        return check;
    }
    check.outcome = StartupLogOutcome::Open;
    check.message.clear();
    return check;
}

}  // namespace pellorin
