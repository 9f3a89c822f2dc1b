// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Data that phones store after a JPEG's end of image and that the photo's own structures claim:
// the video of a motion photo, which the XMP's container directory (or the older micro-video
// offset) sizes, and the trailer some phones end the file with, a directory ("SEFH" ... "SEFT")
// whose entries count back from it to the blocks before it.

#include <cstdint>
#include <optional>
#include <string_view>

#include "support/bytes.h"

namespace pellorin {

// Where the XMP puts a motion photo's video, counted from the primary image's end of image.
struct MotionVideo {
    std::uint64_t offset = 0;  // bytes between the end of image and the video's first byte
    std::uint64_t length = 0;  // the video's own bytes
};

// The video named by the XMP packet `xmp` (the text after the APP1 namespace): a container
// directory item of semantic "MotionPhoto" with its length, the items before it and the
// primary's padding giving its offset; failing that, a micro-video offset (the video directly
// after the image). Nothing when neither is there or a number does not parse.
std::optional<MotionVideo> motionVideoFromXmp(std::string_view xmp);

// The trailer's first block header: 2 zero bytes, a 16-bit type, a 32-bit little-endian name
// length (returned when plausible), then that many name characters.
std::optional<std::uint32_t> trailerBlockNameLength(ByteSpan header8);
bool trailerBlockNameValid(ByteSpan name);

// The trailer directory's `count` 12-byte entries (after its 12-byte head "SEFH", version,
// count), each a type, the distance back from the directory to its block and the block's size.
// They hold when every block lies between the trailer's start, `trailerBytes` before the
// directory, and the directory, and the furthest of them starts the trailer.
bool trailerDirectoryHolds(ByteSpan entries, std::uint32_t count, std::uint64_t trailerBytes);

inline constexpr std::uint32_t kMaxTrailerEntries = 256;

// A trailer some editors append after the end of image: "AXS!", version, entry count, four
// reserved bytes, then 12-byte entries (a tag, the block's size, its offset in the file), the
// blocks, and a 12-byte footer "AXS!" with the big-endian offset of the trailer's start.
inline constexpr std::string_view kAfcpMagic = "AXS!";
inline constexpr std::size_t kAfcpEntryBytes = 12, kAfcpFooterBytes = 12;
inline constexpr std::uint32_t kMaxAfcpEntries = 64;
// Where the blocks of `count` entries end, when every block lies at or after `blocksFrom` (the
// end of the entries) and they leave no byte between them uncovered.
std::optional<std::uint64_t> afcpDataEnd(ByteSpan entries, std::uint32_t count,
                                         std::uint64_t blocksFrom);

inline constexpr std::uint8_t kIptcTag = 0x1C;

// IPTC records stored after the end of image, in either of two wrappings that say where they
// end: the records, their byte count (big-endian) and "cbipcbbl"; or records of any content
// that each end with a 16-bit type, their own size (big-endian, the record included) and
// 0xA1B2C3D4, one after the other from the trailer's start (which may be one pad byte after
// the end of image). Fed one byte at a time, with its offset in the file.
class IptcTrailerScan {
  public:
    enum class Verdict { Going, Ended, Done };
    IptcTrailerScan() = default;
    // `trailerAt`: just past the end of image; `lead`: bytes before the first IPTC record.
    IptcTrailerScan(std::uint64_t trailerAt, std::uint64_t lead);
    // Ended: the wrapping ends the trailer at end(). Done: nothing more can follow; end() is
    // past the last wrapped record, or 0 when there is none.
    Verdict take(std::uint8_t b, std::uint64_t at);
    std::uint64_t end() const { return end_; }

    // How far past the last record the next one's end is looked for.
    static constexpr std::uint64_t kRecordReach = 128 << 10;
    static constexpr std::uint32_t kMaxRecords = 4096;

  private:
    static constexpr std::uint64_t kNone = ~std::uint64_t{0};
    std::uint64_t trailerAt_ = 0, iptcStart_ = 0;
    std::uint64_t nextRecord_ = 0, recordHead_ = kNone, iptcEnd_ = kNone;
    bool iptcOpen_ = true;
    std::uint32_t iptcRecords_ = 0, wrapped_ = 0;
    std::uint64_t wrappedEnd_ = 0;  // past the last record with the 0xA1B2C3D4 ending
    std::uint64_t end_ = 0;
    std::uint64_t lo_ = 0, hi_ = 0;  // the last 16 bytes taken, most recent lowest
};

}  // namespace pellorin
