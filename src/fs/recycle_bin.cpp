// SPDX-License-Identifier: GPL-3.0-or-later
#include "fs/recycle_bin.h"

#include <vector>

#include "support/text.h"

namespace pellorin {

namespace {

// Version, size and deletion time are 8-byte little-endian fields at the same offsets in both
// versions; only the path's layout differs between them.
constexpr std::size_t kVersion = 0x00, kSize = 0x08, kDeletedTime = 0x10;
constexpr std::size_t kV1Path = 0x18, kV1PathChars = 260;
constexpr std::size_t kV2PathChars = 0x18, kV2Path = 0x1C;
// Windows paths in the bin stay below 32767 characters.
constexpr std::uint32_t kMaxPathChars = 32767;

// Reads at most `maxChars` little-endian UTF-16 units from `at`, stopping at the first zero unit.
// A unit that lies past the data gives nothing, even when it falls within `maxChars`, so a
// truncated record is rejected rather than cut short.
std::optional<std::string> utf16Path(ByteSpan bytes, std::size_t at, std::size_t maxChars) {
    std::u16string path;
    for (std::size_t i = 0; i < maxChars; ++i) {
        auto c = tryLe16(bytes, at + 2 * i);
        if (!c) return std::nullopt;
        if (*c == 0) break;
        path.push_back(static_cast<char16_t>(*c));
    }
    if (path.empty()) return std::nullopt;
    return utf16ToUtf8(path, false);
}

}  // namespace

// All three header fields must be readable. Any version other than 1 or 2 leaves `path` empty and
// so yields nothing.
std::optional<RecycleBinInfo> parseRecycleBinInfo(ByteSpan bytes) {
    auto version = tryLe64(bytes, kVersion);
    auto size = tryLe64(bytes, kSize);
    auto time = tryLe64(bytes, kDeletedTime);
    if (!version || !size || !time) return std::nullopt;
    std::optional<std::string> path;
    if (*version == 1) {
        path = utf16Path(bytes, kV1Path, kV1PathChars);
    } else if (*version == 2) {
        auto chars = tryLe32(bytes, kV2PathChars);
        // A zero count or one above the limit is rejected before reading, so the loop in utf16Path
        // stays bounded even when the length field is garbage.
        if (!chars || *chars == 0 || *chars > kMaxPathChars) return std::nullopt;
        path = utf16Path(bytes, kV2Path, *chars);
    }
    if (!path) return std::nullopt;
    return RecycleBinInfo{*size, *time, *path};
}

std::string recycledRelativePath(const std::string& originalPath) {
    std::vector<std::string> pieces;
    std::string piece;
    auto flush = [&] {
        if (!piece.empty() && piece != "." && piece != "..") pieces.push_back(piece);
        piece.clear();
    };
    for (char c : originalPath) {
        if (c == '\\' || c == '/') {
            flush();
        } else {
            piece.push_back(c);
        }
    }
    // "C:\Holiday\..\IMG.JPG" gives the pieces C:, Holiday and IMG.JPG, because ".." is dropped
    // and not resolved. "\\srv\share\d\f" loses srv and share and gives "d/f". A UNC path with
    // only two pieces keeps both.
    flush();
    // "C:" (a drive) or the server and share of a UNC path are not part of the folder path.
    if (!pieces.empty() && pieces.front().size() == 2 && pieces.front()[1] == ':')
        pieces.erase(pieces.begin());
    else if (originalPath.rfind("\\\\", 0) == 0 && pieces.size() > 2)
        pieces.erase(pieces.begin(), pieces.begin() + 2);
    std::string out;
    for (const auto& p : pieces) out += (out.empty() ? "" : "/") + p;
    return out;
}

// Only the "$R" prefix is swapped; the rest of the name is kept unchanged. A bare "$R" is refused
// because the name must have at least three characters.
std::string recycleInfoNameFor(const std::string& recycledName) {
    if (recycledName.size() < 3 || recycledName.compare(0, 2, "$R") != 0) return {};
    return "$I" + recycledName.substr(2);
}

}  // namespace pellorin
