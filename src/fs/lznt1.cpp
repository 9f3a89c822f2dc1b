// SPDX-License-Identifier: GPL-3.0-or-later
#include "fs/lznt1.h"

#include <algorithm>
#include <string>

namespace pellorin {

namespace {

// Chunk header: bits 0-11 the stored length minus 1 (without the header), bit 15 set when the
// chunk is compressed. Bits 12-14 hold a signature value that readers do not rely on.
constexpr std::uint16_t kChunkLengthMask = 0x0FFF;
constexpr std::uint16_t kChunkCompressed = 0x8000;

Error corrupt(const std::string& what, std::size_t at) {
    return makeError(ErrorKind::Corrupt, "LZNT1 " + what + " at input byte " + std::to_string(at));
}

// Decodes one compressed chunk's data into `block` (at most 4096 bytes); the bytes produced.
Result<std::size_t> decodeChunk(ByteSpan data, std::size_t inputBase, MutableByteSpan block) {
    std::size_t in = 0, out = 0;
    while (in < data.size() && out < block.size()) {
        const std::uint8_t tags = data[in++];
        for (int bit = 0; bit < 8 && in < data.size() && out < block.size(); ++bit) {
            if ((tags & (1u << bit)) == 0) {
                block[out++] = data[in++];
                continue;
            }
            if (!fitsIn(data.size(), in, 2))
                return corrupt("back-reference cut short", inputBase + in);
            const std::uint16_t token = le16(data, in);
            in += 2;
            // The further into the block, the more of the token's bits go to the offset: 4 bits
            // while fewer than 16 bytes are out, one more each time that count doubles.
            unsigned offsetBits = 4;
            for (std::size_t i = out - (out > 0 ? 1 : 0); i >= 0x10; i >>= 1) ++offsetBits;
            const unsigned lengthBits = 16 - offsetBits;
            const std::size_t back = (token >> lengthBits) + 1u;
            const std::size_t length = (token & ((1u << lengthBits) - 1u)) + 3u;
            if (out == 0 || back > out)
                return corrupt("back-reference before the start of its block", inputBase + in - 2);
            if (length > block.size() - out)
                return corrupt("copy past the end of its block", inputBase + in - 2);
            // Overlapping copies repeat the bytes just written, one at a time.
            for (std::size_t k = 0; k < length; ++k, ++out) block[out] = block[out - back];
        }
    }
    return out;
}

}  // namespace

Result<std::size_t> lznt1Decompress(ByteSpan in, MutableByteSpan out) {
    std::size_t pos = 0, produced = 0, blockStart = 0;
    while (blockStart < out.size() && fitsIn(in.size(), pos, 2)) {
        const std::uint16_t header = le16(in, pos);
        if (header == 0) break;
        const std::size_t length = (header & kChunkLengthMask) + 1u;
        if (!fitsIn(in.size(), pos + 2, length)) return corrupt("chunk runs past its unit", pos);
        const ByteSpan data = in.subspan(pos + 2, length);
        MutableByteSpan block =
            out.subspan(blockStart, std::min(kLznt1BlockBytes, out.size() - blockStart));
        std::size_t got = 0;
        if (header & kChunkCompressed) {
            auto decoded = decodeChunk(data, pos + 2, block);
            if (!decoded) return decoded.error();
            got = *decoded;
        } else {
            got = std::min(data.size(), block.size());
            std::copy_n(data.begin(), got, block.begin());
        }
        std::fill(block.begin() + static_cast<std::ptrdiff_t>(got), block.end(), 0);
        produced = blockStart + got;
        blockStart += block.size();
        pos += 2 + length;
    }
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(std::min(blockStart, out.size())),
              out.end(), 0);
    return produced;
}

}  // namespace pellorin
