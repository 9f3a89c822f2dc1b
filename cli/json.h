#pragma once
// Minimal JSON output for --json listings.

#include <string>
#include <string_view>

namespace pellorin::cli {

// `s` as a quoted JSON string; invalid UTF-8 bytes are replaced so the output always parses.
std::string jsonQuote(std::string_view s);

}  // namespace pellorin::cli
