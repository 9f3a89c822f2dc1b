// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// CRC-32 as zlib, Ethernet and the GPT compute it (reflected polynomial 0xEDB88320).

#include <cstdint>

#include "support/bytes.h"

namespace pellorin {

std::uint32_t crc32(ByteSpan bytes, std::uint32_t crc = 0);

}  // namespace pellorin
