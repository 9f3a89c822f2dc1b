// SPDX-License-Identifier: GPL-3.0-or-later
#include "carve/found_tally.h"

#include "carve/type_choice.h"

namespace pellorin {

// Rows are matched by the typeKey of the extension, so each key has one row. A new key is appended
// at the end, which is what gives text() its first-found order.
void FoundTally::add(const std::string& extension) {
    const std::string key = typeKey(extension);
    ++total_;
    for (auto& [ext, n] : rows_)
        if (ext == key) {
            ++n;
            return;
        }
    rows_.emplace_back(key, 1);
}

// Zero for a type never added.
std::uint64_t FoundTally::count(const std::string& extension) const {
    const std::string key = typeKey(extension);
    for (const auto& [ext, n] : rows_)
        if (ext == key) return n;
    return 0;
}

std::string FoundTally::text() const {
    std::string out;
    for (const auto& [ext, n] : rows_)
        out += (out.empty() ? "" : ", ") + ext + " " + std::to_string(n);
    return out;
}

}  // namespace pellorin
