// SPDX-License-Identifier: GPL-3.0-or-later
#include "carve/fragment_search.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "carve/jpeg_decode_check.h"
#include "carve/walk/structure_walker.h"

namespace pellorin {
namespace {

constexpr std::uint8_t kSoi = 0xD8;
constexpr std::uint8_t kEoi = 0xD9;
constexpr std::uint8_t kSos = 0xDA;
// Marker segments a JPEG header holds before its first scan, at most.
constexpr int kMaxHeaderSegments = 512;
// Bytes looked at for the first restart marker of a candidate B.
constexpr std::size_t kRestartReach = 256 * 1024;

struct Header {
    std::size_t scanStart = 0;  // first byte of the first scan's entropy-coded data
    bool progressive = false;   // SOF2/6/10/14: tables and scans follow between scans
};

// The marker segments from SOI to the first SOS.
std::optional<Header> readHeader(ByteSpan w) {
    if (w.size() < 4 || w[0] != 0xFF || w[1] != kSoi) return std::nullopt;
    Header h;
    std::size_t at = 2;
    for (int n = 0; n < kMaxHeaderSegments; ++n) {
        while (at + 1 < w.size() && w[at] == 0xFF && w[at + 1] == 0xFF) ++at;  // fill bytes
        if (!fitsIn(w.size(), at, 4) || w[at] != 0xFF) return std::nullopt;
        const std::uint8_t m = w[at + 1];
        const std::uint16_t len = be16(w, at + 2);
        if (len < 2 || !fitsIn(w.size(), at + 2, len)) return std::nullopt;
        if (m == 0xC2 || m == 0xC6 || m == 0xCA || m == 0xCE) h.progressive = true;
        at += 2u + len;
        if (m == kSos) {
            h.scanStart = at;
            return h;
        }
    }
    return std::nullopt;
}

enum class StopKind { Eoi, Bad, End };

struct ScanStop {
    StopKind kind = StopKind::End;
    std::size_t at = 0;  // the 0xFF of the EOI or of the pair that cannot be entropy data
    int firstRst = -1;   // index (0-7) of the first restart marker met, -1 for none
    int lastRst = -1;
};

// Reads entropy-coded data from `from`: 0xFF may only be followed by a stuffed 0x00, a fill
// 0xFF or the next restart marker RST0-7 in turn; a progressive file also has table and scan
// segments between its scans. Stops at the EOI, at the first pair that breaks these rules, or
// at the window's end.
ScanStop scanEntropy(ByteSpan w, std::size_t from, bool progressive) {
    ScanStop s;
    std::size_t i = from;
    while (i < w.size()) {
        const void* hit = std::memchr(w.data() + i, 0xFF, w.size() - i);
        if (!hit) break;
        const std::size_t j =
            static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - w.data());
        if (j + 1 >= w.size()) break;
        const std::uint8_t b = w[j + 1];
        if (b == 0x00) {
            i = j + 2;
        } else if (b == 0xFF) {
            i = j + 1;
        } else if (b >= 0xD0 && b <= 0xD7) {
            const int idx = b - 0xD0;
            if (s.lastRst >= 0 && idx != (s.lastRst + 1) % 8)
                return {StopKind::Bad, j, s.firstRst, s.lastRst};
            if (s.firstRst < 0) s.firstRst = idx;
            s.lastRst = idx;
            i = j + 2;
        } else if (b == kEoi) {
            s.kind = StopKind::Eoi;
            s.at = j;
            return s;
        } else if (progressive && (b == 0xC4 || b == kSos || b == 0xDB || b == 0xDD)) {
            if (!fitsIn(w.size(), j + 2, 2)) break;
            const std::uint16_t len = be16(w, j + 2);
            if (len < 2) return {StopKind::Bad, j, s.firstRst, s.lastRst};
            if (b == kSos) s.lastRst = -1;  // restart numbering begins again with each scan
            i = j + 2 + len;
        } else {
            return {StopKind::Bad, j, s.firstRst, s.lastRst};
        }
    }
    s.kind = StopKind::End;
    s.at = w.size();
    return s;
}

// Where a JPEG that starts with a header at window[at] ends by its own structure, if it does.
std::optional<std::size_t> embeddedJpegEnd(ByteSpan w, std::size_t at, std::uint64_t limit) {
    auto walker = makeJpegWalker(limit);
    walker->feed(w.subspan(at));
    if (walker->verdict() != WalkVerdict::Ended) return std::nullopt;
    return at + static_cast<std::size_t>(walker->end());
}

}  // namespace

std::optional<Bifragment> findBifragment(ByteSpan w, std::uint64_t brokenAt, std::uint64_t cluster,
                                         std::uint64_t limit, JpegDecodeCheck& check,
                                         const FragmentSearchLimits& bounds,
                                         FragmentSearchStats* stats,
                                         const std::function<bool()>& stopped) {
    FragmentSearchStats local;
    FragmentSearchStats& st = stats ? *stats : local;
    if (cluster == 0 || cluster > w.size()) return std::nullopt;
    const auto header = readHeader(w);
    if (!header) return std::nullopt;
    const auto started = std::chrono::steady_clock::now();
    auto outOfBudget = [&] {
        if (st.decodes >= bounds.maxDecodes ||
            std::chrono::steady_clock::now() - started >= bounds.budget) {
            st.outOfBudget = true;
            return true;
        }
        return stopped && stopped();
    };

    // Where the entropy data of A first stops making sense; the gap begins on the cluster
    // boundary at or before it (a lone 0xFF ending A counts with the bytes after it).
    const ScanStop firstBad = scanEntropy(w, header->scanStart, header->progressive);
    if (firstBad.kind == StopKind::Eoi) return std::nullopt;  // A ends by itself: not split
    const std::uint64_t bad = std::min<std::uint64_t>(firstBad.at, brokenAt);
    const std::uint64_t firstSplit = (bad + 1) / cluster * cluster;

    std::vector<std::uint8_t> joined;
    for (std::uint32_t k = 0; k < bounds.maxSplits; ++k) {
        if (firstSplit < (k + 1) * cluster) break;
        const std::uint64_t split = firstSplit - k * cluster;
        if (split <= header->scanStart) break;
        // A break in the window's last cluster rounds up past its end: nothing to split there.
        if (split > w.size()) continue;
        // The restart marker B must begin with follows the last one of A.
        const ScanStop inA = scanEntropy(w.first(static_cast<std::size_t>(split)),
                                         header->scanStart, header->progressive);
        ScanStop run;  // the last entropy scan of a stretch, reused for the boundaries inside it
        std::size_t runFrom = SIZE_MAX;
        // The gap often begins with the next file's header right at the split: the walk from
        // there passes over that whole file.
        for (std::uint64_t b = split; b + 2 <= w.size(); b += cluster) {
            const auto at = static_cast<std::size_t>(b);
            // Another JPEG from its header to its EOI lies wholly in the gap.
            if (w[at] == 0xFF && w[at + 1] == kSoi) {
                if (auto end = embeddedJpegEnd(w, at, limit)) {
                    b = (*end + cluster - 1) / cluster * cluster - cluster;
                    continue;
                }
            }
            if (b == split) continue;  // B begins after a gap of at least one cluster
            if (runFrom == SIZE_MAX || at >= run.at || at < runFrom ||
                (at > 0 && w[at - 1] == 0xFF)) {
                run = scanEntropy(w, at, header->progressive);
                runFrom = at;
            }
            if (run.kind != StopKind::Eoi) {
                if (run.kind == StopKind::End) break;  // no EOI after this point in the window
                continue;
            }
            const std::uint64_t secondLength = run.at + 2 - b;
            if (split + secondLength > limit) continue;
            if (inA.lastRst >= 0) {
                // The first restart marker lies within one restart interval of B's start.
                const std::size_t to = std::min<std::size_t>(run.at, at + kRestartReach);
                const ScanStop head = scanEntropy(w.first(to), at, header->progressive);
                if (head.firstRst >= 0 && head.firstRst != (inA.lastRst + 1) % 8) continue;
            }
            ++st.candidates;
            if (outOfBudget()) return std::nullopt;
            joined.assign(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(split));
            joined.insert(joined.end(), w.begin() + static_cast<std::ptrdiff_t>(b),
                          w.begin() + static_cast<std::ptrdiff_t>(b + secondLength));
            ++st.decodes;
            if (check.decodesCleanly(ByteSpan(joined.data(), joined.size())))
                return Bifragment{split, b, secondLength};
        }
    }
    return std::nullopt;
}

}  // namespace pellorin
