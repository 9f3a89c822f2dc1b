// SPDX-License-Identifier: GPL-3.0-or-later
#include "fs/exfat_entry_set.h"

#include "support/text.h"

namespace pellorin {

namespace {

// File entry fields.
constexpr std::size_t kSecondaryCount = 1, kSetChecksum = 2, kAttributes = 4, kCreateTime = 8,
                      kModifyTime = 12, kAccessTime = 16, kCreate10ms = 20, kModify10ms = 21,
                      kCreateUtc = 22, kModifyUtc = 23, kAccessUtc = 24;
// Stream extension fields.
constexpr std::size_t kStreamFlags = 1, kNameLength = 3, kValidDataLength = 8, kFirstCluster = 20,
                      kDataLength = 24;
constexpr std::uint8_t kFlagAllocationPossible = 0x01, kFlagNoFatChain = 0x02;
// Label entry: character count at 1, up to 11 UTF-16 units from 2.
constexpr std::size_t kLabelCount = 1, kLabelChars = 2, kMaxLabelChars = 11;
constexpr std::size_t kMinSecondaries = 2, kMaxSecondaries = 18;

// Reads the type byte, the first byte of the 32-byte entry at `offset`; callers check hasEntry
// first.
std::uint8_t typeAt(ByteSpan dir, std::size_t offset) {
    return u8(dir, offset);
}

// True when a whole 32-byte entry starting at `offset` lies inside `dir`; every entry is checked
// this way before any of its fields is read.
bool hasEntry(ByteSpan dir, std::size_t offset) {
    return fitsIn(dir.size(), offset, kExfatEntrySize);
}

// Reads `units` little-endian UTF-16 units from `offset` and converts them to UTF-8. For the
// volume label the call reads at most 2 + 22 = 24 bytes, which stays inside the entry already
// checked.
std::string utf16At(ByteSpan dir, std::size_t offset, std::size_t units) {
    std::u16string s;
    s.reserve(units);
    for (std::size_t i = 0; i < units; ++i)
        s.push_back(static_cast<char16_t>(le16(dir, offset + 2 * i)));
    return utf16ToUtf8(s, true);
}

}  // namespace

std::optional<int> ExfatTimestamp::utcOffsetMinutes() const {
    if ((utcOffset & 0x80) == 0) return std::nullopt;
    // Seven-bit two's complement count of 15-minute steps.
    int steps = utcOffset & 0x7F;
    // Bit 6 is the sign of the seven-bit value. For 0x84 the steps are 4, giving +60 minutes; for
    // 0xFC the steps are 0x7C = 124, and with bit 6 set that becomes 124 - 128 = -4, giving -60
    // minutes.
    if (steps & 0x40) steps -= 0x80;
    return steps * 15;
}

// A 16-bit rotate-right-by-one sum. From sum 3 and byte 0 it gives 0x8000 + 1 = 0x8001. The
// skipped indices count from the start of `entries`, so only the file entry's checksum field is
// left out.
std::uint16_t exfatSetChecksum(ByteSpan entries, bool asInUse) {
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i == kSetChecksum || i == kSetChecksum + 1) continue;
        std::uint8_t b = entries[i];
        // Each multiple of 32 is the type byte of an entry, so with `asInUse` every entry's type
        // byte counts with bit 7 set.
        if (asInUse && i % kExfatEntrySize == 0) b |= kExfatInUse;
        sum = static_cast<std::uint16_t>(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + b);
    }
    return sum;
}

std::optional<ExfatEntrySet> parseExfatEntrySet(ByteSpan dir, std::size_t offset) {
    if (!hasEntry(dir, offset)) return std::nullopt;
    const std::uint8_t type = typeAt(dir, offset);
    // Accepts both 0x85 (live) and 0x05 (deleted).
    if ((type | kExfatInUse) != exfattype::kFile) return std::nullopt;
    ExfatEntrySet set;
    set.offset = offset;
    set.deleted = (type & kExfatInUse) == 0;
    const std::size_t secondaries = u8(dir, offset + kSecondaryCount);
    // A count outside 2-18 cannot describe a stream plus at least one name entry, so nothing is
    // returned.
    if (secondaries < kMinSecondaries || secondaries > kMaxSecondaries) return std::nullopt;
    // Every secondary must carry the same in-use state as the file entry; a live set met
    // inside a deleted one has overwritten the rest of it.
    const std::uint8_t inUse = type & kExfatInUse;
    // The stream extension must come right after the file entry with the same in-use bit: 0xC0 for
    // a live set, 0x40 for a deleted one.
    const std::size_t stream = offset + kExfatEntrySize;
    if (!hasEntry(dir, stream) || typeAt(dir, stream) != ((exfattype::kStream & 0x7F) | inUse))
        return std::nullopt;

    set.attributes = le16(dir, offset + kAttributes);
    set.created = {le32(dir, offset + kCreateTime), u8(dir, offset + kCreate10ms),
                   u8(dir, offset + kCreateUtc)};
    set.modified = {le32(dir, offset + kModifyTime), u8(dir, offset + kModify10ms),
                    u8(dir, offset + kModifyUtc)};
    // The access time has no 10 ms field, so its increment is zero.
    set.accessed = {le32(dir, offset + kAccessTime), 0, u8(dir, offset + kAccessUtc)};

    const std::uint8_t flags = u8(dir, stream + kStreamFlags);
    set.allocationPossible = (flags & kFlagAllocationPossible) != 0;
    set.noFatChain = (flags & kFlagNoFatChain) != 0;
    set.nameLength = u8(dir, stream + kNameLength);
    set.validDataLength = le64(dir, stream + kValidDataLength);
    set.firstCluster = le32(dir, stream + kFirstCluster);
    set.dataLength = le64(dir, stream + kDataLength);

    // Name entries follow the stream extension; the name is cut at the first entry that is
    // not a name entry of the same state (what survives of a partly overwritten set).
    std::u16string name;
    // `present` counts the entries read so far (file entry plus stream), and name entries start at
    // index 2. For a nameLength of 20, two name entries give 15 + 5 units and `present` becomes 4.
    const std::size_t wanted = set.nameLength;
    std::size_t present = 2;
    for (std::size_t k = 2; k <= secondaries && name.size() < wanted; ++k) {
        const std::size_t e = offset + k * kExfatEntrySize;
        if (!hasEntry(dir, e) || typeAt(dir, e) != ((exfattype::kName & 0x7F) | inUse)) break;
        // The units sit at bytes 2-31 of a name entry. The last entry is read only up to `wanted`,
        // so its padding is never copied.
        for (std::size_t c = 0; c < kExfatNameUnitsPerEntry && name.size() < wanted; ++c)
            name.push_back(static_cast<char16_t>(le16(dir, e + 2 + 2 * c)));
        present = k + 1;
    }
    // Later secondaries (vendor extensions) count toward the set when they are there.
    while (present <= secondaries && hasEntry(dir, offset + present * kExfatEntrySize)) {
        // Keeps counting past the name entries, up to the declared count, while whole entries
        // remain in `dir`.
        const std::uint8_t t = typeAt(dir, offset + present * kExfatEntrySize);
        // Secondary entries have bit 6 set; a primary or end entry ends the set early.
        if ((t & 0x40) == 0 || (t & kExfatInUse) != inUse) break;
        ++present;
    }
    // parseExfatDirectory skips this many entries, so a truncated set frees the entries after it
    // for their own parsing.
    set.entryCount = present;
    // A set with zero name length is never complete, even when every entry is present.
    set.complete = present == secondaries + 1 && name.size() == wanted && wanted > 0;
    set.name = utf16ToUtf8(name, true);
    // The checksum is tested only for complete sets; for any other set `checksumOk` stays false.
    // The subspan fits because each of its entries passed hasEntry.
    if (set.complete) {
        const ByteSpan entries = dir.subspan(offset, set.entryCount * kExfatEntrySize);
        set.checksumOk = exfatSetChecksum(entries, set.deleted) == le16(dir, offset + kSetChecksum);
    }
    return set;
}

ExfatDirectory parseExfatDirectory(ByteSpan dir, bool includeDeleted) {
    ExfatDirectory out;
    std::size_t off = 0;
    // A trailing piece shorter than 32 bytes is ignored.
    while (hasEntry(dir, off)) {
        const std::uint8_t type = typeAt(dir, off);
        if (type == exfattype::kEnd) {
            out.endSeen = true;
            break;
        }
        // A file entry that fails to parse falls through and is skipped like any other entry, one
        // entry at a time.
        if ((type | kExfatInUse) == exfattype::kFile) {
            if (auto set = parseExfatEntrySet(dir, off)) {
                const std::size_t used = set->entryCount;
                // A deleted set that is left out still advances the offset past all of its
                // entries.
                if (!set->deleted || includeDeleted) out.sets.push_back(std::move(*set));
                off += used * kExfatEntrySize;
                continue;
            }
        } else if (type == exfattype::kBitmap || type == exfattype::kUpcase) {
            // The header fields are read at the same offsets as the stream extension's first
            // cluster and data length.
            ExfatMetaEntry m;
            m.type = type;
            m.flags = u8(dir, off + 1);
            m.checksum = le32(dir, off + 4);
            m.firstCluster = le32(dir, off + kFirstCluster);
            m.dataLength = le64(dir, off + kDataLength);
            out.meta.push_back(m);
        } else if (type == exfattype::kLabel) {
            // The count is capped at 11 units. When several label entries occur, the last one
            // wins.
            const std::size_t n = u8(dir, off + kLabelCount);
            out.label = utf16At(dir, off + kLabelChars, n < kMaxLabelChars ? n : kMaxLabelChars);
        }
        off += kExfatEntrySize;
    }
    return out;
}

bool looksLikeExfatEntrySet(ByteSpan b, std::size_t offset) {
    if (!fitsIn(b.size(), offset, 2 * kExfatEntrySize)) return false;
    const std::uint8_t type = b[offset];
    if ((type | kExfatInUse) != exfattype::kFile) return false;
    const std::uint8_t secondaries = b[offset + kSecondaryCount];
    if (secondaries < kMinSecondaries || secondaries > kMaxSecondaries) return false;
    const std::uint8_t streamType = b[offset + kExfatEntrySize];
    if (streamType != ((exfattype::kStream & 0x7F) | (type & kExfatInUse))) return false;
    // A name needs at least one unit and as many name entries as the count allows.
    const std::uint8_t nameLength = b[offset + kExfatEntrySize + kNameLength];
    // The name needs ceil(nameLength / 15) name entries after the stream. For example, 20 units
    // need 2 entries, so the secondary count must be at least 3. Because the count is already at
    // least 2, `secondaries - 1u` cannot wrap.
    return nameLength != 0 &&
           (nameLength + kExfatNameUnitsPerEntry - 1) / kExfatNameUnitsPerEntry <= secondaries - 1u;
}

}  // namespace pellorin
