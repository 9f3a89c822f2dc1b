// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whether a JPEG decodes without a single complaint from libjpeg-turbo: no bad Huffman code,
// no entropy data running out before the last MCU ("premature end of data segment"), no bytes
// left over before the EOI ("extraneous bytes"). A file spliced together at the wrong place
// almost never meets all three, so the fragment search tests its candidates with this.

#include <cstdint>

#include "support/bytes.h"

namespace pellorin {

class JpegDecodeCheck {
  public:
    JpegDecodeCheck();
    ~JpegDecodeCheck();
    JpegDecodeCheck(const JpegDecodeCheck&) = delete;
    JpegDecodeCheck& operator=(const JpegDecodeCheck&) = delete;

    // True when `jpeg` (SOI to EOI) decodes cleanly. Decodes at 1/8 scale: every coefficient is
    // still entropy-decoded, only the inverse transform is cheap.
    bool decodesCleanly(ByteSpan jpeg);
    // Decodes run so far (for the cost report).
    std::uint64_t decodes() const { return decodes_; }

  private:
    void* handle_ = nullptr;  // tjhandle
    std::uint64_t decodes_ = 0;
};

}  // namespace pellorin
