// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The error report raised by a guarded engine step: which step failed, in which component and
// search mode, and the texts the user sees and sends to support.

#include <string>
#include <string_view>

#include "support/search_mode.h"

namespace pellorin {

// A guarded step: its short code, the component that runs it and its progress text.
struct StepId {
    const char* code;
    const char* component;
    const char* description;
};

namespace steps {
inline constexpr StepId kAddChildDirectories{"11B", "R", "Add child directories..."};
inline constexpr StepId kAddNtfsFileList{"11C", "R", "Add file list for ntfs..."};
inline constexpr StepId kAddFileToList{"11D", "R", "Add file to list..."};
inline constexpr StepId kReadingDirectory{"11E", "R", "Reading directory..."};
inline constexpr StepId kRetrievingDirectoryName{"12A", "R", "Retrieving directory name..."};
inline constexpr StepId kPopulateSelectItem{"13A", "R", "Populate select item"};
inline constexpr StepId kListDiskInfo{"1E_A", "LD", "List info of all connected disk"};
inline constexpr StepId kOpenFirstDisk{"1E_AB_1", "LD", "List info of all connected disk"};
inline constexpr StepId kListDisks{"1E_B", "LD", "List all connected disk"};
}  // namespace steps

// The address support mail goes to, as the build was configured (-DPELLORIN_SUPPORT_EMAIL=...);
// empty when the build names none, and then no address and no mail command are offered.
std::string_view supportAddress();

struct ErrorReport {
    std::string stepCode;
    std::string componentTag;
    std::string modeLabel;
    std::string stepDescription;
    std::string detail;  // what was caught (exception text); shown with the report, not in the code

    // "0x00" + step + "_" + component + "_" + mode label, e.g. 0x0011B_R_MB.
    std::string composedCode() const;
    // Error while executing " <description without dots, trimmed> " command (<code>)
    std::string headline() const;
};

// "M" followed by the mode's letter: B, D, P, S (Video and Raw share S); "M" alone otherwise.
std::string modeLabel(SearchMode mode);

ErrorReport makeErrorReport(const StepId& step, SearchMode mode, std::string detail = {});

// The read-only text of the report dialog that the user copies or mails to `address`;
// without an address it begins at the headline.
std::string supportText(const ErrorReport& report, std::string_view address = supportAddress());
// The mailto: link of "Contact support" for a support text; empty without an address.
std::string contactSupportLink(const std::string& supportText,
                               std::string_view address = supportAddress());

inline constexpr const char* kScreenshotHelpText =
    "Open Disks (or your desktop's disk utility) > select your Storage Media and take "
    "screenshot.\n\n\nOpen Settings > About (or run \"lsblk -o NAME,SIZE,MODEL,TRAN\" in a "
    "terminal) > take screenshot.";

}  // namespace pellorin
