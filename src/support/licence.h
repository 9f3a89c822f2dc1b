// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Who may use, change and pass on Pellorin, as the programs print it (--version, About).

namespace pellorin {

inline constexpr const char* kCopyrightLine = "Copyright (C) 2026 The Pellorin developers";
inline constexpr const char* kLicenceSpdx = "GPL-3.0-or-later";
inline constexpr const char* kLicenceNotice =
    "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.";

}  // namespace pellorin
