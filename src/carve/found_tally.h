// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The files a carving search has found so far, per type, as the progress line and the dialogs
// show them while the search runs ("JPG 12, PNG 3").

#include <cstdint>
#include <string>
#include <vector>

namespace pellorin {

class FoundTally {
  public:
    // One more closed file of `extension` (without dot, any case).
    void add(const std::string& extension);
    void clear() { rows_.clear(), total_ = 0; }
    std::uint64_t total() const { return total_; }
    std::uint64_t count(const std::string& extension) const;
    // "JPG 12, PNG 3" in the order the types were first found; empty when nothing was found.
    std::string text() const;

  private:
    std::vector<std::pair<std::string, std::uint64_t>> rows_;
    std::uint64_t total_ = 0;
};

}  // namespace pellorin
