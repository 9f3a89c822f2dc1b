// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TIFF image file directories, as camera raw files, Exif blocks and TIFF pictures store them:
// an 8-byte header ("II" little-endian or "MM" big-endian, a magic, the first IFD's offset),
// then IFDs of a 16-bit entry count, 12-byte entries (tag, type, count, value or offset) and the
// next IFD's offset. The byte order is chosen once from the header; every read is bounds-checked
// and answers "nothing" past the buffer instead of throwing, since a truncated file or a bogus
// offset is the ordinary case here.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>

#include "support/bytes.h"

namespace pellorin {

inline constexpr std::size_t kTiffHeaderSize = 8;
inline constexpr std::size_t kTiffEntrySize = 12;

// TIFF field types whose values are 16 bits (SHORT, SSHORT).
inline constexpr std::uint16_t kTiffShort = 3, kTiffSShort = 8;

// Tags of the baseline, Exif and DNG fields the readers here follow.
inline constexpr std::uint16_t kTiffTagNewSubfileType = 0x00FE, kTiffTagImageWidth = 0x0100,
                               kTiffTagImageLength = 0x0101, kTiffTagBitsPerSample = 0x0102,
                               kTiffTagSamplesPerPixel = 0x0115, kTiffTagCompression = 0x0103,
                               kTiffTagPhotometric = 0x0106, kTiffTagMake = 0x010F,
                               kTiffTagModel = 0x0110, kTiffTagStripOffsets = 0x0111,
                               kTiffTagStripByteCounts = 0x0117, kTiffTagDateTime = 0x0132,
                               kTiffTagTileOffsets = 0x0144, kTiffTagTileByteCounts = 0x0145,
                               kTiffTagSubIfds = 0x014A, kTiffTagJpegOffset = 0x0201,
                               kTiffTagJpegLength = 0x0202, kTiffTagExifIfd = 0x8769,
                               kTiffTagGpsIfd = 0x8825, kTiffTagDateTimeOriginal = 0x9003,
                               kTiffTagInteropIfd = 0xA005, kTiffTagDngVersion = 0xC612;

// Bytes per value of TIFF field types 1..13; 0 for a type not known.
std::uint32_t tiffTypeSize(std::uint16_t type);

struct TiffHeader {
    bool bigEndian = false;
    std::uint16_t magic = 0;  // 42 for TIFF; raw formats use their own
    std::uint32_t firstIfd = 0;
};

// The header at `at`: "II" or "MM" and the two fields after it. The magic is left to the
// caller, which knows which ones it accepts.
std::optional<TiffHeader> readTiffHeader(ByteSpan buf, std::size_t at = 0);

struct TiffEntry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    std::uint32_t field = 0;       // the 4-byte value field as a 32-bit number
    std::uint32_t firstValue = 0;  // the first value when inline: SHORTs sit in the first half
    // Bytes the values take: count times the type's size, in 64 bits so a huge count cannot
    // wrap; 0 for an unknown type.
    std::uint64_t byteSize() const { return std::uint64_t{count} * tiffTypeSize(type); }
    // Values of four bytes or fewer sit in the field itself; larger ones at its offset.
    bool isInline() const { return byteSize() <= 4; }
};

// Reads the fields of a TIFF held in `buf`, offsets counted from `base` (where the header is).
class TiffFields {
  public:
    TiffFields(ByteSpan buf, bool bigEndian, std::size_t base = 0)
        : buf_(buf), base_(base), be_(bigEndian) {}

    std::optional<std::uint16_t> u16(std::uint64_t off) const;
    std::optional<std::uint32_t> u32(std::uint64_t off) const;
    // One value of `type` at `off`: 16 bits for SHORT/SSHORT, 32 bits otherwise.
    std::optional<std::uint32_t> value(std::uint64_t off, std::uint16_t type) const;
    // The 12-byte entry at `off`; nothing when it does not lie wholly inside the buffer.
    std::optional<TiffEntry> entry(std::uint64_t off) const;
    // Offset of entry `index` of the IFD at `ifd`.
    static std::uint64_t entryOffset(std::uint64_t ifd, std::uint32_t index) {
        return ifd + 2 + kTiffEntrySize * index;
    }
    // The next-IFD link after the `count` entries of the IFD at `ifd`.
    std::optional<std::uint32_t> nextIfd(std::uint64_t ifd, std::uint16_t count) const {
        return u32(entryOffset(ifd, count));
    }

  private:
    ByteSpan buf_;
    std::size_t base_;
    bool be_;
};

// The IFDs a walk has met, so a chain or sub-IFD list that loops back is read once, and a file
// with more IFDs than any real one ends the walk.
class IfdVisits {
  public:
    enum class Visit { New, Seen, TooMany };
    explicit IfdVisits(std::size_t maxIfds) : max_(maxIfds) {}
    Visit visit(std::uint64_t offset);
    std::size_t size() const { return seen_.size(); }

  private:
    std::size_t max_;
    std::set<std::uint64_t> seen_;
};

}  // namespace pellorin
