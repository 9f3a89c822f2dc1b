// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where a disk image and its mapfile are written. The imaging engine writes through this
// interface only, so tests can make the destination fill up or fail mid-way.

#include <cstdint>
#include <optional>
#include <string>

#include "support/bytes.h"
#include "support/result.h"

namespace pellorin {

class ImageOutput {
  public:
    virtual ~ImageOutput() = default;
    // Writes all of `bytes` at `offset` of the image; a short write is an error (ENOSPC as
    // ErrorKind::NoSpace), never silently dropped.
    virtual Status writeAt(std::uint64_t offset, ByteSpan bytes) = 0;
    // Makes what was written so far durable: called before the map that claims it is saved.
    virtual Status sync() = 0;
    // Replaces the mapfile with `text` as one step: a crash leaves the old map or the new one.
    virtual Status saveMap(const std::string& text) = 0;
    // Bytes of the image that already take space on the destination, when known.
    virtual std::optional<std::uint64_t> allocatedBytes() { return std::nullopt; }
};

}  // namespace pellorin
