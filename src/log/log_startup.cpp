// SPDX-License-Identifier: GPL-3.0-or-later
#include "log/log_startup.h"

#include <filesystem>

#include "log/log_file.h"
#include "log/log_format.h"
#include "log/log_medium.h"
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
        // A log of an image names the image's path: as the volume, or before the "|" of the
        // disk identity. A device node is no image: it is listed by the drive discovery.
        const LogMedium medium = readLogMedium(in);
        const std::string named = medium.form == LogMediumForm::Physical
                                      ? splitIdentity(medium.identity).first
                                      : medium.identity;
        std::error_code ec;
        if (!named.empty() && named.front() == '/' && std::filesystem::is_regular_file(named, ec))
            check.imagePath = named;
    } catch (const LogFormatError&) {
        // The header was whole: the loader says what is wrong with the rest.
        if (check.mode == SearchMode::None) return check;
    }
    check.outcome = StartupLogOutcome::Open;
    check.message.clear();
    return check;
}

}  // namespace pellorin
