// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Minimal JSON output for --json listings.

#include <string>
#include <string_view>

namespace pellorin::cli {

// `s` as a quoted JSON string (RFC 8259): invalid UTF-8 bytes are replaced so the output always
// parses; control characters and the bidi controls of unsafeCharAt are written as escapes.
std::string jsonQuote(std::string_view s);

}  // namespace pellorin::cli
