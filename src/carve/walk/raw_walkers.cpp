// SPDX-License-Identifier: GPL-3.0-or-later
// Camera raw containers that are not plain TIFF, walked by their own layout: Minolta MRW (a
// chain of blocks before the image data, whose size the PRD block gives), Sigma X3F
// (sections, then a directory whose offset the file's last four bytes repeat) and Fujifilm RAF
// (a header of offsets and lengths) and Canon CRW (a CIFF heap whose directory the heap's last
// four bytes point back to, then perhaps an edit-data trailer). What the walk
// reads and checks is verified; image data is only claimed, so a stripped or truncated file
// ends before another file's header.

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "carve/walk/structure_walker.h"

namespace pellorin {
namespace {

// MRW: "\0MRM" and a big-endian length of the blocks that follow; each block is "\0" + three
// letters and a big-endian length. The image data begins where the MRM block ends.
class MrwWalker final : public StructureWalker {
  public:
    explicit MrwWalker(std::uint64_t limit) : StructureWalker(limit) {
        separateClaims();
        want(8);
    }

  private:
    static constexpr std::size_t kBlockHeader = 8;
    static constexpr std::uint32_t kMaxBlocks = 64;
    static constexpr std::uint32_t kMaxMrmBytes = 1u << 20;
    // PRD: 8-byte version, sensor height and width (u16), image height and width, data bits,
    // pixel bits, storage method (0x52 unpacked 16-bit, 0x59 packed).
    static constexpr std::size_t kPrdBytes = 24, kPrdSensorHeight = 8, kPrdSensorWidth = 10,
                                 kPrdDataBits = 16, kPrdStorage = 18;
    static constexpr std::uint8_t kPacked = 0x59;
    static constexpr std::uint64_t kSector = 512;

    enum class Step { Mrm, Block, Prd };

    void onRecord(ByteSpan r) override {
        switch (step_) {
            case Step::Mrm: {
                if (r[0] != 0 || std::memcmp(r.data() + 1, "MRM", 3) != 0) return fail();
                const std::uint32_t len = be32(r, 4);
                if (len < kBlockHeader || len > kMaxMrmBytes) return fail();
                dataStart_ = kBlockHeader + std::uint64_t{len};
                verifiedTo(kBlockHeader);
                return nextBlock();
            }
            case Step::Block: {
                const bool named =
                    r[0] == 0 && std::all_of(r.begin() + 1, r.begin() + 4,
                                             [](std::uint8_t c) { return c >= 'A' && c <= 'Z'; });
                const std::uint64_t len = be32(r, 4);
                if (!named || pos() + len > dataStart_ || ++blocks_ > kMaxBlocks) return fail();
                verifiedTo(pos());
                if (std::memcmp(r.data() + 1, "PRD", 3) == 0 && len >= kPrdBytes) {
                    step_ = Step::Prd;
                    blockEnd_ = pos() + len;
                    return want(kPrdBytes);
                }
                return skipTo(pos() + len);
            }
            case Step::Prd: {
                const std::uint64_t h = be16(r, kPrdSensorHeight), w = be16(r, kPrdSensorWidth);
                const unsigned bits = r[kPrdStorage] == kPacked ? r[kPrdDataBits] : 16;
                if (h == 0 || w == 0 || bits == 0 || bits > 16) return fail();
                imageBytes_ = (h * w * bits + 7) / 8;
                confirm();
                return skipTo(blockEnd_);
            }
        }
    }

    void skipTo(std::uint64_t at) {
        step_ = Step::Block;
        if (at == dataStart_) return blocksDone();
        if (at + kBlockHeader > dataStart_) return fail();
        want(kBlockHeader, at - pos());
    }
    void nextBlock() { skipTo(pos()); }

    void blocksDone() {
        // The blocks fill the MRM block exactly; without PRD nothing says where the data ends.
        if (imageBytes_ == 0) return fail();
        verifiedTo(dataStart_);
        knownTo(dataStart_ + imageBytes_);
        lastData_ = dataStart_;
        inData_ = true;
        // The image data is read, not trusted: a stripped file is followed by whatever the
        // medium holds next, and its PRD block still gives the full sensor's size.
        scan();
    }

    // Follows the image data sector by sector (the file starts on one). Sensor noise never
    // leaves a whole sector of zero pixels; such a sector is free space or a cleared card, so
    // the data ended at its last non-zero byte before it. (Sectors of 0xFF are not taken as
    // free space: clipped highlights pack to them.)
    std::size_t onScan(const std::uint8_t* data, std::size_t size) override {
        const std::uint64_t claimEnd = dataStart_ + imageBytes_;
        const std::uint64_t at = pos();
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(size, claimEnd - at));
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint64_t off = at + i;
            const std::uint8_t b = data[i];
            if (b != 0) lastData_ = off + 1;
            if (off % kSector == 0) {
                sectorByte_ = b;
                sectorUniform_ = off >= dataStart_;
            } else if (b != sectorByte_) {
                sectorUniform_ = false;
            }
            if (sectorUniform_ && off % kSector == kSector - 1 && sectorByte_ == 0x00) {
                endShort();
                return i + 1;
            }
        }
        if (at + n == claimEnd) {
            verifiedTo(claimEnd);
            endAt(claimEnd);
        }
        return n;
    }

    // The bytes ran out inside the image data: a truncated file.
    void onFinish() override {
        if (inData_) return endShort();
        fail();
    }

    // The bytes kept as image data are only claimed: a header among them still begins a file.
    void endShort() {
        endsShortOfClaim();
        endAt(lastData_);
    }

    Step step_ = Step::Mrm;
    std::uint64_t dataStart_ = 0, blockEnd_ = 0, imageBytes_ = 0;
    std::uint64_t lastData_ = 0;
    std::uint32_t blocks_ = 0;
    std::uint8_t sectorByte_ = 0;
    bool sectorUniform_ = false;
    bool inData_ = false;
};

// X3F: "FOVb", a version, a 16-byte id, mark bits, columns and rows, then sections ("SECi",
// "SECp", "SECc", each with a version) and at the end the directory "SECd": version, entry
// count, and entries of offset, length and type, followed by the directory's own offset.
// Section lengths are only in the directory, so the walk looks for the next section id.
class X3fWalker final : public StructureWalker {
  public:
    explicit X3fWalker(std::uint64_t limit) : StructureWalker(limit) {
        // Until the directory is found every byte may be a section's; only section starts are
        // verified.
        separateClaims();
        trustWalk();
        want(kHeaderBytes);
    }

  private:
    static constexpr std::size_t kHeaderBytes = 40, kColumns = 28, kRows = 32;
    static constexpr std::size_t kSectionHeader = 12, kDirEntry = 12;
    static constexpr std::uint32_t kMaxEntries = 256;
    // A section of an image with format 18 holds a JPEG preview after its 28-byte header.
    static constexpr std::size_t kImageHeader = 28;
    static constexpr std::uint32_t kJpegFormat = 18;

    enum class Step { Header, Section, Directory };

    void onRecord(ByteSpan r) override {
        switch (step_) {
            case Step::Header: {
                const std::uint32_t major = le32(r, 4) >> 16;
                const std::uint64_t columns = le32(r, kColumns), rows = le32(r, kRows);
                if (std::memcmp(r.data(), "FOVb", 4) != 0 || major < 1 || major > 5 ||
                    columns == 0 || rows == 0 || columns > 65535 || rows > 65535)
                    return fail();
                confirm();
                verifiedTo(kHeaderBytes);
                // Three layers of at most 16 bits a photosite, a preview and the metadata.
                reachBound_ = kHeaderBytes + columns * rows * 6 + (16u << 20);
                return scan();
            }
            case Step::Section:
                return section(r);
            case Step::Directory:
                return directory(r);
        }
    }

    std::size_t onScan(const std::uint8_t* data, std::size_t size) override {
        if (pos() > reachBound_) {
            fail();
            return 0;
        }
        for (std::size_t i = 0; i < size; ++i) {
            const void* s = std::memchr(data + i, 'S', size - i);
            if (!s) break;
            i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(s) - data);
            // An 'S' at the end of the bytes is read as a record with the bytes that follow.
            if (i + 3 <= size && (data[i + 1] != 'E' || data[i + 2] != 'C')) continue;
            at_ = pos() + i;
            step_ = Step::Section;
            want(kSectionHeader + 16);
            return i;
        }
        return size;
    }

    void section(ByteSpan r) {
        const char kind = static_cast<char>(r[3]);
        const std::uint32_t major = le32(r, 4) >> 16;
        const bool known = kind == 'i' || kind == 'p' || kind == 'c' || kind == 'd';
        if (std::memcmp(r.data(), "SEC", 3) != 0 || !known || major < 1 || major > 5)
            return resume();
        if (kind != 'd') {
            // A section start is the file's own; its JPEG preview lies inside it.
            std::uint64_t checked = at_ + kSectionHeader;
            if (kind == 'i' && le32(r, 12) == kJpegFormat && r.size() >= kImageHeader)
                checked = at_ + kImageHeader + 2;
            verifiedTo(checked);
            return resume();
        }
        const std::uint32_t n = le32(r, 8);
        if (n == 0 || n > kMaxEntries) return resume();
        dirEntries_ = n;
        step_ = Step::Directory;
        const std::uint64_t dirBytes = kSectionHeader + std::uint64_t{n} * kDirEntry + 4;
        // The record read so far holds the first entries; the rest follows.
        if (pos() > at_ + dirBytes) return resume();
        dirRecord_.assign(r.begin(), r.end());
        const std::uint64_t rest = at_ + dirBytes - pos();
        if (rest == 0) return directory({});
        want(static_cast<std::size_t>(rest));
    }

    void directory(ByteSpan r) {
        dirRecord_.insert(dirRecord_.end(), r.begin(), r.end());
        const ByteSpan d(dirRecord_.data(), dirRecord_.size());
        const std::uint64_t dirEnd = kSectionHeader + std::uint64_t{dirEntries_} * kDirEntry;
        bool ok = le32(d, dirEnd) == at_;
        for (std::uint32_t e = 0; ok && e < dirEntries_; ++e) {
            const std::size_t off = kSectionHeader + e * kDirEntry;
            const std::uint64_t start = le32(d, off), len = le32(d, off + 4);
            ok = start >= kHeaderBytes && start + len <= at_;
        }
        std::vector<std::uint8_t>().swap(dirRecord_);
        if (!ok) return resume();
        const std::uint64_t end = at_ + dirEnd + 4;
        verifiedTo(end);
        endAt(end);
    }

    // Goes on looking for section ids after the record just read (an id inside a record
    // that was no section is passed over: sections lie further apart than a record).
    void resume() {
        step_ = Step::Section;
        scan();
    }

    Step step_ = Step::Header;
    std::uint64_t at_ = 0;
    std::uint64_t reachBound_ = 0;
    std::uint32_t dirEntries_ = 0;
    std::vector<std::uint8_t> dirRecord_;
};

// RAF: "FUJIFILMCCD-RAW ", version, camera id and name, then big-endian offset and length
// pairs: the JPEG preview (0x54), the CFA header (0x5C) and the CFA data (0x64); a header that
// reaches past 0x88 adds a second frame's CFA header (0x78) and data (0x80). The file reaches
// the furthest of them. The preview's SOI and the CFA headers' record counts are checked where
// the offsets put them; the CFA data is only claimed.
class RafWalker final : public StructureWalker {
  public:
    explicit RafWalker(std::uint64_t limit) : StructureWalker(limit) {
        separateClaims();
        want(kFirstHeader);
    }

  private:
    static constexpr std::size_t kFirstHeader = 0x6C, kLongHeader = 0x88;
    static constexpr std::size_t kJpeg = 0x54, kCfaHeader = 0x5C, kCfa = 0x64, kCfaHeader2 = 0x78,
                                 kCfa2 = 0x80;
    static constexpr std::uint32_t kMaxRecords = 4096;

    enum class Part { Jpeg, CfaHeader, Data };
    struct Piece {
        std::uint64_t offset = 0, length = 0;
        Part part = Part::Data;
    };

    void onRecord(ByteSpan r) override {
        if (!headerRead_) return header(r);
        check(r);
        next();
    }

    void header(ByteSpan r) {
        if (head_.empty()) {
            if (std::memcmp(r.data(), "FUJIFILMCCD-RAW ", 16) != 0) return fail();
            // Sixteen bytes of magic make it a RAF: a header whose offsets make no sense is a
            // damaged one, carved to the next header rather than dropped.
            confirm();
            head_.assign(r.begin(), r.end());
            // A preview placed past the long header leaves room for the second frame's pairs.
            if (be32(r, kJpeg) >= kLongHeader) return want(kLongHeader - kFirstHeader);
        } else {
            head_.insert(head_.end(), r.begin(), r.end());
        }
        headerRead_ = true;
        const ByteSpan h(head_.data(), head_.size());
        add(h, kJpeg, Part::Jpeg);
        add(h, kCfaHeader, Part::CfaHeader);
        add(h, kCfa, Part::Data);
        if (h.size() >= kLongHeader) {
            add(h, kCfaHeader2, Part::CfaHeader);
            add(h, kCfa2, Part::Data);
        }
        if (pieces_.empty() || bad_) return fail();
        verifiedTo(h.size());
        std::sort(pieces_.begin(), pieces_.end(),
                  [](const Piece& a, const Piece& b) { return a.offset > b.offset; });
        next();
    }

    void add(ByteSpan h, std::size_t at, Part part) {
        const std::uint64_t offset = be32(h, at), length = be32(h, at + 4);
        if (offset == 0 || length == 0) return;
        if (offset < h.size() || offset + length > limit()) {
            bad_ = true;
            return;
        }
        end_ = std::max(end_, offset + length);
        knownTo(end_);
        pieces_.push_back({offset, length, part});
    }

    // Checks the pieces in file order; one that starts behind the walk (overlapping another)
    // stays claimed.
    void next() {
        while (!pieces_.empty()) {
            current_ = pieces_.back();
            pieces_.pop_back();
            if (current_.part == Part::Data || current_.offset < pos()) continue;
            return want(4, current_.offset - pos());
        }
        endAt(end_);
    }

    void check(ByteSpan r) {
        const bool holds = current_.part == Part::Jpeg
                               ? r[0] == 0xFF && r[1] == 0xD8 && r[2] == 0xFF
                               : be32(r, 0) != 0 && be32(r, 0) <= kMaxRecords;
        if (holds) verifiedTo(current_.offset + current_.length);
    }

    std::vector<std::uint8_t> head_;
    bool headerRead_ = false;
    bool bad_ = false;
    std::uint64_t end_ = 0;
    std::vector<Piece> pieces_;
    Piece current_;
};

}  // namespace

std::unique_ptr<StructureWalker> makeMrwWalker(std::uint64_t limit) {
    return std::make_unique<MrwWalker>(limit);
}

namespace {

// CRW: "II", the header length, "HEAPCCDR"; the root heap follows the header. A heap ends
// with its directory (a 16-bit count and 10-byte entries: tag, size, offset into the heap)
// and, in its last four bytes, the directory's offset: the end is found as the first point
// where the four bytes before it name a directory that ends exactly there and whose entries
// all lie before it. Editing software may append "CANON OPTIONAL DATA" with its own length.
class CrwWalker final : public StructureWalker {
  public:
    explicit CrwWalker(std::uint64_t limit) : StructureWalker(limit) {
        separateClaims();
        trustWalk();
        want(kHeaderBytes);
    }

  private:
    static constexpr std::size_t kHeaderBytes = 14, kEntry = 10;
    static constexpr std::uint32_t kMaxEntries = 300;
    // Bytes kept behind the scan: the whole directory of kMaxEntries and its count and pointer.
    static constexpr std::size_t kTail = 2 + kMaxEntries * kEntry + 4;
    static constexpr std::string_view kTrailer{"CANON OPTIONAL DATA\0", 20};
    static constexpr std::size_t kTrailerHead = 0x1C, kTrailerFoot = 0x40;

    enum class Step { Header, Heap, TrailerHead, TrailerFoot };

    void onRecord(ByteSpan r) override {
        switch (step_) {
            case Step::Header: {
                heapStart_ = le32(r, 2);
                if (r[0] != 'I' || r[1] != 'I' || !bytesEqual(r, 6, "HEAPCCDR") ||
                    heapStart_ < kHeaderBytes || heapStart_ > 512)
                    return fail();
                confirm();
                verifiedTo(kHeaderBytes);
                step_ = Step::Heap;
                return scan(heapStart_ - kHeaderBytes);
            }
            case Step::Heap:
                return fail();
            case Step::TrailerHead: {
                const std::uint64_t length = be32(r, 0x18);
                const std::uint64_t end = pos() + length + kTrailerFoot;
                if (!bytesEqual(r, 0, kTrailer) || end > limit()) return endAt(heapEnd_);
                step_ = Step::TrailerFoot;
                return want(kTrailerFoot, length);
            }
            case Step::TrailerFoot:
                if (!bytesEqual(r, 0, kTrailer)) return endAt(heapEnd_);
                verifiedTo(pos());
                return endAt(pos());
        }
    }

    std::size_t onScan(const std::uint8_t* data, std::size_t size) override {
        const std::size_t before = window_.size();
        const std::uint64_t base = pos() - before;  // file offset of window_[0]
        window_.insert(window_.end(), data, data + size);
        const ByteSpan w(window_.data(), window_.size());
        for (std::size_t j = std::max<std::size_t>(before + 1, 4); j <= w.size(); ++j) {
            const std::uint64_t end = base + j;  // the heap would end here
            const std::uint64_t dir = le32(w, j - 4);
            const std::uint64_t heapBytes = end - heapStart_;
            if (end < heapStart_ + 6 || dir > heapBytes - 6) continue;
            const std::uint64_t entriesBytes = heapBytes - dir - 6;
            if (entriesBytes % kEntry != 0 || entriesBytes == 0 ||
                entriesBytes > kMaxEntries * kEntry)
                continue;
            const std::size_t countAt = j - 4 - static_cast<std::size_t>(entriesBytes) - 2;
            if (j < 4 + entriesBytes + 2 || le16(w, countAt) != entriesBytes / kEntry) continue;
            if (!entriesBefore(w.subspan(countAt + 2, static_cast<std::size_t>(entriesBytes)), dir))
                continue;
            heapEnd_ = end;
            verifiedTo(end);
            window_.clear();
            const std::size_t used = j - before;
            if (end + kTrailerHead > limit()) {
                endAt(end);
                return used;
            }
            step_ = Step::TrailerHead;
            want(kTrailerHead);
            return used;
        }
        if (window_.size() > kTail)
            window_.erase(window_.begin(), window_.end() - static_cast<std::ptrdiff_t>(kTail));
        return size;
    }

    // Every entry's data lies inside the heap before its directory.
    static bool entriesBefore(ByteSpan entries, std::uint64_t dir) {
        for (std::size_t e = 0; e + kEntry <= entries.size(); e += kEntry) {
            const std::uint16_t tag = le16(entries, e);
            // Values stored in the entry itself (location bits 0x4000) have no data offset.
            if ((tag & 0xC000) == 0x4000) continue;
            if ((tag & 0xC000) != 0) return false;
            const std::uint64_t size = le32(entries, e + 2), offset = le32(entries, e + 6);
            if (offset + size > dir) return false;
        }
        return true;
    }

    void onFinish() override {
        // The bytes ran out after the heap, while an edit-data trailer was looked for.
        if (heapEnd_ != 0) return endAt(heapEnd_);
        fail();
    }

    Step step_ = Step::Header;
    std::uint64_t heapStart_ = 0;
    std::uint64_t heapEnd_ = 0;
    std::vector<std::uint8_t> window_;
};

}  // namespace

std::unique_ptr<StructureWalker> makeCrwWalker(std::uint64_t limit) {
    return std::make_unique<CrwWalker>(limit);
}

std::unique_ptr<StructureWalker> makeX3fWalker(std::uint64_t limit) {
    return std::make_unique<X3fWalker>(limit);
}

std::unique_ptr<StructureWalker> makeRafWalker(std::uint64_t limit) {
    return std::make_unique<RafWalker>(limit);
}

}  // namespace pellorin
