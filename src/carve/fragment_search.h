// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Bifragment gap carving of a JPEG (after Garfinkel, "Carving contiguous and fragmented files
// with fast object validation", DFRWS 2007). A photo written into two free stretches of a card
// is fragment A, from its header on a cluster, then a gap of other clusters, then fragment B,
// which starts on a cluster and runs contiguously to the photo's EOI. When the entropy-coded
// data of A stops making sense, the split lies on the cluster boundary where it did; each
// cluster after it whose bytes read as entropy data up to an EOI is a candidate start of B, and
// the candidate whose A + B decodes cleanly wins. Clusters of another JPEG that walks cleanly
// from its own header are passed over whole. The search is bounded in decodes and in time.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "support/bytes.h"

namespace pellorin {

class JpegDecodeCheck;

struct FragmentSearchLimits {
    std::uint32_t maxDecodes = 160;          // candidates tested by decoding, per photo
    std::chrono::milliseconds budget{3000};  // time per photo
    std::uint32_t maxSplits = 3;             // cluster boundaries tried for the end of A
};

struct Bifragment {
    std::uint64_t firstLength = 0;  // fragment A: window bytes [0, firstLength)
    std::uint64_t secondStart = 0;  // fragment B: window bytes [secondStart, +secondLength)
    std::uint64_t secondLength = 0;
    std::uint64_t length() const { return firstLength + secondLength; }
};

struct FragmentSearchStats {
    std::uint64_t candidates = 0;  // (split, start of B) pairs that passed the byte checks
    std::uint64_t decodes = 0;
    bool outOfBudget = false;  // the decode or time bound ended the search
};

// Looks for the two fragments of the JPEG whose first byte is window[0]. `window` holds the
// medium from there on; `brokenAt` is where its structure walk broke (an offset into the
// window); `cluster` is the allocation unit in bytes (fragments start on multiples of it from
// the file's start); `limit` is the longest the photo may be. `stopped` is polled between
// decodes. Nothing when no candidate decodes cleanly within the bounds.
std::optional<Bifragment> findBifragment(ByteSpan window, std::uint64_t brokenAt,
                                         std::uint64_t cluster, std::uint64_t limit,
                                         JpegDecodeCheck& check, const FragmentSearchLimits& bounds,
                                         FragmentSearchStats* stats = nullptr,
                                         const std::function<bool()>& stopped = {});

}  // namespace pellorin
