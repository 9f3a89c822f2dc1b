// SPDX-License-Identifier: GPL-3.0-or-later
#include "disk/gpt.h"

#include "support/crc32.h"
#include "support/text.h"

namespace pellorin {

namespace {

// Smallest header size field accepted; header() also caps it at one block, so the CRC never runs
// past the bytes read.
constexpr std::uint32_t kHeaderMinBytes = 92;
constexpr std::size_t kCrcField = 16;
constexpr std::size_t kMyLba = 24, kAlternateLba = 32, kEntriesLba = 72, kEntryCount = 80,
                      kEntrySize = 84, kEntriesCrc = 88, kHeaderSize = 12;
// Far more than any partitioning tool writes (128 is the usual count), and 4 MiB of entries.
constexpr std::uint32_t kMaxEntries = 16384;
// Cap on count times entrySize: 16384 entries of 128 bytes (2 MiB) pass, 16384 of 512 bytes (8
// MiB) do not.
constexpr std::uint64_t kMaxEntryBytes = 4u << 20;
constexpr std::size_t kEntryFirst = 32, kEntryLast = 40;

struct Header {
    std::uint64_t alternate = 0;
    std::uint64_t entriesLba = 0;
    std::uint32_t count = 0;
    std::uint32_t entrySize = 0;
    std::uint32_t entriesCrc = 0;
};

// Works in blocks of block_ bytes over a reader that addresses 512-byte sectors, and scale_
// converts between them. With 4096-byte blocks over 1000 sectors, scale_ is 8, blocks_ is 125 (the
// partial block at the end is dropped) and block 1 is read at sector 8.
class GptReader {
  public:
    // block must be a nonzero multiple of kSectorSize, or scale_ is zero and blocks_ divides by
    // it; readGptTable passes only such sizes.
    GptReader(SectorReader& reader, std::uint64_t totalSectors, std::uint32_t block)
        : reader_(reader),
          total_(totalSectors),
          block_(block),
          scale_(block / kSectorSize),
          blocks_(totalSectors / scale_) {}

    // The header at block `lba`, checked; `why` says what failed.
    std::optional<Header> header(std::uint64_t lba, std::string& why) {
        std::vector<std::uint8_t> b(block_, 0);
        if (lba >= blocks_ || !reader_.readFull(lba * scale_, b)) {
            why = "it cannot be read";
            return std::nullopt;
        }
        if (!bytesEqual(b, 0, "EFI PART")) {
            why = "it holds no GPT header";
            return std::nullopt;
        }
        const std::uint32_t size = le32(b, kHeaderSize);
        if (size < kHeaderMinBytes || size > block_) {
            why = "its size field is wrong";
            return std::nullopt;
        }
        const std::uint32_t stored = le32(b, kCrcField);
        // The CRC covers the header with its own CRC field zeroed, and only its first size bytes.
        for (std::size_t i = 0; i < 4; ++i) b[kCrcField + i] = 0;
        if (crc32(ByteSpan(b.data(), size)) != stored) {
            why = "its checksum does not match";
            return std::nullopt;
        }
        // The header must name the block it was read from, so a copy read at the wrong place does
        // not pass.
        if (le64(b, kMyLba) != lba) {
            why = "it names another block as its own";
            return std::nullopt;
        }
        Header h;
        h.alternate = le64(b, kAlternateLba);
        h.entriesLba = le64(b, kEntriesLba);
        h.count = le32(b, kEntryCount);
        h.entrySize = le32(b, kEntrySize);
        h.entriesCrc = le32(b, kEntriesCrc);
        const std::uint64_t bytes = std::uint64_t{h.count} * h.entrySize;
        // The array must fit from entriesLba to the last block: 128 entries of 128 bytes in
        // 512-byte blocks take 32 blocks, so entriesLba 2 needs blocks_ of at least 34. entriesLba
        // is tested against blocks_ first so the subtraction cannot wrap.
        if (h.entrySize < 128 || h.entrySize % 8 != 0 || h.count > kMaxEntries ||
            bytes > kMaxEntryBytes || h.entriesLba >= blocks_ ||
            (bytes + block_ - 1) / block_ > blocks_ - h.entriesLba) {
            why = "its entry array lies outside the disk";
            return std::nullopt;
        }
        return h;
    }

    // The entry array a header names, checked against its CRC.
    std::optional<std::vector<std::uint8_t>> entries(const Header& h, std::string& why) {
        const std::uint64_t bytes = std::uint64_t{h.count} * h.entrySize;
        // Read in whole sectors, then trimmed to the exact array size for the CRC: 3 entries of
        // 128 bytes read 512 bytes and keep 384. With no entries nothing is read.
        std::vector<std::uint8_t> b((bytes + kSectorSize - 1) / kSectorSize * kSectorSize, 0);
        if (!b.empty() && !reader_.readFull(h.entriesLba * scale_, b)) {
            why = "its entries cannot be read";
            return std::nullopt;
        }
        b.resize(static_cast<std::size_t>(bytes));
        if (crc32(b) != h.entriesCrc) {
            why = "its entries' checksum does not match";
            return std::nullopt;
        }
        return b;
    }

    // Walks entries in array order, stopping at the first whose last block is 0 and skipping those
    // with an all-zero type GUID; reversed or out-of-disk entries only add a warning. Blocks
    // become 512-byte sectors: with scale_ 8, blocks 256..511 give sectors 2048..4095.
    void fill(const Header& h, const std::vector<std::uint8_t>& array, GptTable& table) const {
        for (std::uint32_t i = 0; i < h.count; ++i) {
            const ByteSpan e = subspan(array, std::size_t{i} * h.entrySize, h.entrySize);
            GptEntry entry;
            entry.typeGuid = guidText(subspan(e, 0, 16));
            const std::uint64_t first = le64(e, kEntryFirst), last = le64(e, kEntryLast);
            if (last == 0) break;  // the end of the used entries
            if (entry.typeGuid == "00000000-0000-0000-0000-000000000000") continue;
            if (first > last || last >= blocks_) {
                table.warnings.push_back(format(
                    "GPT entry %llu..%llu lies beyond the end of the disk",
                    static_cast<unsigned long long>(first), static_cast<unsigned long long>(last)));
                continue;
            }
            entry.firstSector = first * scale_;
            entry.lastSector = last * scale_ + (scale_ - 1);
            table.entries.push_back(std::move(entry));
        }
    }

    std::optional<GptTable> read() {
        if (blocks_ < 3) return std::nullopt;
        GptTable table;
        table.blockBytes = block_;
        std::string primaryWhy, backupWhy;
        std::uint64_t backupLba = blocks_ - 1;
        // The primary header is at block 1. If it passes but its entries fail, its alternate field
        // picks the backup block when that lies after block 1 and inside the disk; otherwise the
        // last block is used.
        if (auto h = header(1, primaryWhy)) {
            if (auto array = entries(*h, primaryWhy)) {
                fill(*h, *array, table);
                return table;
            }
            if (h->alternate > 1 && h->alternate < blocks_) backupLba = h->alternate;
        }
        auto h = header(backupLba, backupWhy);
        auto array = h ? entries(*h, backupWhy) : std::nullopt;
        // Only the primary's reason reaches asItStands and the warnings; backupWhy is never
        // reported.
        if (!array) return asItStands(primaryWhy);
        table.fromBackup = true;
        table.warnings.push_back(
            format("the primary GPT header is damaged (%s); the backup at "
                   "block %llu was used",
                   primaryWhy.c_str(), static_cast<unsigned long long>(backupLba)));
        fill(*h, *array, table);
        return table;
    }

  private:
    // Neither copy checks out, but the primary header is there: its entries are read where it
    // says (or where they usually are), as they stand. A damaged table still shows where the
    // partitions were, which matters more to a recovery than a checksum.
    std::optional<GptTable> asItStands(const std::string& why) {
        std::vector<std::uint8_t> b(block_, 0);
        // Block 1 need only carry the signature here; its size, CRC and own-block fields are not
        // checked.
        if (!reader_.readFull(scale_, b) || !bytesEqual(b, 0, "EFI PART")) return std::nullopt;
        Header h;
        h.entriesLba = le64(b, kEntriesLba);
        h.count = le32(b, kEntryCount);
        h.entrySize = le32(b, kEntrySize);
        // Each implausible field falls back to a usual value: entry size 128, count 128, and
        // entries at block 2 when the named place is out of range or too small.
        if (h.entrySize < 128 || h.entrySize % 8 != 0 || h.entrySize > 1024) h.entrySize = 128;
        if (h.count == 0 || h.count > kMaxEntries) h.count = 128;
        const std::uint64_t bytes = std::uint64_t{h.count} * h.entrySize;
        if (h.entriesLba < 2 || h.entriesLba >= blocks_ ||
            (bytes + block_ - 1) / block_ > blocks_ - h.entriesLba)
            h.entriesLba = 2;
        std::vector<std::uint8_t> array((bytes + kSectorSize - 1) / kSectorSize * kSectorSize, 0);
        // Even the fallback placement must end inside the disk's total_ sectors, else nothing is
        // returned.
        if (h.entriesLba * scale_ + array.size() / kSectorSize > total_) return std::nullopt;
        (void)reader_.readFull(h.entriesLba * scale_, array);  // an unread sector stays zeros
        array.resize(static_cast<std::size_t>(bytes));
        GptTable table;
        table.blockBytes = block_;
        table.warnings.push_back("the GPT header does not check out (" + why +
                                 ") and there is no good backup; its entries were read as they "
                                 "stand");
        fill(h, array, table);
        return table;
    }

    SectorReader& reader_;
    std::uint64_t total_;
    std::uint32_t block_;
    std::uint64_t scale_;
    std::uint64_t blocks_;
};

}  // namespace

// A block size given by the caller must be a multiple of kSectorSize up to 65536. With 0, a size
// is tried first only where its primary signature appears (sector 1 for 512, sector 8 for 4096);
// the second loop tries both sizes again, so a backup at the end can still be found.
std::optional<GptTable> readGptTable(SectorReader& reader, std::uint64_t totalSectors,
                                     std::uint32_t blockBytes) {
    if (blockBytes != 0) {
        if (blockBytes < kSectorSize || blockBytes > 65536 || blockBytes % kSectorSize != 0)
            return std::nullopt;
        return GptReader(reader, totalSectors, blockBytes).read();
    }
    // A disk image does not say its sector size: the header is where the table was written.
    for (const std::uint32_t b : {512u, 4096u}) {
        std::vector<std::uint8_t> probe(kSectorSize, 0);
        if (!reader.readFull(b / kSectorSize, probe) || !bytesEqual(probe, 0, "EFI PART")) continue;
        if (auto t = GptReader(reader, totalSectors, b).read()) return t;
    }
    // Neither primary holds: a backup at the end, in either size.
    for (const std::uint32_t b : {512u, 4096u})
        if (auto t = GptReader(reader, totalSectors, b).read()) return t;
    return std::nullopt;
}

}  // namespace pellorin
