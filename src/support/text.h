// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small text helpers shared by the engines: trimming, replacing, printf-style formatting,
// UTF-16 to UTF-8 for names read from media.

#include <cstdint>
#include <string>
#include <string_view>

namespace pellorin {

std::string trim(std::string_view s);
std::string replaceAll(std::string s, std::string_view from, std::string_view to);
// printf into a std::string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Appends one Unicode code point as UTF-8; unpaired surrogates become U+FFFD.
void appendUtf8(std::string& out, char32_t cp);
// UTF-16LE code units (as read from a medium) to UTF-8; stops at the first NUL if `stopAtNul`.
std::string utf16ToUtf8(const std::u16string& units, bool stopAtNul = true);
// UTF-8 to UTF-16 code units (invalid bytes become U+FFFD).
std::u16string utf8ToUtf16(std::string_view utf8);
// Text safe to print: the characters of unsafeCharAt (C0, DEL, C1, bidi controls) become \xNN
// or \uNNNN and a backslash doubles, so a name read from a medium can neither drive the
// terminal (ESC, OSC, BEL), fake a line of output (CR, LF) nor reorder what is shown.
std::string escapeControlCharacters(std::string_view s);
// `s` with a-z made A-Z and every other byte kept (type names, hex text, file-system names).
std::string asciiUpper(std::string s);
// Plain decimal conversion as the stores use it: leading digits only, empty or junk reads as 0.
std::uint64_t parseDecimal(std::string_view s);

}  // namespace pellorin
