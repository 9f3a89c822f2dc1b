// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The JPEG pictures a picture file carries inside itself, for a thumbnail that is cheap to
// decode: the Exif thumbnail of a JPEG (IFD1 of its APP1 "Exif" segment), the large thumbnails
// of its Multi-Picture index (APP2 "MPF", VGA or Full HD, stored after the picture), and the
// preview JPEGs of the TIFF-based RAW files (CR2, NEF, ARW, DNG, PEF, ORF, RW2:
// JPEGInterchangeFormat, JPEG-compressed strips of reduced-resolution images, SubIFDs, RW2's
// JpgFromRaw). Only finding them is done here; decoding is the front end's.

#include <cstdint>
#include <vector>

#include "support/bytes.h"

namespace pellorin {

struct EmbeddedJpeg {
    std::uint64_t offset = 0;  // in the file
    std::uint64_t length = 0;
};

// Searches `head`, the first bytes of a file of `fileSize` bytes, for embedded JPEGs. Every
// one returned lies inside the file; those whose first bytes lie in `head` begin with the JPEG
// start marker. Smallest first: the first that decodes is the cheapest thumbnail.
std::vector<EmbeddedJpeg> findEmbeddedJpegs(ByteSpan head, std::uint64_t fileSize);

// How much of a file's head findEmbeddedJpegs needs: where the IFDs of these formats lie.
inline constexpr std::size_t kEmbeddedPreviewHead = 256 * 1024;

}  // namespace pellorin
