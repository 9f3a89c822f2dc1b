// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// LZNT1, the compression NTFS applies to the compression units of a compressed $DATA: a unit
// is stored as a series of chunks, each a 16-bit header followed by the data of one 4096-byte
// block, either as it stands or as literals and back-references. The input comes from the
// medium and is trusted in nothing: every copy is bounded by the chunk, the block and the
// output.

#include <cstddef>

#include "support/bytes.h"
#include "support/result.h"

namespace pellorin {

// Bytes of output one chunk stands for.
inline constexpr std::size_t kLznt1BlockBytes = 4096;

// Decompresses the chunks in `in` into `out` (the unit, normally 16 clusters). Decoding ends at
// a zero header, at the end of `in` or when `out` is full; a block whose chunk gives fewer than
// 4096 bytes is completed with zeros, and so is the rest of `out`, as NTFS reads it. Returns the
// bytes decoded before the zero fill. Corrupt for a chunk that leaves `in`, a back-reference
// before the start of its block, or a copy past the end of its block.
Result<std::size_t> lznt1Decompress(ByteSpan in, MutableByteSpan out);

}  // namespace pellorin
