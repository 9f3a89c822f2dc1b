// SPDX-License-Identifier: GPL-3.0-or-later
#include "disk/bad_sector_map.h"

#include <algorithm>

#include "support/error_log.h"

namespace pellorin {

void BadSectorMap::add(std::uint64_t first, std::uint64_t count) {
    if (count == 0) return;
    std::uint64_t end = first + count;
    if (end < first) end = UINT64_MAX;
    std::lock_guard lock(mutex_);
    // Start from the run before `first` when it reaches it, then swallow every run that
    // touches [first, end).
    auto it = runs_.upper_bound(first);
    if (it != runs_.begin()) {
        auto prev = std::prev(it);
        if (prev->second >= first) it = prev;
    }
    while (it != runs_.end() && it->first <= end) {
        first = std::min(first, it->first);
        end = std::max(end, it->second);
        sectors_ -= it->second - it->first;
        it = runs_.erase(it);
    }
    runs_.emplace(first, end);
    sectors_ += end - first;
}

void BadSectorMap::remove(std::uint64_t first, std::uint64_t count) {
    if (count == 0) return;
    std::uint64_t end = first + count;
    if (end < first) end = UINT64_MAX;
    std::lock_guard lock(mutex_);
    auto it = runs_.upper_bound(first);
    if (it != runs_.begin() && std::prev(it)->second > first) it = std::prev(it);
    while (it != runs_.end() && it->first < end) {
        const std::uint64_t a = it->first, b = it->second;
        sectors_ -= b - a;
        it = runs_.erase(it);
        if (a < first) {
            runs_.emplace(a, first);
            sectors_ += first - a;
        }
        if (b > end) {
            it = runs_.emplace(end, b).first;
            sectors_ += b - end;
            ++it;
        }
    }
}

void BadSectorMap::clear() {
    std::lock_guard lock(mutex_);
    runs_.clear();
    sectors_ = 0;
}

std::vector<SectorSpan> BadSectorMap::ranges() const {
    std::lock_guard lock(mutex_);
    std::vector<SectorSpan> out;
    out.reserve(runs_.size());
    for (const auto& [a, b] : runs_) out.push_back({a, b - a});
    return out;
}

std::uint64_t BadSectorMap::sectorCount() const {
    std::lock_guard lock(mutex_);
    return sectors_;
}

std::size_t BadSectorMap::rangeCount() const {
    std::lock_guard lock(mutex_);
    return runs_.size();
}

std::uint64_t BadSectorMap::countIn(std::uint64_t first, std::uint64_t count) const {
    if (count == 0) return 0;
    std::uint64_t end = first + count;
    if (end < first) end = UINT64_MAX;
    std::lock_guard lock(mutex_);
    auto it = runs_.upper_bound(first);
    if (it != runs_.begin()) --it;
    std::uint64_t n = 0;
    for (; it != runs_.end() && it->first < end; ++it) {
        const std::uint64_t a = std::max(first, it->first), b = std::min(end, it->second);
        if (b > a) n += b - a;
    }
    return n;
}

std::vector<SectorSpan> BadSectorMap::rangesIn(std::uint64_t first, std::uint64_t count) const {
    std::vector<SectorSpan> out;
    if (count == 0) return out;
    std::uint64_t end = first + count;
    if (end < first) end = UINT64_MAX;
    std::lock_guard lock(mutex_);
    auto it = runs_.upper_bound(first);
    if (it != runs_.begin()) --it;
    for (; it != runs_.end() && it->first < end; ++it) {
        const std::uint64_t a = std::max(first, it->first), b = std::min(end, it->second);
        if (b > a) out.push_back({a, b - a});
    }
    return out;
}

SectorSpan BadSectorMap::runAtOrAfter(std::uint64_t sector) const {
    std::lock_guard lock(mutex_);
    auto it = runs_.upper_bound(sector);
    if (it != runs_.begin() && std::prev(it)->second > sector) --it;
    if (it == runs_.end()) return {};
    return {it->first, it->second - it->first};
}

std::vector<std::string> describeRanges(const BadSectorMap& map, std::size_t maxLines) {
    std::vector<std::string> lines;
    const auto runs = map.ranges();
    for (const auto& r : runs) {
        if (lines.size() == maxLines) {
            lines.push_back("... and " + std::to_string(runs.size() - maxLines) + " more ranges");
            break;
        }
        lines.push_back(r.count == 1 ? std::to_string(r.first)
                                     : std::to_string(r.first) + "-" + std::to_string(r.end() - 1));
    }
    return lines;
}

std::vector<std::string> mediumSummaryLines(const MediumState& medium,
                                            const std::vector<std::string>& damagedFiles,
                                            std::size_t maxRanges, std::size_t maxFiles) {
    std::vector<std::string> lines;
    const BadSectorMap& bad = medium.unreadable;
    if (!bad.empty()) {
        lines.push_back("Unreadable sectors: " + std::to_string(bad.sectorCount()) + " in " +
                        std::to_string(bad.rangeCount()) +
                        (bad.rangeCount() == 1 ? " range" : " ranges") + " (written as zeros):");
        for (const auto& line : describeRanges(bad, maxRanges)) lines.push_back("  " + line);
    }
    if (!damagedFiles.empty()) {
        lines.push_back("Damaged files (hold zero-filled sectors): " +
                        std::to_string(damagedFiles.size()));
        const std::size_t listed = std::min(maxFiles, damagedFiles.size());
        for (std::size_t i = 0; i < listed; ++i) lines.push_back("  " + damagedFiles[i]);
        if (listed < damagedFiles.size())
            lines.push_back("  ... and " + std::to_string(damagedFiles.size() - listed) + " more");
    }
    return lines;
}

std::string searchCutShortText(std::uint64_t goneAt) {
    return "The search was cut short at sector " + std::to_string(goneAt) +
           ": the medium stopped answering (removed, detached or truncated). What was found up "
           "to there is shown.";
}

void logUnreadableSectors(const ErrorLog* log, const std::string& source,
                          const BadSectorMap& map) noexcept {
    if (!log || map.empty()) return;
    try {
        std::vector<std::string> lines;
        lines.push_back("Unreadable Sectors\t:\t" + std::to_string(map.sectorCount()) +
                        " sectors in " + std::to_string(map.rangeCount()) +
                        (map.rangeCount() == 1 ? " range of " : " ranges of ") + source +
                        ", written as zeros");
        // The log keeps every range; the summary on screen shows the first ones only.
        for (auto& r : describeRanges(map, 100000)) lines.push_back("Sectors\t\t:\t" + r);
        log->appendLines(lines);
    } catch (...) {
    }
}

}  // namespace pellorin
