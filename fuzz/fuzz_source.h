// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The fuzz input as a medium: sectors read from the bytes, short reads past their end.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "io/sector_source.h"

namespace pellorin::fuzz {

class BytesSource : public SectorSource {
  public:
    BytesSource(const std::uint8_t* data, std::size_t size) : bytes_(data, data + size) {}
    const std::string& path() const override { return path_; }
    std::uint64_t sizeBytes() const override { return bytes_.size(); }
    Result<std::size_t> readAt(std::uint64_t offset, MutableByteSpan out) override {
        if (offset >= bytes_.size()) return std::size_t{0};
        const std::size_t n = std::min<std::uint64_t>(out.size(), bytes_.size() - offset);
        std::memcpy(out.data(), bytes_.data() + offset, n);
        return n;
    }

  private:
    std::string path_ = "fuzz";
    std::vector<std::uint8_t> bytes_;
};

}  // namespace pellorin::fuzz
