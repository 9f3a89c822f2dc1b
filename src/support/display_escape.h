// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which characters of a name read from a medium, a log or a mapfile must not reach a person's
// screen as they are. The terminal escaping (escapeControlCharacters) and the JSON quoting use
// this one list.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pellorin {

struct UnsafeChar {
    char32_t codePoint;
    std::size_t bytes;  // its length in the UTF-8 text
};

// The character starting at s[at] when it is one to escape: C0 controls and DEL, C1 controls
// (U+0080-U+009F as UTF-8), which drive a terminal or fake a line of output, and the
// bidirectional embeddings, overrides and isolates (U+202A-U+202E, U+2066-U+2069), which make a
// name read as another ("gpj.exe" shown as "exe.jpg"). Nothing for any other character.
std::optional<UnsafeChar> unsafeCharAt(std::string_view s, std::size_t at);

// escapeControlCharacters (support/text.h) for a text of several lines, such as a question
// naming a medium: its line breaks (LF) stay, everything else is escaped.
std::string escapeEachLine(std::string_view s);

}  // namespace pellorin
