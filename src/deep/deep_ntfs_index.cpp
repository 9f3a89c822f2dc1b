// SPDX-License-Identifier: GPL-3.0-or-later
#include "deep/deep_ntfs_index.h"

#include "deep/deep_records.h"
#include "io/sector_source.h"
#include "support/text.h"

namespace pellorin {

namespace {

// Index block header ("INDX"): the node header starts at 0x18.
constexpr std::size_t kNodeHeader = 0x18;
// The node header's first field: the offset of the first index entry, counted from the node header
// (0x18), not from the block start. The allocated size follows at 0x20.
constexpr std::size_t kNodeEntriesOffset = 0x18;
constexpr std::size_t kNodeAllocatedSize = 0x20;

// Index entry of a file-name index.
constexpr std::size_t kEntryReference = 0x00;
// Offsets relative to the start of one entry. The file-name key begins at 0x10, so each key field
// here is its offset within that key plus 0x10.
constexpr std::size_t kEntryLength = 0x08;
constexpr std::size_t kEntryFlags = 0x0C;
constexpr std::size_t kEntryParent = 0x10;
constexpr std::size_t kEntryCreation = 0x18;
constexpr std::size_t kEntryDataSize = 0x40;
constexpr std::size_t kEntryNameFlags = 0x48;
constexpr std::size_t kEntryNameLength = 0x50;
constexpr std::size_t kEntryName = 0x52;
constexpr std::uint16_t kLastEntryFlag = 0x02;
constexpr std::uint32_t kDirectoryNameFlag = 0x10000000;
constexpr std::size_t kMinEntryLength = 0x10;

std::string nameText(const std::u16string& units) {
    return utf16ToUtf8(units, false);
}

}  // namespace

// Example: an allocated size of 4072 gives (4072 + 24) / 512 * 512 = 4096 bytes, eight sectors. An
// allocated size of 100 gives 124, which rounds down to 0 and is rejected. A header too short to
// hold the field also gives nothing.
std::optional<std::size_t> indexBlockBytes(ByteSpan header) {
    auto allocated = tryLe32(header, kNodeAllocatedSize);
    if (!allocated) return std::nullopt;
    const std::uint64_t bytes =
        (std::uint64_t{*allocated} + kNodeHeader) / kSectorSize * kSectorSize;
    if (bytes == 0 || bytes > kMaxIndexBlockBytes) return std::nullopt;
    return static_cast<std::size_t>(bytes);
}

std::vector<IndexEntryInfo> parseIndexEntries(ByteSpan block) {
    std::vector<IndexEntryInfo> out;
    auto first = tryLe32(block, kNodeEntriesOffset);
    if (!first) return out;
    // Kept in 64 bits so that a 32-bit offset near its maximum, plus 0x18, cannot wrap before the
    // bounds test.
    std::uint64_t at = std::uint64_t{kNodeHeader} + *first;
    while (fitsIn(block.size(), at, kEntryName)) {
        const auto off = static_cast<std::size_t>(at);
        const std::uint16_t length = le16(block, off + kEntryLength);
        const std::uint16_t flags = le16(block, off + kEntryFlags);
        // The last-entry flag marks an entry that carries no name. A length below 0x10, including
        // 0, would stall or corrupt the walk, since the loop advances by this length.
        if ((flags & kLastEntryFlag) != 0 || length < kMinEntryLength) break;
        if (!fitsIn(block.size(), at, length)) break;
        const std::uint8_t nameChars = u8(block, off + kEntryNameLength);
        if (nameChars == 0) break;
        // Example: 8 UTF-16 characters end the name at 0x52 + 16 = 0x62 from the entry start. The
        // test below then needs 0x72 bytes for the name plus the two trailing values.
        const std::size_t nameEnd = kEntryName + 2u * nameChars;
        // The name and the two 8-byte values after it must lie inside the block.
        if (!fitsIn(block.size(), at, nameEnd + 16)) break;

        IndexEntryInfo e;
        std::u16string units;
        units.reserve(nameChars);
        for (std::size_t c = 0; c < nameChars; ++c)
            units.push_back(static_cast<char16_t>(le16(block, off + kEntryName + 2 * c)));
        e.name = nameText(units);
        e.isFolder = (le32(block, off + kEntryNameFlags) & kDirectoryNameFlag) != 0;
        // Only the low 32 bits of the file reference are read. The rest of the 8-byte reference is
        // ignored, as it is for the parent at 0x10.
        e.recordNumber = le32(block, off + kEntryReference);
        e.parentRecord = le32(block, off + kEntryParent);
        e.creationTime = le64(block, off + kEntryCreation);
        e.dataSize = le64(block, off + kEntryDataSize);
        e.padding = le64(block, off + nameEnd);
        e.vcn = le64(block, off + nameEnd + 8);
        out.push_back(std::move(e));
        // The length is at least 0x10 and the whole entry was checked to fit, so each pass moves
        // forward inside the block.
        at += length;
    }
    return out;
}

bool isValidIndexName(const std::u16string& name) {
    if (name.empty() || name == u".") return false;
    for (char16_t c : name) {
        if (c < 32 || c >= 128) return false;
        switch (c) {
            case '"':
            case '\\':
            case '/':
            case '?':
            case '*':
            case '<':
            case '>':
            case '|':
            case ':':
                return false;
            default:
                break;
        }
    }
    return true;
}

bool addIndexFileRow(WorkingStore& store, const IndexEntryInfo& e, std::uint64_t blockSector,
                     std::uint64_t partitionBytes) {
    if (e.isFolder) return false;
    // The stored UTF-8 name is converted back to UTF-16 for the character test. Any character
    // outside printable ASCII rejects the entry.
    if (!isValidIndexName(utf8ToUtf16(e.name))) return false;
    if (e.name.find('~') != std::string::npos) return false;
    // A partition size of 0 rejects every entry.
    if (e.dataSize >= partitionBytes) return false;

    // Example: parent record 5 in a block at sector 123456 gives the key "5|123456|".
    const std::string key = format("%lu|%lu|", static_cast<unsigned long>(e.parentRecord),
                                   static_cast<unsigned long>(blockSector));
    // The long name replaces the DOS alias that the same index listed just before it.
    if (const std::size_t n = store.rowCount(); n > 0) {
        const std::size_t last = n - 1;
        // The previous row is replaced only if all three hold: its time cell is "1", its key is
        // the same, and its name contains '~'.
        if (store.cell(last, ntfsdeepcol::kTime) == "1" && store.cell(last, 0) == key &&
            store.cell(last, ntfsdeepcol::kName).find('~') != std::string::npos)
            store.deleteRow(last);
    }
    // Cell order follows ntfsdeepcol: key, name, size, date (the creation time), time "1", type
    // (the parent record), padding, VCN.
    store.appendRow({key, e.name, std::to_string(e.dataSize), std::to_string(e.creationTime), "1",
                     std::to_string(e.parentRecord), std::to_string(e.padding),
                     std::to_string(e.vcn)});
    return true;
}

}  // namespace pellorin
