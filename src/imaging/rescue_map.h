// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rescue state of every byte of a medium being imaged, in GNU ddrescue's terms:
// '?' non-tried, '*' non-trimmed (a large read failed there), '/' non-scraped (trimmed, still
// to read sector by sector), '-' bad sector, '+' finished. The blocks cover [0, size) without
// gaps; neighbours of one status are merged. Written and read as a ddrescue mapfile, so
// ddrescue and its viewers take it and Pellorin's own mapfile reader reads it back.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "disk/ddrescue_map.h"

namespace pellorin {

inline constexpr char kNonTried = '?';
inline constexpr char kNonTrimmed = '*';
inline constexpr char kNonScraped = '/';
inline constexpr char kBadSector = '-';
inline constexpr char kFinished = '+';

class RescueMap {
  public:
    explicit RescueMap(std::uint64_t sizeBytes = 0);
    // The map of a medium of `sizeBytes` from a mapfile: areas it does not cover are
    // non-tried; a block past the end is an error (the map is of another medium).
    static Result<RescueMap> fromMapfile(const DdrescueMapText& text, std::uint64_t sizeBytes);

    std::uint64_t size() const { return size_; }
    // Gives [pos, pos + len) (clipped to the medium) the status `status`.
    void set(std::uint64_t pos, std::uint64_t len, char status);
    // The block holding `pos` (size 0 at or past the end).
    DdrescueBlock blockAt(std::uint64_t pos) const;
    // The first block of status `status` that ends after `from`, clipped to start at `from`;
    // size 0 when there is none.
    DdrescueBlock nextWith(char status, std::uint64_t from) const;
    // Bytes of each status.
    std::uint64_t bytesWith(char status) const;
    std::vector<DdrescueBlock> blocks() const;
    std::size_t blockCount() const { return blocks_.size(); }

    // `buckets` characters, one for each equal share of the medium: '-' when the share holds a
    // bad sector, else '*' or '/' when part of it is still to trim or scrape, else '?' when
    // part is untried, else '+'.
    std::string strip(std::size_t buckets) const;

    // The mapfile text, as ddrescue writes it: `comments` first (each line gets its "# "),
    // then the status line and the blocks.
    std::string toMapfile(const std::vector<std::string>& comments, std::uint64_t currentPos,
                          char currentStatus, std::uint32_t pass) const;

  private:
    struct Block {
        std::uint64_t size;
        char status;
    };
    void split(std::uint64_t at);
    void mergeAround(std::uint64_t pos);
    std::size_t slot(char status) const;

    std::uint64_t size_ = 0;
    std::map<std::uint64_t, Block> blocks_;  // pos -> block
    std::array<std::uint64_t, 5> counts_{};
};

}  // namespace pellorin
