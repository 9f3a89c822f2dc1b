// SPDX-License-Identifier: GPL-3.0-or-later
// The input is the stored clusters of one compression unit: LZNT1 decompression must end
// without a fault and never write outside the unit, whatever the chunks say. The first byte
// picks the unit size, so short and odd-sized outputs are tried too.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fs/lznt1.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pellorin;
    if (size == 0) return 0;
    const std::size_t unit = (std::size_t{data[0]} + 1) * 512;  // 512 bytes to 128 KiB
    std::vector<std::uint8_t> out(unit);
    auto got = lznt1Decompress(ByteSpan(data + 1, size - 1), out);
    if (got && *got > unit) std::abort();
    return 0;
}
