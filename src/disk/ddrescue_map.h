// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// GNU ddrescue mapfiles: the rescue state of an image, as "pos size status" lines. Only areas
// with status '+' (finished) hold data that was read; every other area ('?' non-tried,
// '*' non-trimmed, '/' non-scraped, '-' bad sector) and every area the map does not cover holds
// zeros in the image and is taken as unreadable. The file is untrusted input: sizes, line
// lengths, the number of blocks and every number are bounded and checked.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "disk/bad_sector_map.h"
#include "support/result.h"

namespace pellorin {

inline constexpr std::size_t kMaxMapfileBytes = 64u << 20;
inline constexpr std::size_t kMaxMapfileLineChars = 1024;
inline constexpr std::size_t kMaxMapfileBlocks = 4u << 20;

// One "pos size status" line of a mapfile, in bytes.
struct DdrescueBlock {
    std::uint64_t pos = 0;
    std::uint64_t size = 0;
    char status = '?';
    std::uint64_t end() const { return pos + size; }
    bool operator==(const DdrescueBlock&) const = default;
};

// A whole mapfile as read: the status line, the blocks in order (never overlapping, gaps
// allowed) and the comment lines without their '#', for the notes a writer keeps there.
struct DdrescueMapText {
    std::uint64_t currentPos = 0;
    char currentStatus = '?';
    std::uint32_t currentPass = 1;
    std::vector<DdrescueBlock> blocks;
    std::vector<std::string> comments;
};

// Parses the text of a mapfile; Corrupt with the line number as parseDdrescueMap.
Result<DdrescueMapText> parseDdrescueMapText(std::string_view text);

// The unreadable sectors of a medium of `mediumBytes` by the mapfile text; a sector counts as
// unreadable when any of its bytes is not finished. Corrupt with the line number when the text
// is not a mapfile (no status line, a malformed or overlapping block, an unknown status).
Result<std::vector<SectorSpan>> parseDdrescueMap(std::string_view text, std::uint64_t mediumBytes);

// Reads and parses the mapfile at `path`; only a regular file of at most kMaxMapfileBytes.
Result<std::vector<SectorSpan>> loadDdrescueMap(const std::string& path, std::uint64_t mediumBytes);

// Reads the mapfile at `path` as text (a regular file of at most kMaxMapfileBytes).
Result<std::string> readDdrescueMapFile(const std::string& path);

// Takes the not-finished areas of the mapfile `map` of a medium of `mediumBytes` into
// medium.knownUnreadable (replacing what it held): they are never read and count as unreadable.
Status takeDdrescueMap(const std::string& map, std::uint64_t mediumBytes, MediumState& medium);

// IMAGE.map beside the image `source`, when `source` is a regular file and that file exists.
std::optional<std::string> mapfileBeside(const std::string& source);

}  // namespace pellorin
