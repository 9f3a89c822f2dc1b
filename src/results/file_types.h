// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace pellorin {

// The plain-language type of a file ("Image File", "Sound file", ... or "File") from its
// name and its extension (the part from the last "." on, dot included). Case-sensitive: only
// the listed spellings match.
std::string describeFileType(std::string_view name, std::string_view extension);

// The extension of a file name as the type lookup expects it: from the last "." on, or empty.
std::string_view fileExtension(std::string_view name);

}  // namespace pellorin
