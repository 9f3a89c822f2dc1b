// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

namespace pellorin {

// The one rule by which every size is shown: "1023 Byte", "  1.00 KB", "  7.45 GB".
std::string FormatSize(std::uint64_t bytes);

}  // namespace pellorin
