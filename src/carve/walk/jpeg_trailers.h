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

}  // namespace pellorin
