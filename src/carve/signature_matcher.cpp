// SPDX-License-Identifier: GPL-3.0-or-later
#include "carve/signature_matcher.h"

#include <algorithm>

namespace pellorin {

// Sizes compiled_ like set.records, so a candidate index stored in a bucket is also the record
// index that match() returns.
SignatureMatcher::SignatureMatcher(const SignatureSet& set) {
    compiled_.resize(set.records.size());
    for (std::size_t r = 0; r < set.records.size(); ++r) {
        const FileType1& rec = set.records[r];
        // A negative length becomes 0, and such a record is never bucketed; a longer one is cut to
        // kMaxSignatureBytes, so only that many leading bytes are compared.
        compiled_[r].length =
            static_cast<std::size_t>(std::clamp<std::int32_t>(rec.length, 0, kMaxSignatureBytes));
        for (std::size_t i = 0; i < compiled_[r].length; ++i)
            compiled_[r].bytes[i] = static_cast<std::uint8_t>(rec.signature[i] & 0xFF);
    }
    // Starts at one 512-byte sector, so reach() is never below it.
    reach_ = 512;
    for (std::int32_t offset : set.offsets) {
        // Offsets count from 1: offset 1 gives position 0 and offset 513 gives 512, while 0 or a
        // negative offset also gives 0.
        const std::size_t pos = offset > 1 ? static_cast<std::size_t>(offset - 1) : 0;
        positions_.push_back(pos);
        // Counting sort of this offset's records by first byte, keeping file order.
        std::array<std::vector<std::uint32_t>, 256> byByte;
        for (std::size_t r = 0; r < set.records.size(); ++r) {
            const FileType1& rec = set.records[r];
            // A zero-length record has no first byte to bucket by, so it can never match.
            if (rec.offset != offset || compiled_[r].length == 0) continue;
            byByte[compiled_[r].bytes[0]].push_back(static_cast<std::uint32_t>(r));
            reach_ = std::max(reach_, pos + compiled_[r].length);
        }
        // Each offset gets 257 starts, 256 buckets plus one closing end, which lets match() read a
        // bucket as [byte] to [byte + 1].
        for (int b = 0; b < 256; ++b) {
            bucketStart_.push_back(static_cast<std::uint32_t>(candidates_.size()));
            candidates_.insert(candidates_.end(), byByte[b].begin(), byByte[b].end());
        }
        bucketStart_.push_back(static_cast<std::uint32_t>(candidates_.size()));
    }
}

}  // namespace pellorin
