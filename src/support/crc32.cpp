// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/crc32.h"

#include <array>

namespace pellorin {

namespace {

constexpr std::array<std::uint32_t, 256> makeTable() {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        // Each of the eight rounds shifts out one low bit and folds in the polynomial when that
        // bit was set.
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[i] = c;
    }
    return t;
}

constexpr auto kTable = makeTable();

}  // namespace

std::uint32_t crc32(ByteSpan bytes, std::uint32_t crc) {
    // Inverting on entry and exit lets calls chain: passing an earlier result as crc continues
    // that checksum, and 0 starts afresh.
    crc = ~crc;
    for (const std::uint8_t b : bytes) crc = kTable[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

}  // namespace pellorin
