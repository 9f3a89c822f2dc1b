// SPDX-License-Identifier: GPL-3.0-or-later
// Formats whose end is found by looking through the bytes: PDF (the last "%%EOF" of its
// revisions), ZIP (the end-of-central-directory record), MPEG-TS (packets in sync).

#include <algorithm>
#include <cstring>

#include "carve/walk/structure_walker.h"

namespace pellorin {
namespace {

// PDF: "%PDF-" and, after the body, "%%EOF" and an end of line. An incremental update adds a
// body, cross-reference and "%%EOF" after the first; so does the first part of a linearized
// file. After each "%%EOF" the walk looks at what follows: more objects ("12 0 obj", "xref",
// a comment) continue the file, anything else (the zeros or old data of the rest of the
// cluster) means the last "%%EOF" ended it.
class PdfWalker final : public StructureWalker {
  public:
    explicit PdfWalker(std::uint64_t limit) : StructureWalker(limit) { want(8); }

  private:
    static constexpr std::string_view kEof = "%%EOF";
    static constexpr int kMaxBlanks = 512;

    void onRecord(ByteSpan r) override {
        if (!bytesEqual(r, 0, "%PDF-") || r[5] < '1' || r[5] > '9' || r[6] != '.') return fail();
        confirm();
        scan();
    }

    std::size_t onScan(const std::uint8_t* data, std::size_t size) override {
        std::size_t i = 0;
        while (i < size) {
            if (after_) {
                const std::uint8_t c = data[i];
                if (c == '\r' || c == '\n' || c == ' ' || c == '\t' || c == '\f') {
                    // The end of line after "%%EOF" belongs to the file.
                    if (blanks_ < 2 && (c == '\r' || c == '\n') && lastEof_ == pos() + i)
                        lastEof_ = pos() + i + 1;
                    if (++blanks_ > kMaxBlanks) {
                        endAt(lastEof_);
                        return i;
                    }
                    ++i;
                    continue;
                }
                if ((c >= '0' && c <= '9') || c == 'x' || c == '%' || c == 't') {
                    after_ = false;  // another revision follows
                    continue;
                }
                endAt(lastEof_);
                return i;
            }
            if (match_ == 0) {
                const void* hit = std::memchr(data + i, '%', size - i);
                if (!hit) return size;
                i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - data) + 1;
                match_ = 1;
                continue;
            }
            const std::uint8_t c = data[i++];
            if (c == static_cast<std::uint8_t>(kEof[match_])) {
                if (++match_ == kEof.size()) {
                    match_ = 0;
                    lastEof_ = pos() + i;
                    knownTo(lastEof_);
                    after_ = true;
                    blanks_ = 0;
                }
            } else {
                match_ = c == '%' ? (match_ == 2 ? 2 : 1) : 0;
            }
        }
        return size;
    }

    void onFinish() override {
        if (lastEof_ > 0) return endAt(lastEof_);
        fail();
    }

    std::size_t match_ = 0;
    bool after_ = false;
    int blanks_ = 0;
    std::uint64_t lastEof_ = 0;
};

// ZIP (and DOCX, XLSX, ODT, EPUB): a local file header "PK\3\4" first; the file ends after the
// end-of-central-directory record "PK\5\6" (22 bytes and its comment) whose central directory
// offset and size lead exactly to it, which a ZIP stored inside the ZIP does not satisfy.
class ZipWalker final : public StructureWalker {
  public:
    explicit ZipWalker(std::uint64_t limit) : StructureWalker(limit) { want(30); }

  private:
    static constexpr std::size_t kEocd = 22;

    void onRecord(ByteSpan r) override {
        if (!bytesEqual(r, 0, "PK\x03\x04") || le16(r, 26) == 0) return fail();
        confirm();
        scan();
    }

    // The record at `at` of the file, its 22 bytes in `r`.
    bool eocd(ByteSpan r, std::uint64_t at) {
        if (!bytesEqual(r, 0, "PK\x05\x06")) return false;
        const std::uint16_t disk = le16(r, 4), cdDisk = le16(r, 6);
        const std::uint16_t here = le16(r, 8), total = le16(r, 10);
        const std::uint32_t cdSize = le32(r, 12), cdOffset = le32(r, 16);
        if (disk != 0 || cdDisk != 0 || here != total) return false;
        const bool zip64 = cdOffset == 0xFFFFFFFF || cdSize == 0xFFFFFFFF || total == 0xFFFF;
        if (!zip64 && std::uint64_t{cdOffset} + cdSize != at) return false;
        endAt(at + kEocd + le16(r, 20));
        return true;
    }

    std::size_t onScan(const std::uint8_t* data, std::size_t size) override {
        // A record cut by the previous buffer's end: join its tail with these bytes.
        if (!carry_.empty()) {
            std::vector<std::uint8_t> joined(carry_);
            joined.insert(joined.end(), data, data + std::min(size, kEocd));
            for (std::size_t j = 0; j < carry_.size() && j + kEocd <= joined.size(); ++j)
                if (joined[j] == 'P' && eocd(ByteSpan(joined.data() + j, kEocd), carryAt_ + j))
                    return size;
        }
        std::size_t i = 0;
        while (i + kEocd <= size) {
            const void* hit = std::memchr(data + i, 'P', size - kEocd + 1 - i);
            if (!hit) break;
            const std::size_t j =
                static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - data);
            if (eocd(ByteSpan(data + j, kEocd), pos() + j)) return size;
            i = j + 1;
        }
        // Keep the last bytes where a record may begin but not fit.
        std::vector<std::uint8_t> tail(carry_);
        tail.insert(tail.end(), data, data + size);
        const std::size_t keep = std::min(tail.size(), kEocd - 1);
        carry_.assign(tail.end() - static_cast<std::ptrdiff_t>(keep), tail.end());
        carryAt_ = pos() + size - keep;
        return size;
    }

    std::vector<std::uint8_t> carry_;
    std::uint64_t carryAt_ = 0;
};

// MPEG transport stream: 188-byte packets that each begin with the sync byte 0x47; M2TS/MTS
// (AVCHD) put a 4-byte time stamp before each, making 192. The file ends at the first packet
// out of sync.
class TransportStreamWalker final : public StructureWalker {
  public:
    TransportStreamWalker(std::uint64_t limit, std::size_t packet)
        : StructureWalker(limit), packet_(packet), syncAt_(packet == 192 ? 4 : 0) {
        trustWalk();
        scan();
    }

  private:
    static constexpr std::uint8_t kSync = 0x47;
    static constexpr std::uint64_t kConfirmPackets = 4;

    void onRecord(ByteSpan) override { fail(); }  // the walk only scans

    std::size_t onScan(const std::uint8_t* data, std::size_t size) override {
        std::uint64_t p = nextSync_;
        while (p < pos() + size) {
            if (data[p - pos()] != kSync) {
                const std::uint64_t start = p - syncAt_;
                if (start / packet_ < kConfirmPackets)
                    fail();
                else
                    endAt(start);
                return size;
            }
            if ((p - syncAt_) / packet_ + 1 >= kConfirmPackets) confirm();
            p += packet_;
        }
        nextSync_ = p;
        return size;
    }

    void onFinish() override {
        if (confirmed() && pos() % packet_ == 0) return endAt(pos());
        fail();
    }

    std::size_t packet_;
    std::uint64_t syncAt_;
    std::uint64_t nextSync_ = syncAt_;
};

}  // namespace

std::unique_ptr<StructureWalker> makePdfWalker(std::uint64_t limit) {
    return std::make_unique<PdfWalker>(limit);
}
std::unique_ptr<StructureWalker> makeZipWalker(std::uint64_t limit) {
    return std::make_unique<ZipWalker>(limit);
}
std::unique_ptr<StructureWalker> makeTransportStreamWalker(std::uint64_t limit,
                                                           std::size_t packetSize) {
    return std::make_unique<TransportStreamWalker>(limit, packetSize);
}

}  // namespace pellorin
