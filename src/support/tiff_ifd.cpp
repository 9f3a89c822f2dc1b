// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/tiff_ifd.h"

namespace pellorin {

// Any type past the end of the table, including 0, gives 0, so byteSize() treats unknown types as
// having no data.
std::uint32_t tiffTypeSize(std::uint16_t type) {
    // BYTE ASCII SHORT LONG RATIONAL SBYTE UNDEFINED SSHORT SLONG SRATIONAL FLOAT DOUBLE IFD
    static constexpr std::uint8_t sizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    return type < sizeof sizes ? sizes[type] : 0;
}

std::optional<TiffHeader> readTiffHeader(ByteSpan buf, std::size_t at) {
    if (!fitsIn(buf.size(), at, kTiffHeaderSize)) return std::nullopt;
    TiffHeader h;
    // The two bytes choose the byte order for all later fields. Any other pair means the data is
    // not a TIFF header.
    if (bytesEqual(buf, at, "MM"))
        h.bigEndian = true;
    else if (!bytesEqual(buf, at, "II"))
        return std::nullopt;
    h.magic = h.bigEndian ? be16(buf, at + 2) : le16(buf, at + 2);
    h.firstIfd = h.bigEndian ? be32(buf, at + 4) : le32(buf, at + 4);
    return h;
}

std::optional<std::uint16_t> TiffFields::u16(std::uint64_t off) const {
    // Checking `off` against the buffer size first keeps a huge offset from wrapping once base_ is
    // added.
    if (off > buf_.size() || !fitsIn(buf_.size(), base_ + off, 2)) return std::nullopt;
    const std::size_t at = base_ + static_cast<std::size_t>(off);
    return be_ ? be16(buf_, at) : le16(buf_, at);
}

std::optional<std::uint32_t> TiffFields::u32(std::uint64_t off) const {
    if (off > buf_.size() || !fitsIn(buf_.size(), base_ + off, 4)) return std::nullopt;
    const std::size_t at = base_ + static_cast<std::size_t>(off);
    return be_ ? be32(buf_, at) : le32(buf_, at);
}

std::optional<std::uint32_t> TiffFields::value(std::uint64_t off, std::uint16_t type) const {
    if (type == kTiffShort || type == kTiffSShort) return u16(off);
    return u32(off);
}

std::optional<TiffEntry> TiffFields::entry(std::uint64_t off) const {
    // The 12-byte check covers every sub-read below, so their results are dereferenced without
    // further checks.
    if (off > buf_.size() || !fitsIn(buf_.size(), base_ + off, kTiffEntrySize)) return std::nullopt;
    TiffEntry e;
    e.tag = *u16(off);
    e.type = *u16(off + 2);
    e.count = *u32(off + 4);
    e.field = *u32(off + 8);
    // For SHORT types this reads the first two bytes of the value field, where an inline SHORT
    // sits.
    e.firstValue = *value(off + 8, e.type);
    return e;
}

IfdVisits::Visit IfdVisits::visit(std::uint64_t offset) {
    // Seen is checked before the limit, so an offset already visited reports Seen even when the
    // set is full. With max 2 and 10 and 20 visited, visit(10) is Seen and visit(30) is TooMany.
    if (seen_.count(offset) != 0) return Visit::Seen;
    if (seen_.size() >= max_) return Visit::TooMany;
    seen_.insert(offset);
    return Visit::New;
}

}  // namespace pellorin
