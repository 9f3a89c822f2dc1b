// SPDX-License-Identifier: GPL-3.0-or-later
#include "carve/jpeg_decode_check.h"

#include <turbojpeg.h>

#include <climits>
#include <vector>

namespace pellorin {

namespace {
// Images larger than this are not decoded (the pixel buffer would be too large to be worth it).
constexpr long long kMaxPixels = 400LL * 1000 * 1000;
}  // namespace

JpegDecodeCheck::JpegDecodeCheck() : handle_(tjInitDecompress()) {}

JpegDecodeCheck::~JpegDecodeCheck() {
    if (handle_) tjDestroy(static_cast<tjhandle>(handle_));
}

bool JpegDecodeCheck::decodesCleanly(ByteSpan jpeg) {
    if (!handle_ || jpeg.size() < 4 || jpeg.size() > ULONG_MAX) return false;
    auto h = static_cast<tjhandle>(handle_);
    ++decodes_;
    // The library takes a non-const pointer but only reads the buffer.
    auto* src = const_cast<unsigned char*>(jpeg.data());
    const auto size = static_cast<unsigned long>(jpeg.size());
    int width = 0, height = 0, subsamp = 0, colorspace = 0;
    if (tjDecompressHeader3(h, src, size, &width, &height, &subsamp, &colorspace) != 0)
        return false;
    if (width <= 0 || height <= 0 || static_cast<long long>(width) * height > kMaxPixels)
        return false;
    const tjscalingfactor eighth{1, 8};
    const int w = TJSCALED(width, eighth);
    const int h8 = TJSCALED(height, eighth);
    std::vector<unsigned char> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h8));
    return tjDecompress2(h, src, size, pixels.data(), w, 0, h8, TJPF_GRAY, TJFLAG_STOPONWARNING) ==
           0;
}

}  // namespace pellorin
