// SPDX-License-Identifier: GPL-3.0-or-later
#include "disk/partition_table.h"

#include <algorithm>
#include <array>
#include <deque>
#include <set>

#include "disk/boot_sector.h"
#include "support/text.h"

namespace pellorin {

namespace {

// Each boot record holds four 16-byte entries starting at byte 446; within an entry the type code
// is one byte at +4, and the first sector and sector count are little-endian 32-bit values at +8
// and +12.
constexpr std::size_t kMbrEntryOffset = 446;
constexpr std::size_t kMbrEntrySize = 16;
constexpr std::size_t kEntryType = 4;
constexpr std::size_t kEntryFirstSector = 8;
constexpr std::size_t kEntrySectorCount = 12;

// Where a GPT without a readable header keeps its entries on 512-byte disks.
constexpr std::uint64_t kGptFirstEntrySector = 2;
constexpr std::uint64_t kGptLastEntrySector = 33;
// Only the first 128 bytes of each entry are read, even when a header declares larger entries; the
// first and last LBA are little-endian 64-bit values at +32 and +40.
constexpr std::size_t kGptEntrySize = 128;
constexpr std::size_t kGptEntryFirst = 32;
constexpr std::size_t kGptEntryLast = 40;

// GPT header fields.
constexpr std::size_t kGptHeaderSize = 12, kGptHeaderCrc = 16, kGptMyLba = 24,
                      kGptAlternateLba = 32, kGptEntriesLba = 72, kGptEntryCount = 80,
                      kGptEntrySizeField = 84, kGptEntriesCrc = 88;
// The CRC is taken over the header's declared size, which must be at least this and no larger than
// the sector that holds it.
constexpr std::uint32_t kGptMinHeaderSize = 92;

// One sector into `buf`; a failed read leaves zeros, so nothing stale is classified.
bool readSector(SectorReader& reader, std::uint64_t sector, std::vector<std::uint8_t>& buf) {
    buf.assign(kSectorSize, 0);
    return reader.readFull(sector, buf);
}

// 512-byte sectors per logical sector: 1 for 512, 8 for 4096; 1 for anything unusable.
std::uint64_t unitsOf(std::uint32_t sectorSize) {
    return isUsableSectorSize(sectorSize) ? sectorSize / 512 : 1;
}

// A checked GPT: its header and the raw entry array.
struct GptFound {
    GptHeader header;
    std::vector<std::uint8_t> entries;
    // Set only by find when the primary copy failed, so gptEntries can add a note to the warnings.
    bool fromBackup = false;
};

class GptLocator {
  public:
    // lbas_ counts logical sectors. For example, 8,000,000 512-byte sectors with units 8 gives
    // 1,000,000 LBAs, and the backup header is expected at LBA 999,999.
    GptLocator(SectorReader& reader, std::uint64_t total512, std::uint64_t units)
        : reader_(reader), units_(units), lbas_(total512 / units) {}

    // The primary header and its entries, else the backup's; nothing when neither holds.
    std::optional<GptFound> find() {
        std::optional<GptHeader> primaryHeader;
        // at() fills primaryHeader as soon as the header parses, before its entry array is read
        // and checked. When only the array is bad, the primary's alternateLba can still guide the
        // backup search below.
        if (auto primary = at(1, &primaryHeader)) return primary;
        // With fewer than two LBAs there is no last sector apart from LBA 1, so there is no backup
        // to try.
        if (lbas_ < 2) return std::nullopt;
        auto backup = at(lbas_ - 1, nullptr);
        // A disk grown after partitioning keeps its backup where the primary says.
        if (!backup && primaryHeader && primaryHeader->alternateLba != lbas_ - 1)
            backup = at(primaryHeader->alternateLba, nullptr);
        if (backup) backup->fromBackup = true;
        return backup;
    }

  private:
    // Reads one logical sector at `lba` and requires a header that names `lba` as its own. It then
    // reads the entry array and checks its CRC. With units 8, LBA 1 is read as 4096 bytes starting
    // at 512-byte sector 8. LBA 0 is always refused because it holds the MBR.
    std::optional<GptFound> at(std::uint64_t lba, std::optional<GptHeader>* headerSeen) {
        if (lba == 0 || lba >= lbas_) return std::nullopt;
        std::vector<std::uint8_t> sector(units_ * kSectorSize, 0);
        if (!reader_.readFull(lba * units_, sector)) return std::nullopt;
        auto header = parseGptHeader(sector, lbas_);
        if (!header || header->myLba != lba) return std::nullopt;
        if (headerSeen) *headerSeen = header;
        // parseGptHeader has already rejected zero sizes and anything over kMaxGptEntryArrayBytes,
        // so this buffer is at most 1 MiB.
        const std::uint64_t bytes = std::uint64_t{header->entryCount} * header->entrySize;
        std::vector<std::uint8_t> entries(static_cast<std::size_t>(bytes), 0);
        // The reader counts in 512-byte sectors, so the logical entriesLba is scaled by units_
        // before reading.
        if (!reader_.readFull(header->entriesLba * units_, entries)) return std::nullopt;
        if (crc32(entries) != header->entriesCrc) return std::nullopt;
        return GptFound{*header, std::move(entries), false};
    }

    SectorReader& reader_;
    std::uint64_t units_;
    std::uint64_t lbas_;
};

// The entries of a GPT in 512-byte sectors: from the checked header when there is one, else
// from the sectors a 512-byte disk keeps them in. `note` hears which copy was used.
std::vector<GptEntry> gptEntries(SectorReader& reader, std::uint64_t total512, std::uint64_t units,
                                 std::vector<std::string>* notes) {
    std::vector<GptEntry> out;
    if (auto found = GptLocator(reader, total512, units).find()) {
        if (found->fromBackup && notes)
            notes->push_back(
                "the primary GPT is damaged; the backup copy at the end of the disk is used");
        const GptHeader& h = found->header;
        for (std::uint64_t i = 0; i < h.entryCount; ++i) {
            // Entries are stepped by the header's entry size, but only their first 128 bytes are
            // decoded.
            ByteSpan entry = subspan(found->entries, i * h.entrySize, kGptEntrySize);
            GptEntry e;
            e.typeGuid = guidText(entry);
            const std::uint64_t first = le64(entry, kGptEntryFirst),
                                last = le64(entry, kGptEntryLast);
            // Addresses past what 64 bits hold in 512-byte units are beyond any disk.
            const std::uint64_t limit = ~std::uint64_t{0} / units - 1;
            e.firstSector = std::min(first, limit) * units;
            // The inclusive last sector covers the whole final logical sector. With units 8, LBAs
            // 256..511 become 512-byte sectors 2048..4095. A last LBA of 0 stays 0, which readGpt
            // takes as the end of the used entries.
            e.lastSector = last == 0 ? 0 : std::min(last, limit) * units + (units - 1);
            out.push_back(std::move(e));
        }
        return out;
    }
    // The fixed sector-2-to-33 layout holds only for 512-byte sectors, so other units get no
    // entries when both headers fail.
    if (units != 1) return out;
    if (notes)
        notes->push_back("the GPT headers fail their checksums; entries read from sectors 2-33");
    std::vector<std::uint8_t> buf;
    for (std::uint64_t s = kGptFirstEntrySector; s <= kGptLastEntrySector; ++s) {
        // Reading stops at the first unreadable sector; the entries gathered before it are kept.
        if (!readSector(reader, s, buf)) break;
        for (GptEntry& e : parseGptEntrySector(buf)) out.push_back(std::move(e));
    }
    return out;
}

// Walks the table once and collects what it finds in result_. It reads sector 0, then the
// primaries, then either the GPT behind a protective entry or the extended chain. Partitions are
// numbered in the order they are added.
class TableReader {
  public:
    // units_ converts the table's logical-sector addresses into the 512-byte sectors that every
    // read and every returned entry use.
    TableReader(SectorReader& reader, std::uint64_t total, const PartitionTableOptions& options)
        : reader_(reader),
          total_(total),
          options_(options),
          units_(unitsOf(tableSectorSize(reader, options.sectorSize))) {}

    // result_ is moved out on every return path, so run is meant to be called once per
    // TableReader.
    PartitionTableResult run() {
        std::vector<std::uint8_t> sector0;
        // An unreadable or unsigned sector 0 leaves the scheme at None, and readPartitionTable
        // then skips the dynamic-disk check.
        if (!readSector(reader_, 0, sector0)) return std::move(result_);
        auto entries = parseMbr(sector0);
        if (!entries) return std::move(result_);
        result_.scheme = PartitionScheme::Mbr;
        readPrimaries(*entries);
        return std::move(result_);
    }

  private:
    // Used only with firstOnly. After the first partition is added, add ignores further calls and
    // the readers return early.
    bool done() const { return options_.firstOnly && !result_.partitions.empty(); }

    void add(FsKind fs, std::uint64_t start, std::uint64_t end, bool gpt) {
        if (done()) return;
        PartitionEntry p;
        // Numbers are consecutive from firstNumber, counting only recognised partitions, so
        // skipped entries leave no gaps.
        p.number = options_.firstNumber + static_cast<int>(result_.partitions.size());
        p.fsKind = fs;
        p.startSector = start;
        p.endSector = end;
        p.gptEnd = gpt;
        result_.partitions.push_back(std::move(p));
    }

    // The boot-sector text decides the file system. `gptHeader`, when given, is set only when no
    // file system was recognised, so a sector that carries a file system text is never taken for a
    // GPT header.
    std::optional<FsKind> classify(std::uint64_t firstSector, bool* gptHeader = nullptr) {
        std::vector<std::uint8_t> boot;
        // The read result is ignored: a failed read leaves zeros, which match no file system text
        // and no GPT signature.
        readSector(reader_, firstSector, boot);
        std::optional<FsKind> fs = bootSectorFsKind(boot);
        if (!fs && gptHeader) *gptHeader = isGptHeader(boot);
        return fs;
    }

    void readPrimaries(const std::array<MbrEntry, 4>& entries) {
        std::optional<std::uint64_t> extendedStart;
        for (const MbrEntry& e : entries) {
            if (e.type == 0) continue;
            // Both values arrive in logical sectors and are scaled here; this product is computed
            // in 64 bits, so it cannot overflow for 32-bit inputs.
            const std::uint64_t first = e.firstSector * units_, count = e.sectorCount * units_;
            // The 24,576-sector rule: an entry this close to (or past) the end ends the table.
            if (first > total_ || total_ - first < kMinSectorsAfterPartitionStart) {
                if (first >= total_)
                    result_.warnings.push_back(format(
                        "entry at sector %u lies beyond the end of the disk", e.firstSector));
                // Returning here also skips the extended chain, so nothing after this entry is
                // listed.
                return;
            }
            bool gpt = false;
            std::optional<FsKind> fs = classify(first, &gpt);
            // The partition's first sector holds a GPT header, so the disk is read as GPT from
            // here on. Any MBR entries already added stay in the result, and the remaining
            // primaries and the extended chain are not read.
            if (!fs && gpt) {
                result_.scheme = PartitionScheme::Gpt;
                readGpt();
                return;
            }
            if (!fs) {
                if (isExtendedType(e.type)) {
                    // Only the last extended entry is kept, and its chain is read after every
                    // primary, so logical partitions are numbered after all primaries.
                    extendedStart = first;
                    continue;
                }
                // The type code is consulted only when the boot sector gave no answer; type 0x01
                // yields nothing for a primary entry.
                fs = mbrTypeFsKind(e.type, false);
            }
            if (!fs) continue;
            add(*fs, first, first + count, false);
            if (done()) return;
        }
        if (extendedStart) readExtendedChain(*extendedStart);
    }

    void readExtendedChain(std::uint64_t extendedStart) {
        // Every entry of a boot record is read: data entries are partitions relative to the
        // record, and any entry of an extended type links to a further record relative to the
        // extended partition's start. The links form a list on sane media; a record that links
        // twice is followed both ways, each record at most once.
        std::set<std::uint64_t> visited;
        // Links are offsets from the extended partition's start. Offset 0 is the first extended
        // boot record itself.
        std::deque<std::uint64_t> links{0};
        int step = 0;
        while (!links.empty()) {
            // Every link taken from the queue counts, including those later skipped as out of
            // range or already visited, so at most kMaxExtendedRecords links are examined.
            if (step++ >= kMaxExtendedRecords) {
                result_.warnings.push_back("extended chain longer than " +
                                           std::to_string(kMaxExtendedRecords) +
                                           " records, rest ignored");
                return;
            }
            const std::uint64_t record = extendedStart + links.front();
            links.pop_front();
            if (record >= total_) {
                result_.warnings.push_back(
                    format("extended chain points beyond the end of the disk (sector %llu)",
                           static_cast<unsigned long long>(record)));
                continue;
            }
            // insert reports false for a record seen before, so a cycle ends after one warning
            // instead of running until the step limit.
            if (!visited.insert(record).second) {
                result_.warnings.push_back(format("extended chain loops back to sector %llu",
                                                  static_cast<unsigned long long>(record)));
                continue;
            }
            std::vector<std::uint8_t> buf;
            // An unreadable or unsigned record ends only its own branch; other queued links are
            // still followed.
            if (!readSector(reader_, record, buf)) continue;
            auto entries = parseMbr(buf);
            if (!entries) continue;
            for (const MbrEntry& e : *entries) {
                if (e.type == 0) continue;
                if (isExtendedType(e.type)) {
                    // Extended links are relative to extendedStart, not to this record. They are
                    // queued in breadth-first order.
                    links.push_back(e.firstSector * units_);
                    continue;
                }
                // Data entries are relative to their own record. For example, record 2048 with
                // firstSector 63 and units 1 gives start 2111.
                const std::uint64_t start = record + e.firstSector * units_;
                if (start >= total_) {
                    result_.warnings.push_back(
                        format("logical partition at sector %llu lies beyond the end of the disk",
                               static_cast<unsigned long long>(start)));
                    continue;
                }
                std::optional<FsKind> fs = classify(start);
                // Passing true lets type 0x01 count as FAT16 inside the chain.
                if (!fs) fs = mbrTypeFsKind(e.type, true);
                if (!fs) continue;
                add(*fs, start, start + e.sectorCount * units_, false);
                if (done()) return;
            }
        }
    }

    void readGpt() {
        for (const GptEntry& e : gptEntries(reader_, total_, units_, &result_.warnings)) {
            // Reserved-type entries are skipped before the end test, so one with a zero last
            // sector does not end the list.
            if (e.typeGuid == kGptReservedType) continue;
            // The first non-reserved entry with last sector 0 ends the scan; used entries after it
            // are not read.
            if (e.lastSector == 0) return;  // end of the used entries
            if (e.firstSector > e.lastSector || e.lastSector >= total_) {
                // The warning divides by units_ so that it shows the table's own logical-sector
                // addresses.
                result_.warnings.push_back(
                    format("GPT entry %llu..%llu lies beyond the end of the disk",
                           static_cast<unsigned long long>(e.firstSector / units_),
                           static_cast<unsigned long long>(e.lastSector / units_)));
                continue;
            }
            // The type GUID is not consulted; only entries whose first sector carries a recognised
            // boot-sector text are listed.
            std::optional<FsKind> fs = classify(e.firstSector);
            if (!fs) continue;
            add(*fs, e.firstSector, e.lastSector, true);
            if (done()) return;
        }
    }

    SectorReader& reader_;
    std::uint64_t total_;
    PartitionTableOptions options_;
    std::uint64_t units_;
    PartitionTableResult result_;
};

}  // namespace

// Signature-checked first. The entry values are copied as stored, in logical sectors relative to
// the disk or the record, with no range checks.
std::optional<std::array<MbrEntry, 4>> parseMbr(ByteSpan sector) {
    if (!hasBootSignature(sector)) return std::nullopt;
    std::array<MbrEntry, 4> entries{};
    for (std::size_t i = 0; i < 4; ++i) {
        const std::size_t off = kMbrEntryOffset + i * kMbrEntrySize;
        entries[i].type = u8(sector, off + kEntryType);
        entries[i].firstSector = le32(sector, off + kEntryFirstSector);
        entries[i].sectorCount = le32(sector, off + kEntrySectorCount);
    }
    return entries;
}

bool isGptHeader(ByteSpan sector) {
    return bytesEqual(sector, 0, "EFI");
}

// Codes 0x04, 0x06 and 0x0E give FAT16, 0x07 gives NTFS, and 0x0B and 0x0C give FAT32. 0x01 gives
// FAT16 only when `logical` is true. Anything else, extended types included, gives nothing.
std::optional<FsKind> mbrTypeFsKind(std::uint8_t type, bool logical) {
    switch (type) {
        case 0x01:
            return logical ? std::optional(FsKind::Fat16) : std::nullopt;
        case 0x04:
        case 0x06:
        case 0x0E:
            return FsKind::Fat16;
        case 0x07:
            return FsKind::Ntfs;
        case 0x0B:
        case 0x0C:
            return FsKind::Fat32;
        default:
            return std::nullopt;
    }
}

bool isExtendedType(std::uint8_t type) {
    // 0x85 is the extended type Linux writes; all three link boot records the same way.
    return type == 0x05 || type == 0x0F || type == 0x85;
}

// The first three fields are little-endian and printed as numbers, and the last eight bytes are
// printed in stored order. Fewer than 16 bytes yields an empty string.
std::string guidText(ByteSpan b) {
    if (b.size() < 16) return {};
    return format("%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", le32(b, 0), le16(b, 4),
                  le16(b, 6), b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
}

std::uint32_t crc32(ByteSpan bytes) {
    // The 256-entry table is built at compile time from the reflected polynomial; each byte then
    // costs one lookup and a shift.
    static constexpr auto kTable = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    // Starting at all ones and inverting at the end is the standard CRC-32 convention that GPT's
    // stored checksums expect.
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::uint8_t b : bytes) c = kTable[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::optional<GptHeader> parseGptHeader(ByteSpan s, std::uint64_t diskLbas) {
    if (!bytesEqual(s, 0, "EFI PART")) return std::nullopt;
    const std::uint32_t size = le32(s, kGptHeaderSize);
    // The size is bounded by the sector's length, so the copy below never reads past the span.
    if (size < kGptMinHeaderSize || size > s.size()) return std::nullopt;
    std::vector<std::uint8_t> copy(s.begin(), s.begin() + size);
    // The stored CRC field is zeroed in the copy because the header's CRC is computed with that
    // field zeroed.
    for (std::size_t i = 0; i < 4; ++i) copy[kGptHeaderCrc + i] = 0;
    if (crc32(copy) != le32(s, kGptHeaderCrc)) return std::nullopt;
    GptHeader h;
    h.myLba = le64(s, kGptMyLba);
    h.alternateLba = le64(s, kGptAlternateLba);
    h.entriesLba = le64(s, kGptEntriesLba);
    h.entryCount = le32(s, kGptEntryCount);
    h.entrySize = le32(s, kGptEntrySizeField);
    h.entriesCrc = le32(s, kGptEntriesCrc);
    // Entries are 128 bytes times a power of two; the array lies inside the disk.
    if (h.entrySize < kGptEntrySize || (h.entrySize & (h.entrySize - 1)) != 0) return std::nullopt;
    const std::uint64_t bytes = std::uint64_t{h.entryCount} * h.entrySize;
    if (bytes == 0 || bytes > kMaxGptEntryArrayBytes) return std::nullopt;
    const std::uint64_t sectorBytes = s.size();
    // The array's length in whole logical sectors, rounded up. For example, 128 entries of 128
    // bytes is 16,384 bytes, which is 32 LBAs at 512 bytes or 4 LBAs at 4096.
    const std::uint64_t arrayLbas = (bytes + sectorBytes - 1) / sectorBytes;
    // The array lies inside the disk and covers neither the MBR nor the header itself.
    if (h.entriesLba == 0 || h.entriesLba >= diskLbas || arrayLbas > diskLbas - h.entriesLba)
        return std::nullopt;
    // Rejects an array that would cover the header itself. A backup header at LBA N-1 with its
    // array at N-33 spans 32 LBAs and passes, while an array at N-32 would reach the header and
    // fails.
    if (h.entriesLba <= h.myLba && h.myLba - h.entriesLba < arrayLbas) return std::nullopt;
    return h;
}

std::vector<GptEntry> parseGptEntrySector(ByteSpan sector) {
    std::vector<GptEntry> entries;
    // fitsIn stops the loop at the last whole 128-byte entry, so a 512-byte sector gives exactly
    // four entries and a short span gives fewer.
    for (std::size_t off = 0; fitsIn(sector.size(), off, kGptEntrySize); off += kGptEntrySize) {
        GptEntry e;
        e.typeGuid = guidText(subspan(sector, off, 16));
        e.firstSector = le64(sector, off + kGptEntryFirst);
        e.lastSector = le64(sector, off + kGptEntryLast);
        entries.push_back(std::move(e));
    }
    return entries;
}

PartitionTableResult readPartitionTable(SectorReader& reader, std::uint64_t totalSectors,
                                        const PartitionTableOptions& options) {
    PartitionTableResult result = TableReader(reader, totalSectors, options).run();
    // The dynamic check reads the disk a second time, over every entry and not only the listed
    // ones. It runs only when some table was found.
    if (result.scheme != PartitionScheme::None)
        result.dynamicDisk = isDynamicDiskLayout(reader, totalSectors, options.sectorSize);
    return result;
}

// Looks at every entry, as the system's drive layout lists them, not only the ones the table
// reading would list: a dynamic mark anywhere on the disk counts.
bool isDynamicDiskLayout(SectorReader& reader, std::uint64_t totalSectors,
                         std::uint32_t sectorSize) {
    // This repeats the table reader's unit choice, so addresses here match the table reader's.
    const std::uint64_t units = unitsOf(tableSectorSize(reader, sectorSize));
    std::vector<std::uint8_t> buf;
    if (!readSector(reader, 0, buf)) return false;
    auto primaries = parseMbr(buf);
    if (!primaries) return false;
    std::optional<std::uint64_t> extendedStart;
    bool protective = false;
    for (const MbrEntry& e : *primaries) {
        // A primary of type 0x42 settles the answer at once, before any chain or GPT is read.
        if (e.type == kMbrDynamicType) return true;
        // As in the table reader, only the last extended primary is followed.
        if (isExtendedType(e.type)) extendedStart = e.firstSector * units;
        if (e.type == 0xEE) protective = true;
    }
    if (extendedStart) {
        std::set<std::uint64_t> visited;
        std::uint64_t link = 0;
        // This walk follows a single line of records, taking only the first extended link of each.
        // It stops at the first record that is out of range, repeated, unreadable or unsigned.
        for (int step = 0; step < kMaxExtendedRecords; ++step) {
            const std::uint64_t record = *extendedStart + link;
            if (record >= totalSectors || !visited.insert(record).second) break;
            if (!readSector(reader, record, buf)) break;
            auto entries = parseMbr(buf);
            if (!entries) break;
            std::optional<std::uint64_t> next;
            for (const MbrEntry& e : *entries) {
                if (e.type == kMbrDynamicType) return true;
                if (isExtendedType(e.type) && !next) next = e.firstSector * units;
            }
            if (!next) break;
            link = *next;
        }
    }
    // Only a disk with a 0xEE primary has its GPT entries checked. The check covers every entry,
    // used or not, without the end-of-entries or bounds tests that readGpt applies.
    if (protective) {
        for (const GptEntry& e : gptEntries(reader, totalSectors, units, nullptr))
            if (e.typeGuid == kGptLdmDataType) return true;
    }
    return false;
}

bool isUsableSectorSize(std::uint32_t bytes) {
    return bytes >= 512 && bytes <= 4096 && (bytes & (bytes - 1)) == 0;
}

std::uint32_t tableSectorSize(SectorReader& reader, std::uint32_t told) {
    // Order of precedence: the caller's value, then the reader's override or device report, then
    // the on-disk GPT hint.
    if (isUsableSectorSize(told)) return told;
    if (const std::uint32_t own = reader.logicalSectorSize(); isUsableSectorSize(own)) return own;
    return gptSectorSizeHint(reader);
}

std::uint32_t gptSectorSizeHint(SectorReader& reader) {
    std::array<std::uint8_t, 8> at512{}, at4096{};
    // Only the first 8 bytes of the sector at byte 512 are read. A signature there wins over one
    // at byte 4096.
    if (reader.readFull(1, at512) && bytesEqual(at512, 0, "EFI PART")) return 512;
    if (reader.readFull(8, at4096) && bytesEqual(at4096, 0, "EFI PART")) return 4096;
    // With no signature found at either place, 512 is assumed, as for MBR-only disks.
    return 512;
}

SourceLayout classifySector0(ByteSpan sector0) {
    if (!hasBootSignature(sector0)) return SourceLayout::Unknown;
    // A signed sector 0 that carries a file system text is taken as a volume, even though a
    // partition table could share that sector.
    if (bootSectorFsKind(sector0)) return SourceLayout::VolumeBootSector;
    return SourceLayout::PartitionTable;
}

}  // namespace pellorin
