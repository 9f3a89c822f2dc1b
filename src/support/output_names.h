// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Names read from a medium become file and folder names in the destination. They are
// untrusted: nothing may climb out of the destination or break the path.

#include <string>
#include <string_view>

namespace pellorin {

// Longest file name a Linux file system takes, in bytes.
inline constexpr std::size_t kMaxNameBytes = 255;

// A name safe to create inside a folder: '/' and NUL (and other control characters) become
// '_', an empty name or "." or ".." becomes "_" followed by it, and a name over 255 bytes falls
// back to `shortName` when that is usable, else is cut at a character boundary keeping its
// extension.
std::string safeOutputName(std::string_view name, std::string_view shortName = {});

// The name a file takes when `name` is taken: "_dd_N" before the extension ("IMG_0001_dd_0.JPG").
std::string suffixedName(std::string_view name, unsigned long long n);

}  // namespace pellorin
