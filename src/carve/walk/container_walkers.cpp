// SPDX-License-Identifier: GPL-3.0-or-later
// Box and chunk containers: ISO base media (MP4, MOV, 3GP, M4A, HEIC/HEIF, AVIF, CR3), RIFF
// (AVI, WAV, WebP) and OLE2 compound documents (DOC, XLS, PPT, MSI).

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <vector>

#include "carve/walk/structure_walker.h"

namespace pellorin {
namespace {

// ISO base media: top-level boxes of a 32-bit big-endian size (1: a 64-bit size follows the
// type; 0: "to the end of the file", which a carver cannot know) and a four-letter type. The
// file ends before the first thing that is no top-level box, or a second "ftyp" (the next
// file). A movie needs its "moov", a HEIF image its "meta".
class IsoBoxWalker final : public StructureWalker {
  public:
    explicit IsoBoxWalker(std::uint64_t limit) : StructureWalker(limit) { want(8); }

  private:
    static bool topLevel(std::string_view t) {
        // "mpvd": the video a phone's motion photo keeps inside its HEIF image.
        static constexpr std::array<std::string_view, 21> kTypes{
            "ftyp", "moov", "mdat", "free", "skip", "wide", "uuid", "meta", "moof", "mfra", "sidx",
            "ssix", "styp", "prft", "pdin", "emsg", "pnot", "junk", "udta", "PICT", "mpvd"};
        return std::find(kTypes.begin(), kTypes.end(), t) != kTypes.end();
    }

    void onRecord(ByteSpan r) override {
        if (large_) {
            large_ = false;
            return box(be64(r, 0), 16);
        }
        boxStart_ = pos() - 8;
        type_.assign(reinterpret_cast<const char*>(r.data()) + 4, 4);
        const std::uint32_t size = be32(r, 0);
        if (!topLevel(type_) || (type_ == "ftyp" && boxes_ > 0) || size == 0 ||
            (size != 1 && size < 8))
            return stop();
        if (size == 1) {
            large_ = true;
            return want(8);
        }
        box(size, 8);
    }

    void box(std::uint64_t size, std::uint64_t header) {
        if (size < header) return stop();
        if (boxes_ == 0 && type_ == "ftyp" && size > 4096) return fail();
        if (size > limit() || boxStart_ + size > limit()) return fail();
        ++boxes_;
        confirm();
        if (type_ == "moov" || type_ == "meta" || type_ == "moof") complete_ = true;
        lastEnd_ = boxStart_ + size;
        knownTo(lastEnd_);
        want(8, lastEnd_ - pos());
    }

    // The bytes at boxStart_ are no box of this file: it ended there.
    void stop() {
        if (boxes_ == 0 || !complete_) return fail();
        endAt(boxStart_);
    }

    void onFinish() override {
        // The bytes ran out after a whole box.
        if (complete_ && pos() >= lastEnd_) return endAt(lastEnd_);
        fail();
    }

    std::string type_;
    std::uint64_t boxStart_ = 0;
    std::uint64_t lastEnd_ = 0;
    int boxes_ = 0;
    bool large_ = false;
    bool complete_ = false;
};

// RIFF: "RIFF", a little-endian size of what follows it, the form type, then chunks of a
// four-letter type and a little-endian size, padded to an even length; LIST chunks hold chunks
// of their own (an AVI's frames lie in LIST "movi"). An AVI over 1 GiB goes on in
// "RIFF....AVIX" extensions (OpenDML), each with its own size. The chunks are walked, not the
// RIFF size trusted: a file cut short (a truncated or stripped clip, or the first fragment of
// one) ends after its last whole chunk, where the next bytes are no chunk of it.
class RiffWalker final : public StructureWalker {
  public:
    explicit RiffWalker(std::uint64_t limit) : StructureWalker(limit) {
        separateClaims();
        want(12);
    }

  private:
    enum class Step { Header, Chunk, ListType, Extension };
    static constexpr std::size_t kMaxDepth = 8;

    static bool fourcc(ByteSpan r, std::size_t at) {
        for (std::size_t i = at; i < at + 4; ++i)
            if (r[i] < 0x20 || r[i] > 0x7E) return false;
        return true;
    }

    void onRecord(ByteSpan r) override {
        switch (step_) {
            case Step::Header: {
                if (!bytesEqual(r, 0, "RIFF") || !fourcc(r, 8)) return fail();
                const std::uint32_t size = le32(r, 4);
                if (size < 12) return fail();
                avi_ = bytesEqual(r, 8, "AVI ");
                return startRiff(0, 8 + std::uint64_t{size});
            }
            case Step::Chunk: {
                const std::uint64_t at = pos() - 8;
                const std::uint64_t end = at + 8 + le32(r, 4);
                if (!fourcc(r, 0) || end > ends_.back()) return endShort(at);
                ++chunks_;
                confirm();
                verifiedTo(pos());
                if (bytesEqual(r, 0, "LIST") && end - at >= 12 && ends_.size() < kMaxDepth) {
                    listEnd_ = end;
                    step_ = Step::ListType;
                    return want(4);
                }
                next_ = std::min(end + (end & 1), ends_.back());
                return advance();
            }
            case Step::ListType:
                if (!fourcc(r, 0)) return endShort(pos() - 12);
                verifiedTo(pos());
                ends_.push_back(listEnd_);
                next_ = pos();
                return advance();
            case Step::Extension:
                if (bytesEqual(r, 0, "RIFF") && bytesEqual(r, 8, "AVIX") && le32(r, 4) >= 4)
                    return startRiff(riffEnd_, riffEnd_ + 8 + std::uint64_t{le32(r, 4)});
                return endAt(riffEnd_);
        }
    }

    // A RIFF header at `at` whose chunks reach to `end`.
    void startRiff(std::uint64_t at, std::uint64_t end) {
        if (end > limit()) return fail();
        riffEnd_ = end;
        knownTo(end);
        ends_.assign(1, end);
        next_ = at + 12;
        verifiedTo(next_);
        advance();
    }

    // Asks for the chunk header at next_, leaving the lists it closes.
    void advance() {
        while (ends_.size() > 1 && next_ >= ends_.back()) {
            ends_.pop_back();
            next_ = std::min(next_ + (next_ & 1), ends_.back());
        }
        if (next_ < ends_.back()) {
            if (ends_.back() - next_ < 8) return endShort(next_);
            step_ = Step::Chunk;
            return want(8, next_ - pos());
        }
        // The RIFF is walked to its end. Only an AVI can go on.
        verifiedTo(riffEnd_);
        if (!avi_ || riffEnd_ + 12 > limit()) return endAt(riffEnd_);
        step_ = Step::Extension;
        want(12, riffEnd_ - pos());
    }

    // The bytes at `at` are no chunk of this file although its sizes claim more: it ends after
    // its last chunk, short of what it claims. That chunk's body is only claimed (its size led
    // to no chunk), so a header inside it still begins a file of its own.
    void endShort(std::uint64_t at) {
        if (chunks_ == 0) return fail();
        endsShortOfClaim();
        endAt(at);
    }

    void onFinish() override {
        // The bytes ran out between two chunks.
        if (chunks_ > 0 && pos() >= next_ && next_ >= riffEnd_) return endAt(riffEnd_);
        if (chunks_ > 0 && step_ != Step::Extension && pos() == next_) return endShort(next_);
        if (step_ == Step::Extension) return endAt(riffEnd_);
        fail();
    }

    Step step_ = Step::Header;
    bool avi_ = false;
    std::uint64_t riffEnd_ = 0;
    std::uint64_t next_ = 0;     // where the next chunk header lies
    std::uint64_t listEnd_ = 0;  // the end of the LIST whose type is read next
    std::uint64_t chunks_ = 0;
    std::vector<std::uint64_t> ends_;  // the RIFF's end, then each open LIST's
};

// OLE2 compound documents (DOC, XLS, PPT, MSI): a 512-byte header names the sector size and
// the sectors of the allocation table (the first 109 in the header, the rest in a chain of
// DIFAT sectors). Sector i lies at (i + 1) x sector size; the file ends after the last sector
// the table does not mark free. Streams hold embedded pictures on sector boundaries: the table
// gives them to the document, so every byte up to its end is the document's.
class Ole2Walker final : public StructureWalker {
  public:
    explicit Ole2Walker(std::uint64_t limit) : StructureWalker(limit) {
        trustWalk();
        retain(kRetainedPrefix);
        want(kHeaderBytes);
    }

  private:
    static constexpr std::size_t kHeaderBytes = 512, kHeaderDifat = 0x4C, kHeaderDifatCount = 109;
    static constexpr std::size_t kMajorVersion = 0x1A, kByteOrder = 0x1C, kSectorShift = 0x1E,
                                 kFatSectors = 0x2C, kFirstDifat = 0x44, kDifatSectors = 0x48;
    static constexpr std::uint32_t kFree = 0xFFFFFFFF, kEndOfChain = 0xFFFFFFFE,
                                   kMaxSectorNumber = 0xFFFFFFFA;
    static constexpr std::size_t kRetainedPrefix = 1u << 20;
    static constexpr std::uint32_t kMaxTableSectors = 1u << 16;

    struct Read {
        std::uint64_t sector = 0;
        bool difat = false;
        std::uint32_t index = 0;  // FAT sectors: which one of the table
        bool operator<(const Read& o) const { return sector > o.sector; }  // a min-heap
    };

    void onRecord(ByteSpan r) override {
        if (!started_) {
            started_ = true;
            return header(r);
        }
        handle(current_, r);
        next();
    }

    void header(ByteSpan r) {
        static constexpr std::uint8_t kMagic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
        if (std::memcmp(r.data(), kMagic, sizeof kMagic) != 0 || le16(r, kByteOrder) != 0xFFFE)
            return fail();
        const std::uint16_t major = le16(r, kMajorVersion), shift = le16(r, kSectorShift);
        if (!((major == 3 && shift == 9) || (major == 4 && shift == 12))) return fail();
        sectorBytes_ = std::uint64_t{1} << shift;
        fatSectors_ = le32(r, kFatSectors);
        if (fatSectors_ == 0 || fatSectors_ > kMaxTableSectors) return fail();
        // The table maps this many sectors: none lies beyond them.
        sectorCount_ = std::uint64_t{fatSectors_} * (sectorBytes_ / 4);
        confirm();
        for (std::size_t i = 0; i < kHeaderDifatCount && fatsScheduled_ < fatSectors_; ++i)
            scheduleFat(le32(r, kHeaderDifat + i * 4));
        difatLeft_ = le32(r, kDifatSectors);
        if (difatLeft_ > kMaxTableSectors) return fail();
        if (fatsScheduled_ < fatSectors_) scheduleDifat(le32(r, kFirstDifat));
        next();
    }

    bool sectorOk(std::uint32_t s) const { return s <= kMaxSectorNumber && s < sectorCount_; }

    void scheduleFat(std::uint32_t s) {
        if (!sectorOk(s)) return fail();
        push({s, false, fatsScheduled_++});
    }
    void scheduleDifat(std::uint32_t s) {
        if (difatLeft_ == 0 || !sectorOk(s)) return fail();
        --difatLeft_;
        push({s, true, 0});
    }
    void push(Read read) {
        reachSector(read.sector);
        pending_.push_back(read);
        std::push_heap(pending_.begin(), pending_.end());
    }
    void reachSector(std::uint64_t s) {
        far_ = std::max(far_, (s + 2) * sectorBytes_);
        knownTo(far_);
    }

    // Table sectors in file order: ahead by skipping to them, behind from the retained prefix.
    void next() {
        while (verdict() == WalkVerdict::Walking) {
            if (pending_.empty()) {
                if (fatsScheduled_ < fatSectors_) return fail();  // the DIFAT chain ran out
                return endAt(std::max(far_, (lastUsed_ + 2) * sectorBytes_));
            }
            std::pop_heap(pending_.begin(), pending_.end());
            const Read read = pending_.back();
            pending_.pop_back();
            const std::uint64_t at = (read.sector + 1) * sectorBytes_;
            if (at + sectorBytes_ > limit()) return fail();
            if (at >= pos()) {
                current_ = read;
                return want(static_cast<std::size_t>(sectorBytes_), at - pos());
            }
            const ByteSpan kept = retained();
            if (!fitsIn(kept.size(), at, sectorBytes_)) return fail();
            handle(read, kept.subspan(static_cast<std::size_t>(at),
                                      static_cast<std::size_t>(sectorBytes_)));
        }
    }

    void handle(const Read& read, ByteSpan r) {
        const std::size_t entries = static_cast<std::size_t>(sectorBytes_ / 4);
        if (read.difat) {
            for (std::size_t i = 0; i + 1 < entries && fatsScheduled_ < fatSectors_; ++i)
                scheduleFat(le32(r, i * 4));
            if (fatsScheduled_ < fatSectors_) scheduleDifat(le32(r, (entries - 1) * 4));
            return;
        }
        for (std::size_t j = 0; j < entries; ++j) {
            const std::uint32_t v = le32(r, j * 4);
            if (v == kFree) continue;
            // A link to a sector the table cannot map: this is no allocation table.
            if (v <= kMaxSectorNumber && v >= sectorCount_) return fail();
            lastUsed_ = std::max<std::uint64_t>(lastUsed_, std::uint64_t{read.index} * entries + j);
        }
    }

    bool started_ = false;
    std::uint64_t sectorBytes_ = 512;
    std::uint32_t fatSectors_ = 0, fatsScheduled_ = 0, difatLeft_ = 0;
    std::uint64_t sectorCount_ = 0;
    std::uint64_t lastUsed_ = 0;
    std::uint64_t far_ = 0;
    Read current_;
    std::vector<Read> pending_;
};

}  // namespace

std::unique_ptr<StructureWalker> makeOle2Walker(std::uint64_t limit) {
    return std::make_unique<Ole2Walker>(limit);
}

std::unique_ptr<StructureWalker> makeIsoBoxWalker(std::uint64_t limit) {
    return std::make_unique<IsoBoxWalker>(limit);
}
std::unique_ptr<StructureWalker> makeRiffWalker(std::uint64_t limit) {
    return std::make_unique<RiffWalker>(limit);
}

}  // namespace pellorin
