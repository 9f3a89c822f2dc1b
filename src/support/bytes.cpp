// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/bytes.h"

#include <cstring>

namespace pellorin {

namespace detail {
// Every checked read below reports through this function, so it never returns.
void throwBounds(std::size_t size, std::size_t offset, std::size_t width) {
    throw BoundsError("read of " + std::to_string(width) + " byte(s) at offset " +
                      std::to_string(offset) + " outside a buffer of " + std::to_string(size) +
                      " byte(s)");
}
}  // namespace detail

// Bytes are combined lowest first, so 0x34 0x12 with width 2 gives 0x1234. A width over 8, or a
// range past the buffer, throws BoundsError instead of reading.
std::uint64_t leUnsigned(ByteSpan buf, std::size_t off, std::size_t width) {
    if (width > 8 || !fitsIn(buf.size(), off, width)) detail::throwBounds(buf.size(), off, width);
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < width; ++i)
        v |= static_cast<std::uint64_t>(buf[off + i]) << (8 * i);
    return v;
}

std::int64_t leSigned(ByteSpan buf, std::size_t off, std::size_t width) {
    if (width == 0) return 0;
    std::uint64_t v = leUnsigned(buf, off, width);
    // If the highest byte's top bit is set, all bits above the width are filled with ones, so 0xFF
    // with width 1 gives -1. Width 8 is skipped because it needs no extension and a 64-bit shift
    // is undefined.
    if (width < 8 && (v & (std::uint64_t{1} << (8 * width - 1))))
        v |= ~std::uint64_t{0} << (8 * width);
    return static_cast<std::int64_t>(v);
}

ByteSpan subspan(ByteSpan buf, std::size_t off, std::size_t len) {
    // Out-of-range requests throw BoundsError rather than reaching std::span::subspan unchecked.
    if (!fitsIn(buf.size(), off, len)) detail::throwBounds(buf.size(), off, len);
    return buf.subspan(off, len);
}

void putLe16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}
void putLe32(std::string& out, std::uint32_t v) {
    putLe16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    putLe16(out, static_cast<std::uint16_t>(v >> 16));
}
void putLe64(std::string& out, std::uint64_t v) {
    putLe32(out, static_cast<std::uint32_t>(v & 0xFFFFFFFFu));
    putLe32(out, static_cast<std::uint32_t>(v >> 32));
}

bool bytesEqual(ByteSpan buf, std::size_t off, std::string_view literal) {
    // Unlike the readers above, an out-of-range compare gives false instead of throwing.
    if (!fitsIn(buf.size(), off, literal.size())) return false;
    return std::memcmp(buf.data() + off, literal.data(), literal.size()) == 0;
}

}  // namespace pellorin
