// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one way on-disk structures are read: bounds-checked little-endian fields from a byte span.
// Parsers check lengths before reading; the throw here is the safety net for a check forgotten,
// and the job guard turns it into an error report instead of a read past the buffer.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

namespace pellorin {

using ByteSpan = std::span<const std::uint8_t>;
using MutableByteSpan = std::span<std::uint8_t>;

class BoundsError : public std::out_of_range {
  public:
    using std::out_of_range::out_of_range;
};

// True when [offset, offset + length) lies inside a buffer of `size` bytes, without overflow.
constexpr bool fitsIn(std::size_t size, std::uint64_t offset, std::uint64_t length) {
    return offset <= size && length <= size - offset;
}

namespace detail {
[[noreturn]] void throwBounds(std::size_t size, std::size_t offset, std::size_t width);
}

inline std::uint8_t u8(ByteSpan buf, std::size_t off) {
    if (off >= buf.size()) detail::throwBounds(buf.size(), off, 1);
    return buf[off];
}
inline std::uint16_t le16(ByteSpan buf, std::size_t off) {
    if (!fitsIn(buf.size(), off, 2)) detail::throwBounds(buf.size(), off, 2);
    return static_cast<std::uint16_t>(buf[off] | (buf[off + 1] << 8));
}
inline std::uint32_t le32(ByteSpan buf, std::size_t off) {
    if (!fitsIn(buf.size(), off, 4)) detail::throwBounds(buf.size(), off, 4);
    return static_cast<std::uint32_t>(buf[off]) | (static_cast<std::uint32_t>(buf[off + 1]) << 8) |
           (static_cast<std::uint32_t>(buf[off + 2]) << 16) |
           (static_cast<std::uint32_t>(buf[off + 3]) << 24);
}
inline std::uint64_t le64(ByteSpan buf, std::size_t off) {
    if (!fitsIn(buf.size(), off, 8)) detail::throwBounds(buf.size(), off, 8);
    return static_cast<std::uint64_t>(le32(buf, off)) |
           (static_cast<std::uint64_t>(le32(buf, off + 4)) << 32);
}
// Big-endian fields, for the formats that store them so (JPEG, PNG, ISO base media, TIFF "MM").
inline std::uint16_t be16(ByteSpan buf, std::size_t off) {
    if (!fitsIn(buf.size(), off, 2)) detail::throwBounds(buf.size(), off, 2);
    return static_cast<std::uint16_t>((buf[off] << 8) | buf[off + 1]);
}
inline std::uint32_t be32(ByteSpan buf, std::size_t off) {
    if (!fitsIn(buf.size(), off, 4)) detail::throwBounds(buf.size(), off, 4);
    return (static_cast<std::uint32_t>(buf[off]) << 24) |
           (static_cast<std::uint32_t>(buf[off + 1]) << 16) |
           (static_cast<std::uint32_t>(buf[off + 2]) << 8) |
           static_cast<std::uint32_t>(buf[off + 3]);
}
inline std::uint64_t be64(ByteSpan buf, std::size_t off) {
    if (!fitsIn(buf.size(), off, 8)) detail::throwBounds(buf.size(), off, 8);
    return (static_cast<std::uint64_t>(be32(buf, off)) << 32) | be32(buf, off + 4);
}
// Little-endian unsigned value of `width` bytes (0..8), as used by NTFS run lists.
std::uint64_t leUnsigned(ByteSpan buf, std::size_t off, std::size_t width);
// Sign-extended little-endian value of `width` bytes (1..8).
std::int64_t leSigned(ByteSpan buf, std::size_t off, std::size_t width);

// Bounds-checked sub-span; throws BoundsError when it does not fit.
ByteSpan subspan(ByteSpan buf, std::size_t off, std::size_t len);

// Optional variants for code that prefers to branch instead of relying on the throw.
inline std::optional<std::uint16_t> tryLe16(ByteSpan buf, std::size_t off) {
    if (!fitsIn(buf.size(), off, 2)) return std::nullopt;
    return le16(buf, off);
}
inline std::optional<std::uint32_t> tryLe32(ByteSpan buf, std::size_t off) {
    if (!fitsIn(buf.size(), off, 4)) return std::nullopt;
    return le32(buf, off);
}
inline std::optional<std::uint64_t> tryLe64(ByteSpan buf, std::size_t off) {
    if (!fitsIn(buf.size(), off, 8)) return std::nullopt;
    return le64(buf, off);
}

// Little-endian writers for the few formats the program writes itself (the recovery log).
void putLe16(std::string& out, std::uint16_t v);
void putLe32(std::string& out, std::uint32_t v);
void putLe64(std::string& out, std::uint64_t v);

// Compares bytes at an offset with a literal, false when out of bounds.
bool bytesEqual(ByteSpan buf, std::size_t off, std::string_view literal);

}  // namespace pellorin
