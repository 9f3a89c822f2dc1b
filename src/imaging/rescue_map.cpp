// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/rescue_map.h"

#include <algorithm>
#include <cstdio>

namespace pellorin {

namespace {
// Positions in this string are the indices into counts_: '?' 0, '*' 1, '/' 2, '-' 3, '+' 4.
constexpr const char kStatuses[] = "?*/-+";
}

// A character not in kStatuses is counted in slot 0, with the non-tried bytes.
std::size_t RescueMap::slot(char status) const {
    for (std::size_t i = 0; i < 5; ++i)
        if (kStatuses[i] == status) return i;
    return 0;
}

// A map of size 0 has no blocks. Otherwise one non-tried block covers everything and its count
// matches.
RescueMap::RescueMap(std::uint64_t sizeBytes) : size_(sizeBytes) {
    if (size_ > 0) {
        blocks_.emplace(0, Block{size_, kNonTried});
        counts_[0] = size_;
    }
}

// Blocks are applied in order over an all-non-tried map. Uncovered areas stay '?', and a later
// overlapping block overrides an earlier one. Empty blocks are skipped.
Result<RescueMap> RescueMap::fromMapfile(const DdrescueMapText& text, std::uint64_t sizeBytes) {
    RescueMap map(sizeBytes);
    for (const auto& b : text.blocks) {
        if (b.size == 0) continue;
        if (b.end() > sizeBytes)
            return makeError(ErrorKind::InvalidArgument,
                             "the map has a block at " + std::to_string(b.pos) +
                                 " that runs past the end of the medium (" +
                                 std::to_string(sizeBytes) + " bytes)");
        map.set(b.pos, b.size, b.status);
    }
    return map;
}

// Nothing happens at 0, at or past the end, or at an existing boundary. Splitting [0,100) at 40
// gives [0,40) and [40,100) with the same status.
void RescueMap::split(std::uint64_t at) {
    if (at == 0 || at >= size_) return;
    auto it = blocks_.upper_bound(at);
    --it;  // the block holding `at`; the map covers [0, size) so there is one
    if (it->first == at) return;
    const std::uint64_t firstPart = at - it->first;
    const Block rest{it->second.size - firstPart, it->second.status};
    it->second.size = firstPart;
    blocks_.emplace_hint(std::next(it), at, rest);
}

// The block at pos is joined to a same-status neighbour on each side. If pos is not a block start,
// nothing happens.
void RescueMap::mergeAround(std::uint64_t pos) {
    auto it = blocks_.find(pos);
    if (it == blocks_.end()) return;
    if (it != blocks_.begin()) {
        auto prev = std::prev(it);
        if (prev->second.status == it->second.status) {
            prev->second.size += it->second.size;
            blocks_.erase(it);
            it = prev;
        }
    }
    auto next = std::next(it);
    if (next != blocks_.end() && next->second.status == it->second.status) {
        it->second.size += next->second.size;
        blocks_.erase(next);
    }
}

void RescueMap::set(std::uint64_t pos, std::uint64_t len, char status) {
    if (pos >= size_ || len == 0) return;
    // Clipping with size_ - pos avoids overflow of pos + len near the top of the range.
    const std::uint64_t end = std::min(size_, pos + std::min(len, size_ - pos));
    // After both splits the range is made of whole blocks, which are uncounted and replaced by
    // one. In [0,100) '?', set(40, 20, '+') gives '?' [0,40), '+' [40,60), '?' [60,100), with
    // counts '?' 80 and '+' 20.
    split(pos);
    split(end);
    auto it = blocks_.find(pos);
    while (it != blocks_.end() && it->first < end) {
        counts_[slot(it->second.status)] -= it->second.size;
        it = blocks_.erase(it);
    }
    blocks_.emplace(pos, Block{end - pos, status});
    counts_[slot(status)] += end - pos;
    // No block starts at size_, so there is nothing to merge there.
    if (end < size_) mergeAround(end);
    mergeAround(pos);
}

DdrescueBlock RescueMap::blockAt(std::uint64_t pos) const {
    // At or past the end the result is an empty finished block at size_.
    if (pos >= size_) return {size_, 0, kFinished};
    auto it = blocks_.upper_bound(pos);
    --it;
    return {it->first, it->second.size, it->second.status};
}

DdrescueBlock RescueMap::nextWith(char status, std::uint64_t from) const {
    if (from >= size_) return {size_, 0, status};
    // The search starts in the block holding from. A '*' block [100,200) with from 150 gives {150,
    // 50}. Later blocks are scanned one by one.
    auto it = blocks_.upper_bound(from);
    --it;
    for (; it != blocks_.end(); ++it) {
        if (it->second.status != status) continue;
        const std::uint64_t start = std::max(from, it->first);
        return {start, it->first + it->second.size - start, status};
    }
    return {size_, 0, status};
}

std::uint64_t RescueMap::bytesWith(char status) const {
    // Costs one array lookup, because set keeps counts_ current.
    return counts_[slot(status)];
}

std::vector<DdrescueBlock> RescueMap::blocks() const {
    std::vector<DdrescueBlock> out;
    out.reserve(blocks_.size());
    for (const auto& [pos, b] : blocks_) out.push_back({pos, b.size, b.status});
    return out;
}

std::string RescueMap::strip(std::size_t buckets) const {
    if (buckets == 0) return {};
    // Every bucket starts as '+', and only unfinished blocks overwrite it, by the rank below.
    std::string out(buckets, kFinished);
    if (size_ == 0) return out;
    auto rank = [](char c) {
        switch (c) {
            case kBadSector:
                return 4;
            case kNonTrimmed:
                return 3;
            case kNonScraped:
                return 2;
            case kNonTried:
                return 1;
            default:
                return 0;
        }
    };
    auto bucketOf = [&](std::uint64_t pos) {
        // The 128-bit product keeps pos * buckets from overflowing. With size 1000 and 200
        // buckets, position 997 falls in bucket 199.
        return static_cast<std::size_t>(static_cast<unsigned __int128>(pos) * buckets / size_);
    };
    for (const auto& [pos, b] : blocks_) {
        if (b.status == kFinished) continue;
        const std::size_t first = bucketOf(pos);
        const std::size_t last = std::min(buckets - 1, bucketOf(pos + b.size - 1));
        for (std::size_t i = first; i <= last; ++i)
            if (rank(b.status) > rank(out[i])) out[i] = b.status;
    }
    return out;
}

std::string RescueMap::toMapfile(const std::vector<std::string>& comments, std::uint64_t currentPos,
                                 char currentStatus, std::uint32_t pass) const {
    std::string out;
    out.reserve(64 * (blocks_.size() + comments.size() + 4));
    char line[96];
    // Comments are written as given, so the caller must escape line breaks in them.
    for (const auto& c : comments) {
        out += "# ";
        out += c;
        out += '\n';
    }
    out += "# current_pos  current_status  current_pass\n";
    // Positions are printed in hex with at least 8 digits. Two 16-digit values and the status fit
    // the 96-byte line.
    std::snprintf(line, sizeof line, "0x%08llX     %c               %u\n",
                  static_cast<unsigned long long>(currentPos), currentStatus, pass);
    out += line;
    out += "#      pos        size  status\n";
    for (const auto& [pos, b] : blocks_) {
        std::snprintf(line, sizeof line, "0x%08llX  0x%08llX  %c\n",
                      static_cast<unsigned long long>(pos), static_cast<unsigned long long>(b.size),
                      b.status);
        out += line;
    }
    return out;
}

}  // namespace pellorin
