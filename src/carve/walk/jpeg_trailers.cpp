// SPDX-License-Identifier: GPL-3.0-or-later
#include "carve/walk/jpeg_trailers.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace pellorin {
namespace {

// Caps how many directory items are read, so a long or repeated list cannot be scanned without
// end.
constexpr std::size_t kMaxItems = 32;

// The decimal value of a property in an attribute (`name="123"`) or an element
// (`<name>123</name>`) inside `text`; nothing when absent, empty or too large.
std::optional<std::uint64_t> property(std::string_view text, std::string_view name) {
    std::size_t at = 0;
    // Each occurrence of `name` is tried in turn. One not followed by `=` plus a quote, or by `>`,
    // is skipped, so "Item:LengthX" does not stop the search.
    while ((at = text.find(name, at)) != std::string_view::npos) {
        std::size_t p = at + name.size();
        at = p;
        if (p < text.size() && text[p] == '=') {
            ++p;
            if (p >= text.size() || (text[p] != '"' && text[p] != '\'')) continue;
            ++p;
        } else if (p < text.size() && text[p] == '>') {
            ++p;
        } else {
            continue;
        }
        // The first well-formed occurrence decides: its digits are read up to the first non-digit,
        // and no digits means no value. At most 15 digits are allowed, so `Item:Length="2048"`
        // gives 2048 but a 16-digit value gives nothing.
        std::uint64_t v = 0;
        std::size_t digits = 0;
        while (p < text.size() && text[p] >= '0' && text[p] <= '9') {
            if (++digits > 15) return std::nullopt;
            v = v * 10 + static_cast<std::uint64_t>(text[p] - '0');
            ++p;
        }
        if (digits == 0) return std::nullopt;
        return v;
    }
    return std::nullopt;
}

bool has(std::string_view text, std::string_view what) {
    return text.find(what) != std::string_view::npos;
}

std::optional<MotionVideo> fromDirectory(std::string_view xmp) {
    const std::size_t dir = xmp.find("Container:Directory");
    if (dir == std::string_view::npos) return std::nullopt;
    // Only the first directory is searched, ending at its closing tag when there is one.
    std::string_view rest = xmp.substr(dir);
    const std::size_t close = rest.find("</Container:Directory");
    if (close != std::string_view::npos) rest = rest.substr(0, close);
    constexpr std::string_view kItem = "<Container:Item";
    std::uint64_t offset = 0;
    std::size_t at = rest.find(kItem);
    for (std::size_t n = 0; at != std::string_view::npos && n < kMaxItems; ++n) {
        const std::size_t next = rest.find(kItem, at + kItem.size());
        // Each item's text runs from its "<Container:Item" to the next one, so properties are read
        // only from their own item.
        const std::string_view item =
            rest.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at);
        at = next;
        const std::uint64_t padding = property(item, "Item:Padding").value_or(0);
        // Example: primary padding 0, then an item of Length 500 and Padding 12, then a
        // MotionPhoto item of Length 3000, gives {512, 3000}.
        if (n == 0) {
            // The primary image: the directory's other items follow its end and padding.
            offset = padding;
            continue;
        }
        const auto length = property(item, "Item:Length");
        // Without a length, the offsets of all later items are unknown, so the whole directory is
        // given up.
        if (!length) return std::nullopt;
        if (has(item, "MotionPhoto")) {
            if (*length == 0) return std::nullopt;
            return MotionVideo{offset, *length};
        }
        offset += *length + padding;
    }
    return std::nullopt;
}

}  // namespace

std::optional<MotionVideo> motionVideoFromXmp(std::string_view xmp) {
    if (auto v = fromDirectory(xmp)) return v;
    // This is the fallback when the directory gives nothing; the value is used as the length with
    // offset 0, and 0 itself is ignored.
    if (auto micro = property(xmp, "GCamera:MicroVideoOffset"); micro && *micro > 0)
        return MotionVideo{0, *micro};
    return std::nullopt;
}

std::optional<std::uint32_t> trailerBlockNameLength(ByteSpan h) {
    // Needs two zero bytes, then a little-endian name length at 4 between 4 and 64.
    if (h.size() < 8 || h[0] != 0 || h[1] != 0) return std::nullopt;
    const std::uint32_t n = le32(h, 4);
    if (n < 4 || n > 64) return std::nullopt;
    return n;
}

bool trailerBlockNameValid(ByteSpan name) {
    // Only ASCII letters, digits and '_' are allowed; an empty name passes.
    return std::all_of(name.begin(), name.end(), [](std::uint8_t c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '_';
    });
}

// Entries are 12 bytes, with the distance back at +4 and the size at +8, both little-endian. The
// farthest distance back must equal trailerBytes exactly: with 1000 bytes, backs 1000 and 400
// hold, but a largest back of 900 does not.
bool trailerDirectoryHolds(ByteSpan entries, std::uint32_t count, std::uint64_t trailerBytes) {
    if (count == 0 || count > kMaxTrailerEntries || entries.size() < std::size_t{count} * 12)
        return false;
    std::uint64_t furthest = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t e = std::size_t{i} * 12;
        const std::uint64_t back = le32(entries, e + 4);
        const std::uint64_t size = le32(entries, e + 8);
        if (back == 0 || size > back || back > trailerBytes) return false;
        furthest = std::max(furthest, back);
    }
    return furthest == trailerBytes;
}

std::optional<std::uint64_t> afcpDataEnd(ByteSpan entries, std::uint32_t count,
                                         std::uint64_t blocksFrom) {
    if (count == 0 || count > kMaxAfcpEntries || entries.size() < std::size_t{count} * 12)
        return std::nullopt;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> blocks;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t e = std::size_t{i} * kAfcpEntryBytes;
        const std::uint64_t size = be32(entries, e + 4), offset = be32(entries, e + 8);
        if (offset < blocksFrom) return std::nullopt;
        blocks.emplace_back(offset, offset + size);
    }
    // After sorting by offset, the blocks must tile from blocksFrom with no gap or overlap:
    // (100,150) then (150,400) ends at 400, while (100,150) then (160,...) fails.
    std::sort(blocks.begin(), blocks.end());
    std::uint64_t at = blocksFrom;
    for (const auto& [from, to] : blocks) {
        if (from != at) return std::nullopt;
        at = to;
    }
    return at;
}

IptcTrailerScan::IptcTrailerScan(std::uint64_t trailerAt, std::uint64_t lead)
    : trailerAt_(trailerAt), iptcStart_(trailerAt + lead), nextRecord_(trailerAt + lead) {}

IptcTrailerScan::Verdict IptcTrailerScan::take(std::uint8_t b, std::uint64_t at) {
    // hi_ and lo_ hold the last 16 bytes taken, with the newest byte lowest in lo_.
    hi_ = (hi_ << 8) | (lo_ >> 56);
    lo_ = (lo_ << 8) | b;
    const std::uint64_t past = at + 1;
    if (iptcOpen_) {
        // At each expected record head the byte must be kIptcTag. The first other byte after at
        // least one record marks where the IPTC data ends, while a first byte that is no tag, or
        // too many records, marks no end.
        if (at == nextRecord_) {
            if (b != kIptcTag || ++iptcRecords_ > kMaxRecords) {
                iptcOpen_ = false;
                iptcEnd_ = iptcRecords_ > 0 && b != kIptcTag ? at : kNone;
            } else {
                recordHead_ = at;
            }
        } else if (recordHead_ != kNone && at == recordHead_ + 4) {
            // A length with its top bit set counts the bytes of a longer length: a dataset of
            // 32 KiB or more, which these trailers do not hold.
            const std::uint64_t length = lo_ & 0xFFFF;
            // The two bytes at head+3 and head+4 form the big-endian length. For a head at 100
            // with length 20, the next record is expected at 125.
            if (length & 0x8000) {
                iptcOpen_ = false;
                iptcEnd_ = kNone;
            } else {
                nextRecord_ = past + length;
            }
        }
    } else if (iptcEnd_ != kNone && past == iptcEnd_ + 12) {
        constexpr std::uint64_t kFooter = 0x636269706362626Cull;  // "cbipcbbl"
        // Twelve bytes past the IPTC end, hi_'s low four bytes are a big-endian count that must
        // equal the IPTC byte count, followed by the 8-byte footer.
        if (lo_ == kFooter && (hi_ & 0xFFFFFFFFu) == iptcEnd_ - iptcStart_) {
            end_ = past;
            return Verdict::Ended;
        }
    }
    // When the marker ends at `past`, the four bytes before it give a block size counted back from
    // `past`. For trailerAt_ 1000, a size of 64 ending at 1064 starts at 1000 and is accepted, and
    // the next block must start at 1064.
    if ((lo_ & 0xFFFFFFFFu) == 0xA1B2C3D4u && past >= trailerAt_ + 10) {
        const std::uint64_t size = lo_ >> 32;
        if (size >= 10 && size <= past - trailerAt_) {
            const std::uint64_t start = past - size;
            const std::uint64_t expected = wrapped_ == 0 ? trailerAt_ : wrappedEnd_;
            if (start == expected || (wrapped_ == 0 && start == trailerAt_ + 1)) {
                wrappedEnd_ = past;
                end_ = past;
                ++wrapped_;
                if (wrapped_ >= kMaxRecords) return Verdict::Done;
            }
        }
    }
    const std::uint64_t from = wrapped_ > 0 ? wrappedEnd_ : trailerAt_;
    // The scan stops kRecordReach bytes past the trailer or the last wrapped block unless IPTC is
    // still open, and always stops 16 × kRecordReach bytes past the trailer.
    if (past >= from + kRecordReach && !iptcOpen_) return Verdict::Done;
    if (past >= trailerAt_ + (kRecordReach << 4)) return Verdict::Done;
    return Verdict::Going;
}

}  // namespace pellorin
