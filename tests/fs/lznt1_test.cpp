// SPDX-License-Identifier: GPL-3.0-or-later
// LZNT1 chunks built by hand: literals and back-references, stored chunks, short blocks, and
// the malformed chunks a damaged or hostile medium can hold.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fs/lznt1.h"

namespace pellorin {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A compressed chunk: header 0xB000 | (length - 1), then the data.
Bytes compressedChunk(const Bytes& data) {
    Bytes c(2 + data.size());
    c[0] = static_cast<std::uint8_t>((data.size() - 1) & 0xFF);
    c[1] = static_cast<std::uint8_t>(0xB0 | ((data.size() - 1) >> 8));
    std::copy(data.begin(), data.end(), c.begin() + 2);
    return c;
}

// "abc" as literals, then a copy of 9 bytes from 3 back: "abcabcabcabc".
const Bytes kAbc{0x08, 'a', 'b', 'c', 0x06, 0x20};

std::string text(const Bytes& b, std::size_t from, std::size_t n) {
    return std::string(b.begin() + static_cast<std::ptrdiff_t>(from),
                       b.begin() + static_cast<std::ptrdiff_t>(from + n));
}

TEST(Lznt1, LiteralsBackReferencesStoredChunksAndZeroFill) {
    Bytes in = compressedChunk(kAbc);
    // A stored chunk follows: its block starts at 4096 even though the first gave 12 bytes.
    Bytes stored(4096, 'x');
    in.push_back(0xFF), in.push_back(0x3F);
    in.insert(in.end(), stored.begin(), stored.end());
    in.push_back(0), in.push_back(0);  // end of the unit's chunks
    in.resize(in.size() + 100, 0xEE);  // what the cluster holds after them is not read

    Bytes out(16384, 0x55);
    auto got = lznt1Decompress(in, out);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, 8192u);
    EXPECT_EQ(text(out, 0, 12), "abcabcabcabc");
    EXPECT_EQ(out[12], 0);
    EXPECT_EQ(out[4095], 0);
    EXPECT_EQ(text(out, 4096, 4), "xxxx");
    EXPECT_EQ(out[8191], 'x');
    EXPECT_EQ(out[8192], 0) << "the rest of the unit is zeros";
    EXPECT_EQ(out[16383], 0);
}

TEST(Lznt1, OffsetsGrowWithThePositionInTheBlock) {
    // 20 literals, then a copy of 4 from 20 back: past 16 bytes out the offset takes 5 bits.
    Bytes data{0x00};
    for (int i = 0; i < 8; ++i) data.push_back(static_cast<std::uint8_t>('A' + i));
    data.push_back(0x00);
    for (int i = 8; i < 16; ++i) data.push_back(static_cast<std::uint8_t>('A' + i));
    data.push_back(0x10);  // four literals, then a token
    for (int i = 16; i < 20; ++i) data.push_back(static_cast<std::uint8_t>('A' + i));
    const std::uint16_t token = static_cast<std::uint16_t>(((20 - 1) << 11) | (4 - 3));
    data.push_back(static_cast<std::uint8_t>(token & 0xFF));
    data.push_back(static_cast<std::uint8_t>(token >> 8));
    Bytes out(4096);
    auto got = lznt1Decompress(compressedChunk(data), out);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, 24u);
    EXPECT_EQ(text(out, 20, 4), "ABCD");
}

TEST(Lznt1, MalformedChunksAreCorruptAndStayInsideTheUnit) {
    Bytes out(4096);
    // A back-reference before anything was written.
    EXPECT_FALSE(lznt1Decompress(compressedChunk({0x01, 0x00, 0x00}), out));
    // A reference further back than the block holds.
    EXPECT_FALSE(lznt1Decompress(compressedChunk({0x02, 'a', 0x00, 0x50}), out));
    // A copy longer than the output has room for.
    Bytes small(8);
    EXPECT_FALSE(lznt1Decompress(compressedChunk({0x02, 'a', 0x10, 0x00}), small));
    // A chunk longer than the stored clusters.
    Bytes cut = compressedChunk(kAbc);
    cut.resize(cut.size() - 2);
    EXPECT_FALSE(lznt1Decompress(cut, out));
    // A token cut in half at the end of its chunk.
    EXPECT_FALSE(lznt1Decompress(compressedChunk({0x02, 'a', 0x00}), out));
    // Output smaller than a block: a stored chunk is cut to it, nothing is written past.
    Bytes stored{0xFF, 0x3F};
    stored.resize(2 + 4096, 'y');
    Bytes tiny(100);
    auto got = lznt1Decompress(stored, tiny);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, 100u);
}

}  // namespace
}  // namespace pellorin
