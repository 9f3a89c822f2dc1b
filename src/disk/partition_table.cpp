// SPDX-License-Identifier: GPL-3.0-or-later
#include "disk/partition_table.h"

#include <deque>
#include <set>

#include "disk/boot_sector.h"
#include "support/text.h"

namespace pellorin {

namespace {

constexpr std::size_t kMbrEntryOffset = 446;
constexpr std::size_t kMbrEntrySize = 16;
constexpr std::size_t kEntryType = 4;
constexpr std::size_t kEntryFirstSector = 8;
constexpr std::size_t kEntrySectorCount = 12;

constexpr std::uint64_t kGptFirstEntrySector = 2;
constexpr std::uint64_t kGptLastEntrySector = 33;
constexpr std::size_t kGptEntrySize = 128;
constexpr std::size_t kGptEntryFirst = 32;
constexpr std::size_t kGptEntryLast = 40;

// One sector into `buf`; a failed read leaves zeros, so nothing stale is classified.
bool readSector(SectorReader& reader, std::uint64_t sector, std::vector<std::uint8_t>& buf) {
    buf.assign(kSectorSize, 0);
    return reader.readFull(sector, buf);
}

class TableReader {
  public:
    TableReader(SectorReader& reader, std::uint64_t total, const PartitionTableOptions& options)
        : reader_(reader), total_(total), options_(options) {}

    PartitionTableResult run() {
        std::vector<std::uint8_t> sector0;
        if (!readSector(reader_, 0, sector0)) return std::move(result_);
        auto entries = parseMbr(sector0);
        if (!entries) return std::move(result_);
        result_.scheme = PartitionScheme::Mbr;
        readPrimaries(*entries);
        return std::move(result_);
    }

  private:
    bool done() const { return options_.firstOnly && !result_.partitions.empty(); }

    void add(FsKind fs, std::uint64_t start, std::uint64_t end, bool gpt) {
        if (done()) return;
        PartitionEntry p;
        p.number = options_.firstNumber + static_cast<int>(result_.partitions.size());
        p.fsKind = fs;
        p.startSector = start;
        p.endSector = end;
        p.gptEnd = gpt;
        result_.partitions.push_back(std::move(p));
    }

    std::optional<FsKind> classify(std::uint64_t firstSector, bool* gptHeader = nullptr) {
        std::vector<std::uint8_t> boot;
        readSector(reader_, firstSector, boot);
        std::optional<FsKind> fs = bootSectorFsKind(boot);
        if (!fs && gptHeader) *gptHeader = isGptHeader(boot);
        return fs;
    }

    void readPrimaries(const std::array<MbrEntry, 4>& entries) {
        std::optional<std::uint64_t> extendedStart;
        for (const MbrEntry& e : entries) {
            if (e.type == 0) continue;
            // The 24,576-sector rule: an entry this close to (or past) the end ends the table.
            if (e.firstSector > total_ || total_ - e.firstSector < kMinSectorsAfterPartitionStart) {
                if (e.firstSector >= total_)
                    result_.warnings.push_back(format(
                        "entry at sector %u lies beyond the end of the disk", e.firstSector));
                return;
            }
            bool gpt = false;
            std::optional<FsKind> fs = classify(e.firstSector, &gpt);
            if (!fs && gpt) {
                result_.scheme = PartitionScheme::Gpt;
                readGpt();
                return;
            }
            if (!fs) {
                if (isExtendedType(e.type)) {
                    extendedStart = e.firstSector;
                    continue;
                }
                fs = mbrTypeFsKind(e.type, false);
            }
            if (!fs) continue;
            add(*fs, e.firstSector, std::uint64_t{e.firstSector} + e.sectorCount, false);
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
        std::deque<std::uint64_t> links{0};
        int step = 0;
        while (!links.empty()) {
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
            if (!visited.insert(record).second) {
                result_.warnings.push_back(format("extended chain loops back to sector %llu",
                                                  static_cast<unsigned long long>(record)));
                continue;
            }
            std::vector<std::uint8_t> buf;
            if (!readSector(reader_, record, buf)) continue;
            auto entries = parseMbr(buf);
            if (!entries) continue;
            for (const MbrEntry& e : *entries) {
                if (e.type == 0) continue;
                if (isExtendedType(e.type)) {
                    links.push_back(e.firstSector);
                    continue;
                }
                const std::uint64_t start = record + e.firstSector;
                if (start >= total_) {
                    result_.warnings.push_back(
                        format("logical partition at sector %llu lies beyond the end of the disk",
                               static_cast<unsigned long long>(start)));
                    continue;
                }
                std::optional<FsKind> fs = classify(start);
                if (!fs) fs = mbrTypeFsKind(e.type, true);
                if (!fs) continue;
                add(*fs, start, start + e.sectorCount, false);
                if (done()) return;
            }
        }
    }

    void readGpt() {
        std::vector<std::uint8_t> buf;
        for (std::uint64_t s = kGptFirstEntrySector; s <= kGptLastEntrySector; ++s) {
            if (!readSector(reader_, s, buf)) return;
            for (const GptEntry& e : parseGptEntrySector(buf)) {
                if (e.typeGuid == kGptReservedType) continue;
                if (e.lastSector == 0) return;  // end of the used entries
                if (e.firstSector > e.lastSector || e.lastSector >= total_) {
                    result_.warnings.push_back(
                        format("GPT entry %llu..%llu lies beyond the end of the disk",
                               static_cast<unsigned long long>(e.firstSector),
                               static_cast<unsigned long long>(e.lastSector)));
                    continue;
                }
                std::optional<FsKind> fs = classify(e.firstSector);
                if (!fs) continue;
                add(*fs, e.firstSector, e.lastSector, true);
                if (done()) return;
            }
        }
    }

    SectorReader& reader_;
    std::uint64_t total_;
    PartitionTableOptions options_;
    PartitionTableResult result_;
};

}  // namespace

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

std::string guidText(ByteSpan b) {
    if (b.size() < 16) return {};
    return format("%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", le32(b, 0), le16(b, 4),
                  le16(b, 6), b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
}

std::vector<GptEntry> parseGptEntrySector(ByteSpan sector) {
    std::vector<GptEntry> entries;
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
    if (result.scheme != PartitionScheme::None)
        result.dynamicDisk = isDynamicDiskLayout(reader, totalSectors);
    return result;
}

// Looks at every entry, as the system's drive layout lists them, not only the ones the table
// reading would list: a dynamic mark anywhere on the disk counts.
bool isDynamicDiskLayout(SectorReader& reader, std::uint64_t totalSectors) {
    std::vector<std::uint8_t> buf;
    if (!readSector(reader, 0, buf)) return false;
    auto primaries = parseMbr(buf);
    if (!primaries) return false;
    std::optional<std::uint64_t> extendedStart;
    bool protective = false;
    for (const MbrEntry& e : *primaries) {
        if (e.type == kMbrDynamicType) return true;
        if (isExtendedType(e.type)) extendedStart = e.firstSector;
        if (e.type == 0xEE) protective = true;
    }
    if (extendedStart) {
        std::set<std::uint64_t> visited;
        std::uint64_t link = 0;
        for (int step = 0; step < kMaxExtendedRecords; ++step) {
            const std::uint64_t record = *extendedStart + link;
            if (record >= totalSectors || !visited.insert(record).second) break;
            if (!readSector(reader, record, buf)) break;
            auto entries = parseMbr(buf);
            if (!entries) break;
            std::optional<std::uint64_t> next;
            for (const MbrEntry& e : *entries) {
                if (e.type == kMbrDynamicType) return true;
                if (isExtendedType(e.type) && !next) next = e.firstSector;
            }
            if (!next) break;
            link = *next;
        }
    }
    if (protective) {
        for (std::uint64_t s = kGptFirstEntrySector; s <= kGptLastEntrySector; ++s) {
            if (!readSector(reader, s, buf)) break;
            for (const GptEntry& e : parseGptEntrySector(buf))
                if (e.typeGuid == kGptLdmDataType) return true;
        }
    }
    return false;
}

SourceLayout classifySector0(ByteSpan sector0) {
    if (!hasBootSignature(sector0)) return SourceLayout::Unknown;
    if (bootSectorFsKind(sector0)) return SourceLayout::VolumeBootSector;
    return SourceLayout::PartitionTable;
}

}  // namespace pellorin
