// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The per-sector test of a carving pass. For each distinct offset of the set, in the set's
// order, the byte at that offset picks the records with that (offset, first byte) in file
// order; only those are compared in full. Building the buckets once turns the test of a sector
// into one table lookup per distinct offset.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "carve/signature_file.h"

namespace pellorin {

class SignatureMatcher {
  public:
    explicit SignatureMatcher(const SignatureSet& set);

    // The index in the set's records of the first record matching the sector that starts at
    // `sectorStart` of `data`, or -1. Only the first `valid` bytes of `data` are compared: a
    // signature that would reach past them does not match.
    int match(const std::uint8_t* data, std::size_t valid, std::size_t sectorStart) const {
        for (std::size_t i = 0; i < positions_.size(); ++i) {
            const std::size_t p = sectorStart + positions_[i];
            if (p >= valid) continue;
            const std::uint32_t* bucket = &bucketStart_[i * 257 + data[p]];
            for (std::uint32_t c = bucket[0]; c < bucket[1]; ++c) {
                const Compiled& r = compiled_[candidates_[c]];
                if (r.length > valid - p) continue;
                if (equalBytes(data + p, r.bytes.data(), r.length))
                    return static_cast<int>(candidates_[c]);
            }
        }
        return -1;
    }

    // How many bytes past a sector's start a comparison may read (offset - 1 + length, at
    // least one sector); what the next chunk must lend to the last sectors of a chunk.
    std::size_t reach() const { return reach_; }
    bool empty() const { return positions_.empty(); }

  private:
    struct Compiled {
        std::array<std::uint8_t, kMaxSignatureBytes> bytes{};
        std::size_t length = 0;
    };
    static bool equalBytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            if (a[i] != b[i]) return false;
        return true;
    }

    std::vector<std::size_t> positions_;      // offset - 1, per distinct offset
    std::vector<std::uint32_t> bucketStart_;  // 257 per offset: [byte] .. [byte + 1]
    std::vector<std::uint32_t> candidates_;   // record indexes, grouped by bucket
    std::vector<Compiled> compiled_;
    std::size_t reach_ = 0;
};

}  // namespace pellorin
