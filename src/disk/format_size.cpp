// SPDX-License-Identifier: GPL-3.0-or-later
#include "disk/format_size.h"

#include "support/text.h"

namespace pellorin {

std::string FormatSize(std::uint64_t bytes) {
    if (bytes < 1024) return format("%u Byte", static_cast<unsigned>(bytes));
    static const char kLetters[] = "KMGTPEZY";
    std::uint64_t value = bytes;
    for (int step = 0; step < 9; ++step) {
        if (value < 1048576) {
            char letter = step < 8 ? kLetters[step] : '?';
            return format("%6.2f %cB", static_cast<double>(value) / 1024.0, letter);
        }
        // Rounds to nearest; value is far below 2^64 - 512 after the first step.
        value = value / 1024 + ((value % 1024) >= 512 ? 1 : 0);
    }
    return "Unknown Size";
}

}  // namespace pellorin
